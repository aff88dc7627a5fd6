/*
 * A biquad stage whose setters store settings atomically and mark them pending; the audio thread
 * takes that mark at the start of each block and redesigns, so coefficients change only between
 * blocks. The design picks a flat pass or silence for frequencies at or beyond the edges.
 * Otherwise it picks cookbook coefficients in single precision or, where the corner range calls
 * for it, double coefficients and state, with playIn carrying the state across a switch. Filtering
 * runs channel pairs through a shared direct-form step with an alternating denormal offset.
 * Channels beyond the prepared count pass unfiltered.
 */
#include "dsp/RBJFilter.h"
#include <algorithm>
#include <cmath>

namespace
{
    using RBJBlock = juce::dsp::AudioBlock<float>;

    // Channels of the output beyond the filtered ones, up to what both blocks
    // have, receive the input unfiltered.
    void passUnfilteredChannels (const RBJBlock& input, RBJBlock& output, size_t firstChannel) noexcept
    {
        const auto channels = juce::jmin (input.getNumChannels(), output.getNumChannels());
        const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());
        for (size_t c = firstChannel; c < channels; ++c)
            if (output.getChannelPointer (c) != input.getChannelPointer (c))
                std::copy (input.getChannelPointer (c), input.getChannelPointer (c) + samples, output.getChannelPointer (c));
    }
}

// Invalid constructor values fall back to the defaults rather than being stored, so the atomics
// always hold a usable setting.
RTRBJ::RTRBJ (int type, float frequencyHz, float qValue)
    : filterType (type),
      frequency (Biquad::isFrequencySetting (frequencyHz) ? frequencyHz : 1000.0f),
      q (Biquad::isQSetting (qValue) ? qValue : 0.7071f)
{
}

void RTRBJ::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The states are reallocated only when the channel count changes; preparing again with the
    // same count keeps the existing filter memory.
    if ((int) spec.numChannels != numChannels)
    {
        numChannels = (int) spec.numChannels;
        // Both state vectors are sized together here, which is what lets playIn index wideStates
        // by channelStates.size().
        channelStates.assign ((size_t) numChannels, {});
        wideStates.assign ((size_t) numChannels, {});
    }
    pending.take();
    updateCoefficients();
}

void RTRBJ::reset()
{
    for (auto& state : channelStates)
        state.fill (0.0f);
    for (auto& state : wideStates)
        state.fill (0.0);
}

// A bypassed context (or stage) takes the bypass path, as with every stage.
void RTRBJ::process (RTContext& context)
{
    if (! bypassIfInactive (*this, context))
        processBlock (context.inputBlock, context.ioBlock);
}

void RTRBJ::process (RTContextNonReplacing& context)
{
    if (! passThroughIfInactive (*this, context))
        processBlock (context.inputBlock, context.outputBlock);
}

namespace
{
    // One direct-form-II step: w = x - a1 w1 - a2 w2 (plus the offset that keeps
    // the state out of the denormal range), y = b0 w + b1 w1 + b2 w2. The older
    // delay is taken first so only one multiply and one subtraction wait for
    // the previous sample.
    template <typename Sample>
    struct Section
    {
        Sample b0, b1, b2, a1, a2;

        Sample step (Sample x, Sample offset, Sample& w1, Sample& w2) const noexcept
        {
            // Because the offset's sign alternates, its contribution cancels over each pair of
            // samples instead of adding a steady DC term.
            const Sample w = (x + offset - a2 * w2) - a1 * w1;
            const Sample y = b0 * w + b1 * w1 + b2 * w2;
            w2 = w1;
            w1 = w;
            return y;
        }
    };

    // Filters the first 'channels' channels of input into output with the
    // states' w1 and w2 ([0] and [1] of each), the offset's sign flipping
    // every sample from 'offset'.
    template <typename Sample, typename States>
    void filterChannels (const Section<Sample>& section, States& states, const RBJBlock& input, RBJBlock& output,
                         size_t channels, size_t samples, float offset) noexcept
    {
        // Channels go in pairs: two independent recursions keep the processor
        // busy where one would wait on its own previous sample.
        size_t c = 0;
        // With 3 channels, this loop handles 0 and 1 as a pair, and the loop below handles channel
        // 2 alone.
        for (; c + 1 < channels; c += 2)
        {
            const float* x0 = input.getChannelPointer (c);
            const float* x1 = input.getChannelPointer (c + 1);
            float* y0 = output.getChannelPointer (c);
            float* y1 = output.getChannelPointer (c + 1);
            auto& s0 = states[c];
            auto& s1 = states[c + 1];
            // The state is read into locals once and written back once after the loop, so the
            // inner loop touches no memory for it.
            Sample w01 = s0[0], w02 = s0[1], w11 = s1[0], w12 = s1[1];
            float sign = offset;
            for (size_t i = 0; i < samples; ++i)
            {
                const float in0 = x0[i], in1 = x1[i];
                // With Section<double>, the float input and sign widen to double, and only the
                // output is rounded back to float.
                y0[i] = (float) section.step (in0, sign, w01, w02);
                y1[i] = (float) section.step (in1, sign, w11, w12);
                sign = -sign;
            }
            s0[0] = w01;
            s0[1] = w02;
            s1[0] = w11;
            s1[1] = w12;
        }
        for (; c < channels; ++c)
        {
            const float* x = input.getChannelPointer (c);
            float* y = output.getChannelPointer (c);
            auto& s = states[c];
            Sample w1 = s[0], w2 = s[1];
            float sign = offset;
            for (size_t i = 0; i < samples; ++i)
            {
                y[i] = (float) section.step (x[i], sign, w1, w2);
                sign = -sign;
            }
            s[0] = w1;
            s[1] = w2;
        }
    }
}

void RTRBJ::processBlock (const Block& input, Block& output) noexcept
{
    if (pending.take())
        updateCoefficients();

    const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());
    if (samples == 0)
        return;
    // After a bypass the old state no longer matches the signal, so the block starts from zeros.
    if (bypassMark.resume())
        reset();
    // This count never exceeds the prepared state count; any further channels go through
    // passUnfilteredChannels below.
    const auto channels = juce::jmin (juce::jmin (input.getNumChannels(), output.getNumChannels()), channelStates.size());
    // With 3 samples the signs run +, -, +, so the next block must start with -. With 4 samples
    // they run +, -, +, - and the next block starts with + unchanged.
    const float offset = denormalOffset;
    if (inDouble)
        filterChannels (Section<double> { design.b0, design.b1, design.b2, design.a1, design.a2 }, wideStates, input,
                        output, channels, samples, offset);
    else
        filterChannels (Section<float> { b0, b1, b2, a1, a2 }, channelStates, input, output, channels, samples, offset);
    // The offset's sign runs on from block to block.
    if (samples % 2 != 0)
        denormalOffset = -offset;
    passUnfilteredChannels (input, output, channels);
}

void RTRBJ::setType (int type)
{
    // Only stored and marked here; the design waits for the audio thread's next block.
    filterType.store (type, relaxed);
    pending.mark();
}

void RTRBJ::setFrequency (float frequencyHz)
{
    if (! Biquad::isFrequencySetting (frequencyHz))
        return;
    frequency.store (frequencyHz, relaxed);
    pending.mark();
}

void RTRBJ::setQ (float qValue)
{
    if (! Biquad::isQSetting (qValue))
        return;
    q.store (qValue, relaxed);
    pending.mark();
}

void RTRBJ::setGainDb (float gainDb)
{
    // The dB value and its linear form must both pass the check; for example, 20 dB gives 10
    // linear.
    const auto linear = (float) std::pow (10.0, (double) gainDb / 20.0);
    if (! Biquad::isAmountSetting (gainDb) || ! Biquad::isAmountSetting (linear))
        return;
    gain.store (linear, relaxed);
    pending.mark();
}

void RTRBJ::set (float frequencyHz, float qValue, float gainDb)
{
    // Each setter validates on its own, so one refused value does not stop the others; the several
    // marks still lead to one design on the next block.
    setFrequency (frequencyHz);
    setQ (qValue);
    setGainDb (gainDb);
}

void RTRBJ::set (float frequencyHz, float qValue)
{
    setFrequency (frequencyHz);
    setQ (qValue);
}

void RTRBJ::setFlat (int newMode) noexcept
{
    // Returning to single precision first copies any double state into channelStates, so the flat
    // float coefficients below play on from it.
    playIn (false);
    mode = newMode;
    // With b1 to a2 zero the step reduces to y = b0 (x + offset), so processBlock needs no
    // separate path for the flat modes.
    b0 = newMode == PassThrough ? 1.0f : 0.0f;
    b1 = b2 = a1 = a2 = 0.0f;
}

void RTRBJ::playIn (bool wide) noexcept
{
    // A repeated design in the same arithmetic leaves the state untouched.
    if (wide == inDouble)
        return;
    for (size_t c = 0; c < channelStates.size(); ++c)
        for (size_t k = 0; k < 2; ++k)
        {
            if (wide)
                wideStates[c][k] = channelStates[c][k];
            else
                channelStates[c][k] = (float) wideStates[c][k];
        }
    inDouble = wide;
}

void RTRBJ::updateCoefficients() noexcept
{
    const double rate = sampleRate;
    // The negated test also refuses a NaN rate; before a rate is known the coefficients stay as
    // they were.
    if (! (rate > 0.0))
        return;
    const int type = filterType.load (relaxed);
    const float f = frequency.load (relaxed);
    const float qValue = q.load (relaxed);
    // A low-pass passes above Nyquist and goes silent at 0 Hz; a high-pass does the opposite. Any
    // other type passes at both edges.
    const int atNyquist = type == HighPass ? Silence : PassThrough;
    const int atZero = type == LowPass ? Silence : PassThrough;
    // At 48 kHz, 30000 Hz exceeds 24000 and goes flat; exactly 24000 Hz continues to the design.
    if ((double) f > rate * 0.5)
    {
        setFlat (atNyquist);
        return;
    }
    if (f <= 0.0f)
    {
        setFlat (atZero);
        return;
    }
    // A NaN frequency fails both comparisons above and is refused here, keeping the previous
    // coefficients.
    if (! Biquad::isFrequencySetting (f) || ! Biquad::isQSetting (qValue))
        return;
    bool wide = false;
    // Other types, or a nonzero variant, skip the range check and play in single precision with
    // the all-zero coefficients that computeCoefficients then leaves.
    if ((type == LowPass || type == HighPass) && designVariant.load (relaxed) == 0)
    {
        // The corner is given as a fraction of the rate: 1000 Hz at 48 kHz is about 0.0208.
        const auto playing = cornerRange.playing ((double) f / rate,
                                                  type == LowPass ? Biquad::Shape::lowPass : Biquad::Shape::highPass,
                                                  Biquad::Arithmetic::directForm, qValue, 1.0, 1.0, rate);
        if (playing == Biquad::Playing::ruleOfZero || playing == Biquad::Playing::ruleOfNyquist)
        {
            setFlat (playing == Biquad::Playing::ruleOfZero ? atZero : atNyquist);
            return;
        }
        wide = playing == Biquad::Playing::doublePrecision;
    }
    // Single precision takes w rounded to single precision; double precision
    // the design's own w.
    const double exactW = 2.0 * juce::MathConstants<double>::pi * (double) f / rate;
    // For 1000 Hz at 48 kHz, w = 2π/48 ≈ 0.1309.
    computeCoefficients (type, wide ? exactW : (double) (float) exactW, qValue, gain.load (relaxed), wide);
    mode = Filter;
}

double RTRBJ::computeAlpha (int type, double w, double qValue, double gainValue) noexcept
{
    switch (type)
    {
        // Types 1, 2 and 6 take q as a Q. For w ≈ 0.1309 and Q 0.7071, alpha ≈ 0.1305 / 1.4142 ≈
        // 0.0923.
        case 1: case 2: case 6:
            return std::sin (w) / (2.0 * qValue);
        case 3: case 4: case 5: case 7:  // q as a bandwidth in octaves
            return std::sin (w) * std::sinh (0.3465736 * qValue * w / std::sin (w));
        default:  // q as a shelf slope
            return std::sin (w) / 2.0 * std::sqrt ((gainValue + 1.0 / gainValue) * (1.0 / qValue - 1.0) + 2.0);
    }
}

// The cookbook design, rounded to the single-precision coefficients or kept
// in double precision when 'wide'.
void RTRBJ::computeCoefficients (int type, double w, float qValue, float gainValue, bool wide) noexcept
{
    Biquad::Coefficients made { 0.0, 0.0, 0.0, 0.0, 0.0 };
    // The same test as in updateCoefficients is repeated, so any other type leaves the five
    // coefficients at zero.
    if (designVariant.load (relaxed) == 0 && (type == LowPass || type == HighPass))
    {
        const double alpha = computeAlpha (type, w, qValue, gainValue);
        made = type == LowPass ? Biquad::cookbookLowPass (w, alpha) : Biquad::cookbookHighPass (w, alpha);
    }
    // The arithmetic switches before the new coefficients land, so the state already belongs to
    // the arithmetic that will play them.
    playIn (wide);
    if (wide)
    {
        // Only the double design is replaced; the float coefficients stay as they were and go
        // unused while inDouble is set.
        design = made;
        return;
    }
    b0 = (float) made.b0;
    b1 = (float) made.b1;
    b2 = (float) made.b2;
    a1 = (float) made.a1;
    a2 = (float) made.a2;
}
