#pragma once

#include "dsp/FX.h"
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Second-order filter stages. Their setters only store values (from any
// thread); the audio thread designs and installs new coefficients at the
// start of its next block, so coefficients are never torn and no lock is
// shared with a setter. Every stage has a flat rule for frequencies at 0 Hz
// or below and for those at half the sample rate or above. A design whose
// single-precision coefficients would play something else than the design
// (unstable, a resonance the design lacks, or a corner or pass band far from
// the one asked) takes the rule of the nearer of those two edges, so what a
// stage plays always follows its settings. A value that is no setting at all
// (a Q of 0 or less, a frequency that is NaN, a non-finite Q, amount or gain)
// is not taken: the stage keeps, plays and reports the setting it has.
namespace Biquad
{
    // Normalised coefficients (a0 = 1) in double precision: a design as asked,
    // before it is rounded to the single precision a filter runs with.
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    // The bilinear designs of the framework's makers (corner prewarped), in
    // double precision and for the corner as asked. A shelf's gain is linear.
    Coefficients lowPass (double sampleRate, double frequency, double q) noexcept;
    Coefficients highPass (double sampleRate, double frequency, double q) noexcept;
    Coefficients bandPass (double sampleRate, double frequency, double q) noexcept;
    Coefficients notch (double sampleRate, double frequency, double q) noexcept;
    Coefficients allPass (double sampleRate, double frequency, double q) noexcept;
    Coefficients lowShelf (double sampleRate, double frequency, double q, double gain) noexcept;
    Coefficients highShelf (double sampleRate, double frequency, double q, double gain) noexcept;

    // Whether coefficients (b0, b1, b2, a1, a2) are finite and put both poles
    // strictly inside the unit circle.
    bool isStable (const float* coefficients) noexcept;

    // Whether single-precision coefficients (b0, b1, b2, a1, a2) play the
    // design of a corner at 'frequency': finite and stable, their response
    // (worked out in double precision) within 1 dB of the design at the corner
    // and wherever the design passes the signal (from half its pass level:
    // 1, or a cutting shelf's own level) and their phase there within 45
    // degrees, their poles as near the unit circle at the corner as the
    // design's within 1 dB, and nowhere more than 1 dB above the design's
    // highest gain.
    // Judged at a few probes: the corner, two octaves either side, the band
    // edges, the poles and zeros of both, and the edges of the design's
    // resonance.
    bool plays (const float* coefficients, const Coefficients& design, double frequency, double sampleRate) noexcept;
    bool plays (const juce::IIRCoefficients& c, const Coefficients& design, double frequency, double sampleRate) noexcept;

    // Whether a direct-form-II state in single precision still holds its
    // input: the state is the input through 1/A, so it grows by up to the
    // largest gain of 1/A, and beyond 1/epsilon its rounding step outgrows the
    // input itself.
    bool directFormHolds (float a1, float a2) noexcept;

    // Whether a corner lies nearer 0 Hz than half the sample rate.
    inline bool isNearerZero (double frequency, double sampleRate) noexcept { return frequency < sampleRate * 0.25; }

    // Counts setting changes; the audio thread takes a change once.
    class PendingChange
    {
    public:
        void mark() noexcept { count.fetch_add (1, std::memory_order_release); }

        // True once for every batch of marks since the last call (audio thread).
        bool take() noexcept
        {
            const auto now = count.load (std::memory_order_acquire);
            if (now == seen)
                return false;
            seen = now;
            return true;
        }

    private:
        std::atomic<uint32_t> count { 0 };
        uint32_t seen = 0;
    };
}

// The framework's IIR filter of one channel. Only the audio thread (and
// prepare) touch it, so it needs no lock of its own; two of them can run side
// by side on two channels.
class RT_IIRChannelFilter : public juce::SingleThreadedIIRFilter
{
public:
    // Filters x with a and y with b, sample for sample as processSamples does,
    // the two recursions interleaved.
    static void processPair (RT_IIRChannelFilter& a, float* x, RT_IIRChannelFilter& b, float* y, int numSamples) noexcept;
};

// One framework IIR filter per channel, its coefficients made by the variant.
// Parameter indices: 0 frequency (Hz), 1 Q, 2 amount (its meaning depends on
// the variant; 0 makes the stage inactive, so it takes its bypass path).
// Other indices are ignored and read as 0. FX::set (f, q, amount) and
// FX::set (f, q) set them together. A frequency of 0 or less set through
// index 0 or the setters marks the stage bypassed; a later positive one does
// not clear that.
class RT_IIR : public FX
{
public:
    using Block = juce::dsp::AudioBlock<float>;

    // What a variant designs from: the settings as read at the start of a block.
    struct Design
    {
        double sampleRate = 0.0;
        float frequency = 0.0f;
        float q = 0.0f;
        float amount = 0.0f;
    };

    // Variants take the same three settings; a shelf's default amount of 1 is flat.
    explicit RT_IIR (float frequency = 1000.0f, float q = 0.7071f, float amount = 1.0f);

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    void reset() override;

    void setParameter (int index, float value) override;
    float getParameter (int index) override;
    int getNumParameters() override { return 3; }

    using FX::set;
    void set (float newFrequency, float newQ, float newAmount) override;
    void set (float newFrequency, float newQ) override;

    // New coefficients from the current settings, installed at the next block.
    void updateCoefficients() noexcept { pending.mark(); }

    // Called by the setters after the amount has changed.
    virtual void amountChanged (float /*oldAmount*/) {}
    // Whether postMix reads the dry signal at this amount.
    virtual bool needsDryCopy (float /*amount*/) const { return false; }
    // Blends the filtered block with the dry one.
    virtual void postMix (const Block& /*dry*/, Block& /*output*/, float /*amount*/) const {}
    // Coefficients for a design, or nothing when the design gives no filter.
    virtual std::optional<juce::IIRCoefficients> makeCoefficients (const Design& design) const = 0;

    std::unique_ptr<RT_IIRChannelFilter[]> filters;
    std::atomic<float> frequency;
    std::atomic<float> q;
    std::atomic<float> amount;
    int numChannels = 0;

protected:
    static juce::IIRCoefficients passThrough() noexcept { return flat (1.0f); }
    static juce::IIRCoefficients silence() noexcept { return flat (0.0f); }
    static juce::IIRCoefficients flat (float gain) noexcept;

    // A frequency of 0 or less gives the flat response 'atZero', one at or
    // above half the sample rate 'atNyquist'; in between 'make', or the flat
    // response of the nearer edge when those coefficients do not play the
    // design 'exact' works out in double precision. No design for a frequency
    // or Q that is no number, or a Q of 0 or less.
    template <typename Maker, typename Exact>
    static std::optional<juce::IIRCoefficients> designWithEdges (const Design& d, const juce::IIRCoefficients& atZero,
                                                                 const juce::IIRCoefficients& atNyquist, Maker make,
                                                                 Exact exact)
    {
        if (std::isnan (d.frequency))
            return std::nullopt;
        if (d.frequency <= 0.0f)
            return atZero;
        if ((double) d.frequency >= d.sampleRate * 0.5)
            return atNyquist;
        if (! (d.q > 0.0f) || ! std::isfinite (d.q))
            return std::nullopt;
        const juce::IIRCoefficients made = make();
        if (Biquad::plays (made, exact(), d.frequency, d.sampleRate))
            return made;
        return Biquad::isNearerZero (d.frequency, d.sampleRate) ? atZero : atNyquist;
    }

private:
    void installPending() noexcept;
    void install (const Design& design) noexcept;
    void filterGroup (Block& group, size_t firstFilter) noexcept;
    void filterInPlace (Block& block, size_t channels) noexcept;
    void filterWithDryCopy (Block& block, size_t channels, float blockAmount) noexcept;

    Biquad::PendingChange pending;
};

// Variants blending filtered and dry signal: amount is the wet share.
class RT_IIRWetDry : public RT_IIR
{
public:
    using RT_IIR::RT_IIR;
    bool needsDryCopy (float blockAmount) const override { return blockAmount < 1.0f; }
    void postMix (const Block& dry, Block& output, float blockAmount) const override;
};

class RT_IIRLowPass : public RT_IIRWetDry
{
public:
    using RT_IIRWetDry::RT_IIRWetDry;
    std::optional<juce::IIRCoefficients> makeCoefficients (const Design& d) const override;
};

class RT_IIRHighPass : public RT_IIRWetDry
{
public:
    using RT_IIRWetDry::RT_IIRWetDry;
    std::optional<juce::IIRCoefficients> makeCoefficients (const Design& d) const override;
};

// At 0 Hz, at half the rate and beyond the all-pass passes the signal.
class RT_IIRAllPass : public RT_IIRWetDry
{
public:
    using RT_IIRWetDry::RT_IIRWetDry;
    std::optional<juce::IIRCoefficients> makeCoefficients (const Design& d) const override;
};

// Notch for a negative amount, band-pass otherwise; the design follows the
// sign whenever it changes. A band at 0 Hz, at half the rate or beyond holds
// nothing of the signal: the band-pass is silent and the notch passes
// everything (so a band boost or cut plays the dry signal there).
class RT_IIRBand : public RT_IIRWetDry
{
public:
    using RT_IIRWetDry::RT_IIRWetDry;
    std::optional<juce::IIRCoefficients> makeCoefficients (const Design& d) const override;
    void amountChanged (float oldAmount) override;
};

// Band boost or cut: a positive amount adds that share of the band-passed
// signal to the dry one; a negative amount blends -amount of the notched
// signal with amount + 1 of the dry one.
class RT_IIRBandBoostCut : public RT_IIRBand
{
public:
    using RT_IIRBand::RT_IIRBand;
    bool needsDryCopy (float blockAmount) const override { return blockAmount > -1.0f; }
    void postMix (const Block& dry, Block& output, float blockAmount) const override;
};

// Shelves: amount is the linear gain of the shelf. A shelf covering the
// whole band (a high shelf at 0 Hz or below, a low shelf at half the rate or
// above) is that gain throughout; one covering nothing passes the signal. A
// gain of 0 or less makes no shelf: the stage passes the signal wherever the
// corner lies (as at a gain of 0, where it takes its bypass path).
class RT_IIRHighShelf : public RT_IIR
{
public:
    using RT_IIR::RT_IIR;
    std::optional<juce::IIRCoefficients> makeCoefficients (const Design& d) const override;
    void amountChanged (float) override { updateCoefficients(); }
};

class RT_IIRLowShelf : public RT_IIR
{
public:
    using RT_IIR::RT_IIR;
    std::optional<juce::IIRCoefficients> makeCoefficients (const Design& d) const override;
    void amountChanged (float) override { updateCoefficients(); }
};

//==============================================================================
// Biquad with its own direct-form-II state and coefficients from the RBJ
// cookbook; only the low-pass and high-pass types compute coefficients, every
// other type filters with all five coefficients 0. A frequency above half
// the sample rate passes a low-pass and silences a high-pass; one of 0 or less
// silences a low-pass and passes a high-pass; a corner in between whose
// single-precision coefficients, run in direct form in single precision,
// would not play the design takes the rule of the nearer of the two edges.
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
    // Designs from the stored settings and installs the result (audio thread, or prepare).
    virtual void updateCoefficients() noexcept;

    // The bandwidth term of the cookbook formulas for a filter type.
    static double computeAlpha (int type, double w, double q, double gain) noexcept;

    // Audio-thread state.
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    std::vector<std::array<float, 4>> channelStates;  // w1, w2 and two spare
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
    bool computeCoefficients (int type, double w, float qValue, float gainValue) noexcept;
    void setFlat (int newMode) noexcept;

    Biquad::PendingChange pending;
};
