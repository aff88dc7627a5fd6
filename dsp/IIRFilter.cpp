/*
 * Implements the second-order stages. Setters on any thread only store settings and mark a pending
 * change; each audio block first designs coefficients from those settings and installs them on
 * every channel filter. Channels are filtered one or two at a time, a pair with its recursions
 * interleaved, either through the framework's single-precision filter or in double precision with
 * its own transposed-direct-form state. Variants supply makeCoefficients, usually through
 * designWithEdges, and postMix, which blends the filtered signal with a dry copy that
 * filterWithDryCopy keeps on the stack 256 samples at a time. Switching precision hands the
 * recursion state across, so the output carries on from where it was.
 */
#include "dsp/IIRFilter.h"
#include <algorithm>

// Each argument is checked by its own Biquad predicate. One that fails is replaced by its default
// while the others are kept.
RT_IIR::RT_IIR (float f, float qValue, float amountValue)
    : frequency (Biquad::isFrequencySetting (f) ? f : 1000.0f),
      q (Biquad::isQSetting (qValue) ? qValue : 0.7071f),
      amount (Biquad::isAmountSetting (amountValue) ? amountValue : 1.0f)
{
}

juce::IIRCoefficients RT_IIR::flat (float gainValue) noexcept
{
    // Only b0 is set, so the filter's output is gainValue times its input: flat (0) silences and
    // flat (1) passes.
    juce::IIRCoefficients c;  // all five 0
    c.coefficients[0] = gainValue;
    return c;
}

void RT_IIR::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Filters are reallocated only when none exist or the channel count has changed, so a second
    // prepare with the same count keeps the existing filters and their state. With 0 channels,
    // filters stays null and process takes its inactive path.
    if (filters == nullptr || numChannels != (int) spec.numChannels)
    {
        numChannels = (int) spec.numChannels;
        filters.reset (numChannels > 0 ? new RT_IIRChannelFilter[(size_t) numChannels] : nullptr);
    }
    // The pending mark is dropped because the next line designs from the current settings anyway,
    // so the first block does not design them a second time.
    pending.take();
    install ({ (double) sampleRate, frequency.load (relaxed), q.load (relaxed), amount.load (relaxed) });
}

void RT_IIR::install (const Design& design) noexcept
{
    // The negated comparison also rejects a NaN rate. In that case, or without filters, the
    // installed coefficients stay in place.
    if (! (design.sampleRate > 0.0) || filters == nullptr)
        return;
    const auto made = makeCoefficients (design);
    // No design, such as a NaN frequency, an invalid Q or a non-finite shelf amount, leaves the
    // current design playing.
    if (! made.has_value())
        return;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& filter = filters[(size_t) ch];
        // inDouble still holds the previous mode here, so each filter knows whether to carry its
        // state over. The member is updated only after every channel has seen the old value.
        if (made->inDouble.has_value())
            filter.playInDouble (*made->inDouble, inDouble);
        else
            filter.playInSingle (made->single, inDouble);
    }
    inDouble = made->inDouble.has_value();
}

void RT_IIR::installPending() noexcept
{
    // Settings are read here rather than at the setters, so several setter calls between blocks
    // produce a single design from the latest values.
    if (pending.take())
        install ({ (double) sampleRate, frequency.load (relaxed), q.load (relaxed), amount.load (relaxed) });
}

void RT_IIR::reset()
{
    for (int ch = 0; ch < numChannels && filters != nullptr; ++ch)
        filters[(size_t) ch].clear();
}

namespace
{
    // One step of the transposed direct form II: c holds b0, b1, b2, a1, a2.
    template <typename Sample>
    float transposedStep (const Sample* c, float input, Sample& v1, Sample& v2) noexcept
    {
        const Sample in = input;
        // Transposed direct form II: out = b0·x + v1, then v1 = b1·x − a1·out + v2 and v2 = b2·x −
        // a2·out, all in Sample precision, with the float input widened first.
        const Sample out = c[0] * in + v1;
        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        return (float) out;
    }

    // A state that has decayed far below anything heard is cleared at the
    // end of a block, before it can reach the denormal range: as the
    // framework's filter does in single precision, and where double
    // precision's own decay would get there.
    void snapToZero (float& v) noexcept { JUCE_SNAP_TO_ZERO (v); }
    void snapToZero (double& v) noexcept
    {
        // NaN fails both comparisons and is zeroed too. For example, 5e-31 becomes 0, while 2e-30
        // is kept.
        if (! (v < -1.0e-30 || v > 1.0e-30))
            v = 0.0;
    }

    // One channel, or two side by side, the recursions interleaved; the
    // states snap to zero at the end of the block.
    template <typename Sample>
    void filterOne (const Sample* c, Sample& v1, Sample& v2, float* x, int numSamples) noexcept
    {
        // The state lives in locals for the whole loop, so stores through the sample pointer
        // cannot alias it, and it is written back once at the end.
        Sample lv1 = v1, lv2 = v2;
        for (int i = 0; i < numSamples; ++i)
            x[i] = transposedStep (c, x[i], lv1, lv2);
        snapToZero (lv1);
        snapToZero (lv2);
        v1 = lv1;
        v2 = lv2;
    }

    template <typename Sample>
    void filterPair (const Sample* ca, Sample& av1, Sample& av2, float* x, const Sample* cb, Sample& bv1, Sample& bv2,
                     float* y, int numSamples) noexcept
    {
        // The two channels' recursions are independent, so running them in one loop lets their
        // steps overlap.
        Sample lav1 = av1, lav2 = av2, lbv1 = bv1, lbv2 = bv2;
        for (int i = 0; i < numSamples; ++i)
        {
            x[i] = transposedStep (ca, x[i], lav1, lav2);
            y[i] = transposedStep (cb, y[i], lbv1, lbv2);
        }
        for (auto* v : { &lav1, &lav2, &lbv1, &lbv2 })
            snapToZero (*v);
        av1 = lav1;
        av2 = lav2;
        bv1 = lbv1;
        bv2 = lbv2;
    }
}

void RT_IIRChannelFilter::process (float* samples, int numSamples, bool inDouble) noexcept
{
    // Single precision goes through the framework's processSamples, which uses its own
    // coefficients and v1/v2.
    if (inDouble)
        filterOne (exact, w1, w2, samples, numSamples);
    else
        processSamples (samples, numSamples);
}

void RT_IIRChannelFilter::processPair (RT_IIRChannelFilter& a, float* x, RT_IIRChannelFilter& b, float* y,
                                       int numSamples, bool inDouble) noexcept
{
    // Separate processing is used when both pointers share one buffer, since interleaving would
    // then filter each sample twice within a step. It is also used in single precision when either
    // filter is inactive, so that each channel gets processSamples' own handling of an inactive
    // filter.
    if (x == y || (! inDouble && (! a.active || ! b.active)))
    {
        a.process (x, numSamples, inDouble);
        b.process (y, numSamples, inDouble);
        return;
    }
    if (inDouble)
        filterPair (a.exact, a.w1, a.w2, x, b.exact, b.w1, b.w2, y, numSamples);
    else
        filterPair (a.coefficients.coefficients, a.v1, a.v2, x, b.coefficients.coefficients, b.v1, b.v2, y, numSamples);
}

void RT_IIRChannelFilter::playInDouble (const Biquad::Coefficients& d, bool wasInDouble) noexcept
{
    // This order matches the c[0..4] that transposedStep reads.
    const double c[] = { d.b0, d.b1, d.b2, d.a1, d.a2 };
    std::copy (std::begin (c), std::end (c), exact);
    // State is copied only when coming from single precision; a filter already in double keeps
    // w1/w2 running. This way a corner crossing a precision limit mid-play continues smoothly.
    if (! wasInDouble)
    {
        w1 = v1;
        w2 = v2;
    }
}

void RT_IIRChannelFilter::playInSingle (const juce::IIRCoefficients& c, bool wasInDouble) noexcept
{
    setCoefficients (c);
    // Coming from double, the state is narrowed to float so the framework's recursion picks up
    // where the double one stopped.
    if (wasInDouble)
    {
        v1 = (float) w1;
        v2 = (float) w2;
    }
}

void RT_IIRChannelFilter::clear() noexcept
{
    // reset() clears only the framework's float state; the double state has to be cleared
    // separately.
    reset();
    w1 = w2 = 0.0;
}

// Filters the one or two channels of a group with the filters from firstFilter on.
void RT_IIR::filterGroup (Block& group, size_t firstFilter) noexcept
{
    const auto n = (int) group.getNumSamples();
    // A two-channel group needs filters firstFilter and firstFilter + 1. Callers ensure this by
    // limiting channels to numChannels.
    if (group.getNumChannels() == 2)
        RT_IIRChannelFilter::processPair (filters[firstFilter], group.getChannelPointer (0), filters[firstFilter + 1],
                                          group.getChannelPointer (1), n, inDouble);
    else
        filters[firstFilter].process (group.getChannelPointer (0), n, inDouble);
}

void RT_IIR::filterInPlace (Block& block, size_t channels) noexcept
{
    // Channels are grouped in pairs, with the filter index equal to the group's first channel. For
    // example, 5 channels give the groups (0,1), (2,3) and (4).
    for (size_t c = 0; c < channels; c += 2)
    {
        auto group = block.getSubsetChannelBlock (c, juce::jmin ((size_t) 2, channels - c));
        filterGroup (group, c);
    }
}

void RT_IIR::filterWithDryCopy (Block& block, size_t channels, float blockAmount) noexcept
{
    // The dry signal is kept a slice at a time on the stack.
    constexpr size_t sliceLength = 256;
    // The arrays are sized for one slice of at most two channels, matching the largest group.
    float dry[2][sliceLength];
    float* dryChannels[] = { dry[0], dry[1] };
    const auto numSamples = block.getNumSamples();
    for (size_t c = 0; c < channels; c += 2)
    {
        const auto count = juce::jmin ((size_t) 2, channels - c);
        auto group = block.getSubsetChannelBlock (c, count);
        // A 600-sample block is split into slices of 256, 256 and 88. Filter state runs on across
        // slices, and each slice is mixed before the next one is copied.
        for (size_t start = 0; start < numSamples; start += sliceLength)
        {
            const size_t length = juce::jmin (sliceLength, numSamples - start);
            auto wet = group.getSubBlock (start, length);
            const Block drySlice (dryChannels, count, length);
            // The copy must come before filterGroup, which overwrites the wet samples in place.
            drySlice.copyFrom (wet);
            filterGroup (wet, c);
            postMix (drySlice, wet, blockAmount);
        }
    }
}

void RT_IIR::process (RTContext& context)
{
    // Installing first means the block plays the settings as they stood at its start.
    installPending();
    const float blockAmount = amount.load (relaxed);
    // An amount of exactly 0, or no filters, counts as inactive and takes the bypass path.
    if (bypassIfInactive (*this, context, blockAmount == 0.0f || filters == nullptr))
        return;

    // Returning from a bypass clears the filters, so state left over from before the bypass does
    // not ring into new audio.
    if (bypassMark.resume())
        reset();
    auto& io = context.ioBlock;
    // io channels beyond numChannels are left untouched.
    const auto channels = juce::jmin (io.getNumChannels(), (size_t) numChannels);
    if (needsDryCopy (blockAmount))
    {
        filterWithDryCopy (io, channels, blockAmount);
        return;
    }
    // A post-mix that reads no dry signal may still scale the filtered one.
    auto filtered = io.getSubsetChannelBlock (0, channels);
    filterInPlace (filtered, channels);
    postMix (filtered, filtered, blockAmount);
}

void RT_IIR::process (RTContextNonReplacing& context)
{
    installPending();
    // An empty input or output returns without writing anything.
    if (context.inputBlock.getNumSamples() == 0 || context.outputBlock.getNumSamples() == 0)
        return;
    const float blockAmount = amount.load (relaxed);
    if (passThroughIfInactive (*this, context, blockAmount == 0.0f || filters == nullptr))
        return;

    if (bypassMark.resume())
        reset();
    // The output is filled from the input and then filtered in place, over the channels and
    // samples the two blocks share.
    copyInputToOutput (context);
    const auto& input = context.inputBlock;
    auto& output = context.outputBlock;
    const auto channels = juce::jmin (juce::jmin (input.getNumChannels(), output.getNumChannels()), (size_t) numChannels);
    const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());
    auto filtered = output.getSubsetChannelBlock (0, channels).getSubBlock (0, samples);
    filterInPlace (filtered, channels);
    // The input block itself serves as the dry signal, so no stack copy is needed.
    postMix (input.getSubsetChannelBlock (0, channels).getSubBlock (0, samples), filtered, blockAmount);
}

void RT_IIR::setParameter (int index, float value)
{
    switch (index)
    {
        case 0:
            // An unchanged or invalid value returns early, so it triggers no redundant design.
            if (value == frequency.load (relaxed) || ! Biquad::isFrequencySetting (value))
                return;
            frequency.store (value, relaxed);
            // A frequency of 0 or less is still stored, but it marks the stage bypassed instead of
            // requesting a design.
            if (value <= 0.0f)
                setBypassed (true);
            else
                updateCoefficients();
            break;
        case 1:
            if (value != q.load (relaxed) && Biquad::isQSetting (value))
            {
                q.store (value, relaxed);
                updateCoefficients();
            }
            break;
        case 2:
            if (Biquad::isAmountSetting (value))
                amountSet (amount.exchange (value, relaxed));
            break;
        default:
            break;
    }
}

float RT_IIR::getParameter (int index)
{
    switch (index)
    {
        case 0: return frequency.load (relaxed);
        case 1: return q.load (relaxed);
        case 2: return amount.load (relaxed);
        default: return 0.0f;
    }
}

void RT_IIR::set (float newFrequency, float newQ, float newAmount)
{
    // The old amount is captured before the store, so amountSet can compare it with the new one.
    const float oldAmount = amount.load (relaxed);
    if (Biquad::isAmountSetting (newAmount))
        amount.store (newAmount, relaxed);
    if (Biquad::isFrequencySetting (newFrequency))
        frequency.store (newFrequency, relaxed);
    if (Biquad::isQSetting (newQ))
        q.store (newQ, relaxed);
    // This tests the stored frequency, so an invalid newFrequency leaves an earlier frequency of 0
    // or less still bypassing.
    if (frequency.load (relaxed) <= 0.0f)
    {
        setBypassed (true);
        return;
    }
    updateCoefficients();
    amountSet (oldAmount);
}

void RT_IIR::set (float newFrequency, float newQ) { set (newFrequency, newQ, amount.load (relaxed)); }

void RT_IIR::amountSet (float oldAmount)
{
    amountChanged (oldAmount);
    // A post-mix that raises the filtered signal raises its noise too, which
    // narrows the corner limits.
    if (std::max (1.0, filteredGain (oldAmount)) != std::max (1.0, filteredGain (amount.load (relaxed))))
        updateCoefficients();
}

//==============================================================================
void RT_IIRWetDry::postMix (const Block& dry, Block& output, float blockAmount) const
{
    // An amount of 1 or more returns the filtered signal unscaled. At 0.25 the output is
    // 0.25·filtered + 0.75·dry.
    if (blockAmount >= 1.0f)
        return;
    output.multiplyBy (blockAmount);
    output.addProductOf (dry, 1.0f - blockAmount);
}

void RT_IIRBandBoostCut::postMix (const Block& dry, Block& output, float blockAmount) const
{
    // At −0.3 the output is 0.3·notched + 0.7·dry. At −1 or below it is only the notched signal
    // times −amount. At 0.5 it is dry + 0.5·band-passed.
    if (blockAmount < 0.0f)
    {
        output.multiplyBy (-blockAmount);
        if (blockAmount > -1.0f)
            output.addProductOf (dry, blockAmount + 1.0f);
        return;
    }
    output.multiplyBy (blockAmount);
    output.add (dry);
}

std::optional<RT_IIR::Coefficients> RT_IIRLowPass::makeCoefficients (const Design& d) const
{
    // A low-pass at 0 Hz or below is silent, and one at or above half the rate passes the signal.
    return designWithEdges (d, Biquad::Shape::lowPass, 1.0, silence(), passThrough(),
                            [&d] { return juce::IIRCoefficients::makeLowPass (d.sampleRate, d.frequency, d.q); });
}

std::optional<RT_IIR::Coefficients> RT_IIRHighPass::makeCoefficients (const Design& d) const
{
    return designWithEdges (d, Biquad::Shape::highPass, 1.0, passThrough(), silence(),
                            [&d] { return juce::IIRCoefficients::makeHighPass (d.sampleRate, d.frequency, d.q); });
}

std::optional<RT_IIR::Coefficients> RT_IIRAllPass::makeCoefficients (const Design& d) const
{
    return designWithEdges (d, Biquad::Shape::allPass, 1.0, passThrough(), passThrough(),
                            [&d] { return juce::IIRCoefficients::makeAllPass (d.sampleRate, d.frequency, d.q); });
}

std::optional<RT_IIR::Coefficients> RT_IIRBand::makeCoefficients (const Design& d) const
{
    // The sign of the amount picks the shape; amountChanged requests a redesign whenever that sign
    // flips.
    if (d.amount < 0.0f)
        return designWithEdges (d, Biquad::Shape::notch, 1.0, passThrough(), passThrough(), [&d] {
            return juce::IIRCoefficients::makeNotchFilter (d.sampleRate, d.frequency, d.q);
        });
    return designWithEdges (d, Biquad::Shape::bandPass, 1.0, silence(), silence(),
                            [&d] { return juce::IIRCoefficients::makeBandPass (d.sampleRate, d.frequency, d.q); });
}

void RT_IIRBand::amountChanged (float oldAmount)
{
    // Only a sign change alters the design; the magnitude acts in postMix alone.
    if ((oldAmount < 0.0f) != (amount.load (relaxed) < 0.0f))
        updateCoefficients();
}

// A shelf whose corner lies at or below 0 Hz (high shelf) or at or above half
// the sample rate (low shelf) covers the whole band: a flat gain of 'amount'.
// A gain of 0 or less makes no shelf at all.
std::optional<RT_IIR::Coefficients> RT_IIRHighShelf::makeCoefficients (const Design& d) const
{
    // A non-finite gain yields no design, so the current one keeps playing.
    if (! std::isfinite (d.amount))
        return std::nullopt;
    if (d.amount <= 0.0f)
        return Coefficients { passThrough(), {} };
    // lowestHz of 2 sends corners below 2 Hz to double precision, because the framework's maker
    // would raise them to 2 Hz.
    return designWithEdges (
        d, Biquad::Shape::highShelf, d.amount, flat (d.amount), passThrough(),
        [&d] { return juce::IIRCoefficients::makeHighShelf (d.sampleRate, d.frequency, d.q, d.amount); }, 2.0f);
}

std::optional<RT_IIR::Coefficients> RT_IIRLowShelf::makeCoefficients (const Design& d) const
{
    if (! std::isfinite (d.amount))
        return std::nullopt;
    if (d.amount <= 0.0f)
        return Coefficients { passThrough(), {} };
    return designWithEdges (
        d, Biquad::Shape::lowShelf, d.amount, passThrough(), flat (d.amount),
        [&d] { return juce::IIRCoefficients::makeLowShelf (d.sampleRate, d.frequency, d.q, d.amount); }, 2.0f);
}
