#pragma once

#include "dsp/BiquadDesign.h"
#include "dsp/FX.h"
#include "dsp/PendingChange.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

// Second-order stages around the framework's IIR filter. Their setters only
// store values (from any thread); the audio thread designs and installs new
// coefficients at the start of its next block, so coefficients are never
// torn and no lock is shared with a setter. Every stage has a flat rule for
// frequencies at 0 Hz or below and for those at half the sample rate or
// above. In between it plays its design: in single precision through the
// framework's filter over the range of corners where its shape, Q and amount
// play well that way at its rate (Biquad::cornerLimits), and beyond that range
// the same design in double precision, coefficients and state, in the same
// transposed direct form. Only where even double precision would fail (far
// below any corner in use) does it take the flat rule of the nearer edge. A
// setting that crosses a limit hands the filter's state over to the other
// arithmetic, so the output stays on the design. A value that is no setting
// at all (a Q of 0 or less, a frequency that is NaN, a non-finite Q, amount
// or gain) is not taken: the stage keeps, plays and reports the setting it
// has; the constructor puts 1 kHz, Q 0.7071 and an amount of 1 in place of
// such values.

// The framework's IIR filter of one channel, and beside it the same filter in
// double precision for designs that single precision would fail. Only the
// audio thread (and prepare) touch it, so it needs no lock of its own; two of
// them can run side by side on two channels.
class RT_IIRChannelFilter : public juce::SingleThreadedIIRFilter
{
public:
    // Filters x with a and y with b, sample for sample as processSamples does,
    // the two recursions interleaved; in double precision when 'inDouble'.
    static void processPair (RT_IIRChannelFilter& a, float* x, RT_IIRChannelFilter& b, float* y, int numSamples,
                             bool inDouble) noexcept;
    // One channel, in single precision as the framework's filter does, or in
    // double precision.
    void process (float* samples, int numSamples, bool inDouble) noexcept;

    // Plays a design in double precision from now on, its state carried over
    // from the single-precision filter when that was playing.
    void playInDouble (const Biquad::Coefficients& design, bool wasInDouble) noexcept;
    // Plays coefficients in single precision from now on, the state carried
    // over from the double-precision filter when that was playing.
    void playInSingle (const juce::IIRCoefficients& c, bool wasInDouble) noexcept;
    // Clears both filters' state.
    void clear() noexcept;
    // The design it plays, or last played, in double precision.
    Biquad::Coefficients doubleDesign() const noexcept { return { exact[0], exact[1], exact[2], exact[3], exact[4] }; }

private:
    double exact[5] = { 1.0, 0.0, 0.0, 0.0, 0.0 };  // b0, b1, b2, a1, a2 in double precision
    double w1 = 0.0, w2 = 0.0;                       // its state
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
    // The bypass path only marks the stage; its next filtered block starts
    // from cleared filters.
    void skipSamples (int numSamples) override { bypassMark.skip (numSamples); }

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
    // Whether postMix reads the dry signal at this amount; where it does not,
    // postMix is handed the filtered block in the dry one's place.
    virtual bool needsDryCopy (float /*amount*/) const { return false; }
    // Blends the filtered block with the dry one.
    virtual void postMix (const Block& /*dry*/, Block& /*output*/, float /*amount*/) const {}
    // What a design plays: coefficients for the framework's filter in single
    // precision, or, where single precision would fail it, the design itself
    // to play in double precision.
    struct Coefficients
    {
        juce::IIRCoefficients single;
        std::optional<Biquad::Coefficients> inDouble;
    };
    // Coefficients for a design, or nothing when the design gives no filter.
    virtual std::optional<Coefficients> makeCoefficients (const Design& design) const = 0;

    // Whether the stage plays its design in double precision now (audio thread).
    bool playsInDouble() const noexcept { return inDouble; }

    std::unique_ptr<RT_IIRChannelFilter[]> filters;
    std::atomic<float> frequency;
    std::atomic<float> q;
    std::atomic<float> amount;
    int numChannels = 0;

protected:
    static juce::IIRCoefficients passThrough() noexcept { return flat (1.0f); }
    static juce::IIRCoefficients silence() noexcept { return flat (0.0f); }
    static juce::IIRCoefficients flat (float gain) noexcept;

    // A frequency of 0 or less gives the flat response 'atZero'; one at or
    // above half the sample rate 'atNyquist'; in between the design: 'make'
    // inside the single-precision limits of the design's shape, the design in
    // double precision beyond them, and the flat response of the nearer edge
    // beyond the double-precision limits. The framework's shelf makers raise
    // a corner below 2 Hz to 2 Hz, so a shelf gives 'lowestHz' 2: below it
    // the design asked for plays in double precision (a guard: no shelf's
    // single-precision range reaches that low at the rates in use). No design for a
    // frequency that is NaN or a Q that is no Q. 'gain' is a shelf's linear
    // gain.
    template <typename Maker>
    std::optional<Coefficients> designWithEdges (const Design& d, Biquad::Shape shape, double gain,
                                                 const juce::IIRCoefficients& atZero,
                                                 const juce::IIRCoefficients& atNyquist, Maker make,
                                                 float lowestHz = 0.0f) const
    {
        if (std::isnan (d.frequency))
            return std::nullopt;
        if (d.frequency <= 0.0f)
            return Coefficients { atZero, {} };
        if ((double) d.frequency >= d.sampleRate * 0.5)
            return Coefficients { atNyquist, {} };
        if (! Biquad::isQSetting (d.q))
            return std::nullopt;
        const double share = (double) d.frequency / d.sampleRate;
        const auto playing = cornerRange.playing (share, shape, Biquad::Arithmetic::transposedForm, d.q, gain,
                                                  std::max (1.0, filteredGain (d.amount)), d.sampleRate);
        if (playing == Biquad::Playing::singlePrecision && d.frequency >= lowestHz)
            return Coefficients { make(), {} };
        if (playing == Biquad::Playing::singlePrecision || playing == Biquad::Playing::doublePrecision)
            return Coefficients { {}, Biquad::designOf (shape, Biquad::Arithmetic::transposedForm, d.sampleRate,
                                                        d.frequency, d.q, gain) };
        return Coefficients { playing == Biquad::Playing::ruleOfZero ? atZero : atNyquist, {} };
    }

    // The largest gain the post-mix puts on the filtered signal at this
    // amount: what the filter's own noise is raised by.
    virtual double filteredGain (float /*amount*/) const { return 1.0; }

private:
    // After the amount has changed: the variant's own step, and new
    // coefficients when the post-mix's gain on the filtered signal moves the
    // corner limits.
    void amountSet (float oldAmount);
    void installPending() noexcept;
    void install (const Design& design) noexcept;
    void filterGroup (Block& group, size_t firstFilter) noexcept;
    void filterInPlace (Block& block, size_t channels) noexcept;
    void filterWithDryCopy (Block& block, size_t channels, float blockAmount) noexcept;

    PendingChange pending;
    BypassMark bypassMark;
    // The corner limits of the last design (audio thread, and prepare).
    mutable Biquad::CornerRange cornerRange;
    // Whether the installed design plays in double precision (audio thread,
    // and prepare).
    bool inDouble = false;
};

// Variants blending filtered and dry signal: amount is the wet share.
class RT_IIRWetDry : public RT_IIR
{
public:
    using RT_IIR::RT_IIR;
    bool needsDryCopy (float blockAmount) const override { return blockAmount < 1.0f; }
    void postMix (const Block& dry, Block& output, float blockAmount) const override;
    double filteredGain (float blockAmount) const override { return blockAmount < 0.0f ? -blockAmount : 1.0; }
};

class RT_IIRLowPass : public RT_IIRWetDry
{
public:
    using RT_IIRWetDry::RT_IIRWetDry;
    std::optional<Coefficients> makeCoefficients (const Design& d) const override;
};

class RT_IIRHighPass : public RT_IIRWetDry
{
public:
    using RT_IIRWetDry::RT_IIRWetDry;
    std::optional<Coefficients> makeCoefficients (const Design& d) const override;
};

// At 0 Hz, at half the rate and beyond the all-pass passes the signal.
class RT_IIRAllPass : public RT_IIRWetDry
{
public:
    using RT_IIRWetDry::RT_IIRWetDry;
    std::optional<Coefficients> makeCoefficients (const Design& d) const override;
};

// Notch for a negative amount, band-pass otherwise; the design follows the
// sign whenever it changes. A band at 0 Hz, at half the rate or beyond holds
// nothing of the signal: the band-pass is silent and the notch passes
// everything (so a band boost or cut plays the dry signal there).
class RT_IIRBand : public RT_IIRWetDry
{
public:
    using RT_IIRWetDry::RT_IIRWetDry;
    std::optional<Coefficients> makeCoefficients (const Design& d) const override;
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
    double filteredGain (float blockAmount) const override { return std::abs (blockAmount); }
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
    std::optional<Coefficients> makeCoefficients (const Design& d) const override;
    void amountChanged (float) override { updateCoefficients(); }
};

class RT_IIRLowShelf : public RT_IIR
{
public:
    using RT_IIR::RT_IIR;
    std::optional<Coefficients> makeCoefficients (const Design& d) const override;
    void amountChanged (float) override { updateCoefficients(); }
};
