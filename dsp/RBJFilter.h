#pragma once

#include "dsp/BiquadDesign.h"
#include "dsp/FX.h"
#include "dsp/PendingChange.h"
#include <array>
#include <atomic>
#include <vector>

// Biquad with its own direct-form-II state and coefficients from the RBJ
// cookbook; only the low-pass and high-pass types compute coefficients, every
// other type filters with all five coefficients 0. A frequency above half
// the sample rate passes a low-pass and silences a high-pass; one of 0 or less
// silences a low-pass and passes a high-pass. In between the stage plays the
// cookbook design in single precision over the range of corners where it
// plays well that way at its rate (Biquad::cornerLimits), and beyond it the
// same design in double precision, coefficients and state, in the same direct
// form; only where even that would fail (far below any corner in use) does it
// take the rules of the nearer edge. A setting that crosses a limit hands the
// state over to the other arithmetic. Values that are no setting (a Q of 0 or
// less or not finite, a NaN frequency, a gain in dB that is not finite) are
// not taken, by the constructor (which puts 1 kHz and Q 0.7071 in their
// place) nor by the setters.
// FX::set (frequency, q, gain in dB) and FX::set (frequency, q) set it up;
// FX::setParameter does nothing and FX::getParameter reads 1.
class RTRBJ : public FX
{
public:
    using Block = juce::dsp::AudioBlock<float>;
    enum FilterKind { LowPass = 1, HighPass = 2 };
    enum Mode { Filter = 0, Silence = 1, PassThrough = 2 };

    explicit RTRBJ (int type = LowPass, float frequencyHz = 1000.0f, float qValue = 0.7071f);

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    void reset() override;
    // A bypass path (the stage bypassed, or a dry mix) only marks the stage;
    // its next filtered block starts from a cleared state.
    void skipSamples (int numSamples) override { bypassMark.skip (numSamples); }

    void setParameter (int, float) override {}
    float getParameter (int) override { return 1.0f; }
    int getNumParameters() override { return 3; }

    using FX::set;
    void set (float frequencyHz, float qValue, float gainDb) override;
    void set (float frequencyHz, float qValue) override;

    virtual void processBlock (const Block& input, Block& output) noexcept;
    virtual void setType (int type);
    virtual void setFrequency (float frequencyHz);
    virtual void setQ (float qValue);
    virtual void setGainDb (float gainDb);
    // Designs from the stored settings and installs the result. Audio thread
    // (and prepare) only, unlike the setters: it keeps the corner range, which
    // belongs to that thread.
    virtual void updateCoefficients() noexcept;

    // The bandwidth term of the cookbook formulas for a filter type.
    static double computeAlpha (int type, double w, double q, double gain) noexcept;

    // Audio-thread state.
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    std::vector<std::array<float, 4>> channelStates;  // w1, w2 and two spare
    // The design in double precision and its state (w1, w2), played instead
    // of the single-precision filter while 'inDouble' is set.
    Biquad::Coefficients design;
    std::vector<std::array<double, 2>> wideStates;
    bool inDouble = false;
    int numChannels = 0;
    int mode = PassThrough;
    float denormalOffset = 1.0e-20f;

    // Settings, written from any thread.
    std::atomic<int> filterType;
    std::atomic<int> designVariant { 0 };
    std::atomic<float> frequency;
    std::atomic<float> q;
    std::atomic<float> gain { 1.0f };  // linear

private:
    void computeCoefficients (int type, double w, float qValue, float gainValue, bool wide) noexcept;
    void setFlat (int newMode) noexcept;
    // Plays in double precision from now on, or in single precision, carrying
    // the state over from the arithmetic that played until now.
    void playIn (bool wide) noexcept;

    PendingChange pending;
    Biquad::CornerRange cornerRange;  // audio thread, and prepare
    BypassMark bypassMark;
};
