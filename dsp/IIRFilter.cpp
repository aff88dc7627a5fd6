#include "dsp/IIRFilter.h"
#include <algorithm>

RT_IIR::RT_IIR (float f, float qValue, float amountValue)
    : frequency (Biquad::isFrequencySetting (f) ? f : 1000.0f),
      q (Biquad::isQSetting (qValue) ? qValue : 0.7071f),
      amount (Biquad::isAmountSetting (amountValue) ? amountValue : 1.0f)
{
}

juce::IIRCoefficients RT_IIR::flat (float gainValue) noexcept
{
    juce::IIRCoefficients c;  // all five 0
    c.coefficients[0] = gainValue;
    return c;
}

void RT_IIR::prepare (const juce::dsp::ProcessSpec& spec)
{
    if (filters == nullptr || numChannels != (int) spec.numChannels)
    {
        numChannels = (int) spec.numChannels;
        filters.reset (numChannels > 0 ? new RT_IIRChannelFilter[(size_t) numChannels] : nullptr);
    }
    pending.take();
    install ({ (double) sampleRate, frequency.load (relaxed), q.load (relaxed), amount.load (relaxed) });
}

void RT_IIR::install (const Design& design) noexcept
{
    if (! (design.sampleRate > 0.0) || filters == nullptr)
        return;
    const auto made = makeCoefficients (design);
    if (! made.has_value())
        return;
    for (int ch = 0; ch < numChannels; ++ch)
        filters[(size_t) ch].setCoefficients (*made);
}

void RT_IIR::installPending() noexcept
{
    if (pending.take())
        install ({ (double) sampleRate, frequency.load (relaxed), q.load (relaxed), amount.load (relaxed) });
}

void RT_IIR::reset()
{
    for (int ch = 0; ch < numChannels && filters != nullptr; ++ch)
        filters[(size_t) ch].reset();
}


void RT_IIRChannelFilter::processPair (RT_IIRChannelFilter& a, float* x, RT_IIRChannelFilter& b, float* y,
                                       int numSamples) noexcept
{
    if (! a.active || ! b.active || x == y)
    {
        a.processSamples (x, numSamples);
        b.processSamples (y, numSamples);
        return;
    }
    const float* ca = a.coefficients.coefficients;
    const float* cb = b.coefficients.coefficients;
    float av1 = a.v1, av2 = a.v2, bv1 = b.v1, bv2 = b.v2;
    for (int i = 0; i < numSamples; ++i)
    {
        const float inA = x[i], inB = y[i];
        const float outA = ca[0] * inA + av1;
        const float outB = cb[0] * inB + bv1;
        x[i] = outA;
        y[i] = outB;
        av1 = ca[1] * inA - ca[3] * outA + av2;
        bv1 = cb[1] * inB - cb[3] * outB + bv2;
        av2 = ca[2] * inA - ca[4] * outA;
        bv2 = cb[2] * inB - cb[4] * outB;
    }
    JUCE_SNAP_TO_ZERO (av1);
    JUCE_SNAP_TO_ZERO (av2);
    JUCE_SNAP_TO_ZERO (bv1);
    JUCE_SNAP_TO_ZERO (bv2);
    a.v1 = av1;
    a.v2 = av2;
    b.v1 = bv1;
    b.v2 = bv2;
}

// Filters the one or two channels of a group with the filters from firstFilter on.
void RT_IIR::filterGroup (Block& group, size_t firstFilter) noexcept
{
    const auto n = (int) group.getNumSamples();
    if (group.getNumChannels() == 2)
        RT_IIRChannelFilter::processPair (filters[firstFilter], group.getChannelPointer (0), filters[firstFilter + 1],
                                          group.getChannelPointer (1), n);
    else
        filters[firstFilter].processSamples (group.getChannelPointer (0), n);
}

void RT_IIR::filterInPlace (Block& block, size_t channels) noexcept
{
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
    float dry[2][sliceLength];
    float* dryChannels[] = { dry[0], dry[1] };
    const auto numSamples = block.getNumSamples();
    for (size_t c = 0; c < channels; c += 2)
    {
        const auto count = juce::jmin ((size_t) 2, channels - c);
        auto group = block.getSubsetChannelBlock (c, count);
        for (size_t start = 0; start < numSamples; start += sliceLength)
        {
            const size_t length = juce::jmin (sliceLength, numSamples - start);
            auto wet = group.getSubBlock (start, length);
            const Block drySlice (dryChannels, count, length);
            drySlice.copyFrom (wet);
            filterGroup (wet, c);
            postMix (drySlice, wet, blockAmount);
        }
    }
}

void RT_IIR::process (RTContext& context)
{
    installPending();
    const float blockAmount = amount.load (relaxed);
    if (bypassIfInactive (*this, context, blockAmount == 0.0f || filters == nullptr))
        return;

    if (bypassMark.resume())
        reset();
    auto& io = context.ioBlock;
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
    if (context.inputBlock.getNumSamples() == 0 || context.outputBlock.getNumSamples() == 0)
        return;
    const float blockAmount = amount.load (relaxed);
    if (passThroughIfInactive (*this, context, blockAmount == 0.0f || filters == nullptr))
        return;

    if (bypassMark.resume())
        reset();
    copyInputToOutput (context);
    const auto& input = context.inputBlock;
    auto& output = context.outputBlock;
    const auto channels = juce::jmin (juce::jmin (input.getNumChannels(), output.getNumChannels()), (size_t) numChannels);
    const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());
    auto filtered = output.getSubsetChannelBlock (0, channels).getSubBlock (0, samples);
    filterInPlace (filtered, channels);
    postMix (input.getSubsetChannelBlock (0, channels).getSubBlock (0, samples), filtered, blockAmount);
}

void RT_IIR::setParameter (int index, float value)
{
    switch (index)
    {
        case 0:
            if (value == frequency.load (relaxed) || ! Biquad::isFrequencySetting (value))
                return;
            frequency.store (value, relaxed);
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
    const float oldAmount = amount.load (relaxed);
    if (Biquad::isAmountSetting (newAmount))
        amount.store (newAmount, relaxed);
    if (Biquad::isFrequencySetting (newFrequency))
        frequency.store (newFrequency, relaxed);
    if (Biquad::isQSetting (newQ))
        q.store (newQ, relaxed);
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
    if (blockAmount >= 1.0f)
        return;
    output.multiplyBy (blockAmount);
    output.addProductOf (dry, 1.0f - blockAmount);
}

void RT_IIRBandBoostCut::postMix (const Block& dry, Block& output, float blockAmount) const
{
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

std::optional<juce::IIRCoefficients> RT_IIRLowPass::makeCoefficients (const Design& d) const
{
    return designWithEdges (d, Biquad::Shape::lowPass, 1.0, silence(), passThrough(),
                            [&d] { return juce::IIRCoefficients::makeLowPass (d.sampleRate, d.frequency, d.q); });
}

std::optional<juce::IIRCoefficients> RT_IIRHighPass::makeCoefficients (const Design& d) const
{
    return designWithEdges (d, Biquad::Shape::highPass, 1.0, passThrough(), silence(),
                            [&d] { return juce::IIRCoefficients::makeHighPass (d.sampleRate, d.frequency, d.q); });
}

std::optional<juce::IIRCoefficients> RT_IIRAllPass::makeCoefficients (const Design& d) const
{
    return designWithEdges (d, Biquad::Shape::allPass, 1.0, passThrough(), passThrough(),
                            [&d] { return juce::IIRCoefficients::makeAllPass (d.sampleRate, d.frequency, d.q); });
}

std::optional<juce::IIRCoefficients> RT_IIRBand::makeCoefficients (const Design& d) const
{
    if (d.amount < 0.0f)
        return designWithEdges (d, Biquad::Shape::notch, 1.0, passThrough(), passThrough(), [&d] {
            return juce::IIRCoefficients::makeNotchFilter (d.sampleRate, d.frequency, d.q);
        });
    return designWithEdges (d, Biquad::Shape::bandPass, 1.0, silence(), silence(),
                            [&d] { return juce::IIRCoefficients::makeBandPass (d.sampleRate, d.frequency, d.q); });
}

void RT_IIRBand::amountChanged (float oldAmount)
{
    if ((oldAmount < 0.0f) != (amount.load (relaxed) < 0.0f))
        updateCoefficients();
}

// A shelf whose corner lies at or below 0 Hz (high shelf) or at or above half
// the sample rate (low shelf) covers the whole band: a flat gain of 'amount'.
// A gain of 0 or less makes no shelf at all.
std::optional<juce::IIRCoefficients> RT_IIRHighShelf::makeCoefficients (const Design& d) const
{
    if (! std::isfinite (d.amount))
        return std::nullopt;
    if (d.amount <= 0.0f)
        return passThrough();
    return designWithEdges (
        d, Biquad::Shape::highShelf, d.amount, flat (d.amount), passThrough(),
        [&d] { return juce::IIRCoefficients::makeHighShelf (d.sampleRate, d.frequency, d.q, d.amount); }, 2.0f);
}

std::optional<juce::IIRCoefficients> RT_IIRLowShelf::makeCoefficients (const Design& d) const
{
    if (! std::isfinite (d.amount))
        return std::nullopt;
    if (d.amount <= 0.0f)
        return passThrough();
    return designWithEdges (
        d, Biquad::Shape::lowShelf, d.amount, passThrough(), flat (d.amount),
        [&d] { return juce::IIRCoefficients::makeLowShelf (d.sampleRate, d.frequency, d.q, d.amount); }, 2.0f);
}
