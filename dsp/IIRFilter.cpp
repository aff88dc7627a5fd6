#include "dsp/IIRFilter.h"
#include <algorithm>
#include <complex>
#include <limits>

namespace
{
    using Block = juce::dsp::AudioBlock<float>;

    // Channels of the output beyond the filtered ones, up to what both blocks
    // have, receive the input unfiltered.
    void passChannels (const Block& input, Block& output, size_t firstChannel) noexcept
    {
        const auto channels = juce::jmin (input.getNumChannels(), output.getNumChannels());
        const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());
        for (size_t c = firstChannel; c < channels; ++c)
            if (output.getChannelPointer (c) != input.getChannelPointer (c))
                std::copy (input.getChannelPointer (c), input.getChannelPointer (c) + samples, output.getChannelPointer (c));
    }

    // Values that describe no filter at all are not taken: the stage keeps,
    // and reports, the setting it plays. Any frequency but NaN has a meaning
    // (the edge rules cover 0 Hz and below, half the rate and above).
    bool isFrequencySetting (float f) noexcept { return ! std::isnan (f); }
    bool isQSetting (float qValue) noexcept { return qValue > 0.0f && std::isfinite (qValue); }
    bool isAmountSetting (float a) noexcept { return std::isfinite (a); }
}

namespace Biquad
{
    namespace
    {
        using Complex = std::complex<double>;

        // The bilinear transform of (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0),
        // s normalised to the corner and prewarped: s = k (1 - 1/z) / (1 + 1/z)
        // with k = 1 / tan (pi f / fs).
        Coefficients bilinear (double n2, double n1, double n0, double d2, double d1, double d0, double sampleRate,
                               double frequency) noexcept
        {
            const double k = 1.0 / std::tan (juce::MathConstants<double>::pi * frequency / sampleRate), kk = k * k;
            const double a0 = d2 * kk + d1 * k + d0;
            return { (n2 * kk + n1 * k + n0) / a0, 2.0 * (n0 - n2 * kk) / a0, (n2 * kk - n1 * k + n0) / a0,
                     2.0 * (d0 - d2 * kk) / a0, (d2 * kk - d1 * k + d0) / a0 };
        }

        // Numerator and denominator of a biquad at 'z1' = 1/z.
        struct Response
        {
            Complex numerator, denominator;

            Response (double b0, double b1, double b2, double a1, double a2, Complex z1) noexcept
                : numerator (b0 + (b1 + b2 * z1) * z1), denominator (1.0 + (a1 + a2 * z1) * z1)
            {
            }

            Complex value() const noexcept { return numerator / denominator; }
            double gain() const noexcept { return std::abs (numerator) / std::abs (denominator); }
        };

        // A complex pair of roots of 1 + c1/z + c2/z^2 (the poles of a1, a2,
        // or the zeros of a numerator divided by b0): where on the unit circle
        // they lie, as a fraction of the sample rate, and their radius.
        struct Pair
        {
            double frequency, radius;
        };

        std::optional<Pair> complexPair (double c1, double c2) noexcept
        {
            if (! (c2 > 0.0) || c1 * c1 >= 4.0 * c2 || ! std::isfinite (c1) || ! std::isfinite (c2))
                return std::nullopt;
            const double radius = std::sqrt (c2);
            return Pair { std::acos (juce::jlimit (-1.0, 1.0, -c1 / (2.0 * radius))) / juce::MathConstants<double>::twoPi,
                          radius };
        }

        std::optional<Pair> zeroPair (double b0, double b1, double b2) noexcept
        {
            return b0 != 0.0 ? complexPair (b1 / b0, b2 / b0) : std::nullopt;
        }

        // |b0 + b1/z + b2/z^2|^2 on the unit circle as a quadratic in
        // u = 1 - cos w (0 at 0 Hz, 2 at half the rate): c0 + c1 u + c2 u^2.
        // Written about u = 0 so that corners near 0 Hz keep their precision.
        struct Squared
        {
            double c0, c1, c2;
        };

        Squared squaredOverU (double b0, double b1, double b2) noexcept
        {
            const double sum = b0 + b1 + b2;
            return { sum * sum, -(2.0 * b1 * (b0 + b2) + 8.0 * b0 * b2), 4.0 * b0 * b2 };
        }

        // The frequencies (fractions of the sample rate) where a design's
        // gain is exactly 'level': at most two, written to 'out'.
        int frequenciesAtLevel (const Coefficients& d, double level, double* out) noexcept
        {
            const auto n = squaredOverU (d.b0, d.b1, d.b2), m = squaredOverU (1.0, d.a1, d.a2);
            const double l2 = level * level;
            const double a = n.c2 - l2 * m.c2, b = n.c1 - l2 * m.c1, c = n.c0 - l2 * m.c0;
            double roots[2];
            int count = 0;
            if (a == 0.0)
            {
                if (b != 0.0)
                    roots[count++] = -c / b;
            }
            else
            {
                const double discriminant = b * b - 4.0 * a * c;
                if (discriminant >= 0.0)
                {
                    // The form that loses no precision to cancellation.
                    const double q = -0.5 * (b + std::copysign (std::sqrt (discriminant), b));
                    roots[count++] = q / a;
                    if (q != 0.0)
                        roots[count++] = c / q;
                }
            }
            int found = 0;
            for (int i = 0; i < count; ++i)
                if (roots[i] > 0.0 && roots[i] <= 2.0)
                    out[found++] = std::asin (std::sqrt (roots[i] / 2.0)) / juce::MathConstants<double>::pi;
            return found;
        }

        constexpr double oneDb = 1.1220184543019633;  // 10^(1/20)

        bool withinOneDb (double played, double designed) noexcept
        {
            return played <= designed * oneDb && played * oneDb >= designed;
        }

        // The level from which a design counts as passing the signal: half of
        // 1, or of a shelf's own level where the shelf cuts (the flat gains at
        // 0 Hz and half the rate that are not nulls).
        double passLevel (const Coefficients& d) noexcept
        {
            double level = 1.0;
            for (const double edge : { std::abs (d.b0 + d.b1 + d.b2) / std::abs (1.0 + d.a1 + d.a2),
                                       std::abs (d.b0 - d.b1 + d.b2) / std::abs (1.0 - d.a1 + d.a2) })
                if (edge >= 1.0e-3)
                    level = std::min (level, edge);
            return 0.5 * level;
        }
    }

    Coefficients lowPass (double fs, double f, double q) noexcept { return bilinear (0.0, 0.0, 1.0, 1.0, 1.0 / q, 1.0, fs, f); }
    Coefficients highPass (double fs, double f, double q) noexcept { return bilinear (1.0, 0.0, 0.0, 1.0, 1.0 / q, 1.0, fs, f); }
    Coefficients bandPass (double fs, double f, double q) noexcept { return bilinear (0.0, 1.0 / q, 0.0, 1.0, 1.0 / q, 1.0, fs, f); }
    Coefficients notch (double fs, double f, double q) noexcept { return bilinear (1.0, 0.0, 1.0, 1.0, 1.0 / q, 1.0, fs, f); }
    Coefficients allPass (double fs, double f, double q) noexcept { return bilinear (1.0, -1.0 / q, 1.0, 1.0, 1.0 / q, 1.0, fs, f); }

    // The cookbook shelves: A = sqrt (gain), the shelf's gain reached at 0 Hz
    // (low shelf) or at half the rate (high shelf), sqrt (gain) at the corner.
    Coefficients lowShelf (double fs, double f, double q, double gain) noexcept
    {
        const double a = std::sqrt (gain), slope = std::sqrt (a) / q;
        return bilinear (a, a * slope, a * a, a, slope, 1.0, fs, f);
    }

    Coefficients highShelf (double fs, double f, double q, double gain) noexcept
    {
        const double a = std::sqrt (gain), slope = std::sqrt (a) / q;
        return bilinear (a * a, a * slope, a, 1.0, slope, a, fs, f);
    }

    bool isStable (const float* k) noexcept
    {
        for (int i = 0; i < 5; ++i)
            if (! std::isfinite (k[i]))
                return false;
        // Both poles strictly inside the unit circle. 1 + a1 + a2 and
        // 1 - a1 + a2 are the squared distances of a pole pair from z = 1
        // and z = -1 (and hold exactly in double precision).
        const double a1 = k[3], a2 = k[4];
        return std::abs (a2) < 1.0 && 1.0 + a1 + a2 > 0.0 && 1.0 - a1 + a2 > 0.0;
    }

    bool plays (const float* k, const Coefficients& design, double frequency, double sampleRate) noexcept
    {
        if (! isStable (k))
            return false;
        const double b0 = k[0], b1 = k[1], b2 = k[2], a1 = k[3], a2 = k[4];

        // Probes, as fractions of the sample rate: the corner, 0 Hz, two
        // octaves either side of the corner, half the rate; where the poles
        // and the zeros of either set lie; and the edges of the design's
        // resonance (its pole frequency, half its bandwidth either side),
        // where a resonance or a null in the wrong place shows most.
        const double corner = frequency / sampleRate;
        std::array<double, 15> probes {};
        size_t count = 0;
        const auto add = [&probes, &count] (double f) {
            if (f >= 0.0 && f <= 0.5)
                probes[count++] = f;
        };
        for (const double f : { corner, 0.0, corner * 0.25, corner * 0.5, corner * 2.0, corner * 4.0, 0.5 })
            add (f);
        const auto designedPoles = complexPair (design.a1, design.a2);
        for (const auto pair : { complexPair (a1, a2), designedPoles, zeroPair (b0, b1, b2),
                                 zeroPair (design.b0, design.b1, design.b2) })
            if (pair.has_value())
                add (pair->frequency);
        if (designedPoles.has_value())
        {
            const double halfBandwidth = (1.0 - designedPoles->radius) / juce::MathConstants<double>::twoPi;
            add (designedPoles->frequency - halfBandwidth);
            add (designedPoles->frequency + halfBandwidth);
        }

        // And the edges of where the design passes the signal, where a
        // corner a little off shows most.
        const double passing = passLevel (design);
        const size_t firstEdge = count;
        count += (size_t) frequenciesAtLevel (design, passing, probes.data() + count);
        double designPeak = 0.0, playedPeak = 0.0;
        for (size_t i = 0; i < count; ++i)
        {
            const Complex z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * probes[i]);
            const Response played (b0, b1, b2, a1, a2, z1);
            const Response designed (design.b0, design.b1, design.b2, design.a1, design.a2, z1);
            const double playedGain = played.gain(), designedGain = designed.gain();
            designPeak = std::max (designPeak, designedGain);
            playedPeak = std::max (playedPeak, playedGain);
            // At the corner (probe 0) the poles lie where the design put them
            // and the response is the design's unless the design has a null
            // there. Wherever the design passes the signal, the response is
            // the design's, and so is the phase within 45 degrees (an all-pass
            // shows its corner in nothing else).
            const bool atCorner = i == 0, passes = designedGain >= passing || i >= firstEdge;
            if (atCorner && ! withinOneDb (std::abs (played.denominator), std::abs (designed.denominator)))
                return false;
            if ((passes || (atCorner && designedGain >= 1.0e-3)) && ! withinOneDb (playedGain, designedGain))
                return false;
            if (passes && std::abs (std::arg (played.value() / designed.value())) > juce::MathConstants<double>::pi / 4.0)
                return false;
        }
        // No gain the design lacks.
        return playedPeak <= designPeak * oneDb;
    }

    bool plays (const juce::IIRCoefficients& c, const Coefficients& design, double frequency, double sampleRate) noexcept
    {
        return plays (c.coefficients, design, frequency, sampleRate);
    }

    bool directFormHolds (float a1, float a2) noexcept
    {
        // |A|^2 on the unit circle is a quadratic in u = 1 - cos w; its
        // smallest value lies at 0 Hz or half the rate (distances from z = 1
        // and z = -1, exact here) or at the vertex, where |A| is worked out
        // directly.
        const double p1 = a1, p2 = a2;
        double smallest = std::min (std::abs (1.0 + p1 + p2), std::abs (1.0 - p1 + p2));
        const auto squared = squaredOverU (1.0, p1, p2);
        if (squared.c2 > 0.0)
        {
            const double u = -squared.c1 / (2.0 * squared.c2);
            if (u > 0.0 && u < 2.0)
            {
                const Response atVertex (1.0, 0.0, 0.0, p1, p2, std::polar (1.0, -std::acos (1.0 - u)));
                smallest = std::min (smallest, std::abs (atVertex.denominator));
            }
        }
        return smallest >= (double) std::numeric_limits<float>::epsilon();
    }
}

//==============================================================================
RT_IIR::RT_IIR (float f, float qValue, float amountValue) : frequency (f), q (qValue), amount (amountValue) {}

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
    if (! Biquad::isStable (made->coefficients))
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

    auto& io = context.ioBlock;
    const auto channels = juce::jmin (io.getNumChannels(), (size_t) numChannels);
    if (needsDryCopy (blockAmount))
        filterWithDryCopy (io, channels, blockAmount);
    else
        filterInPlace (io, channels);
}

void RT_IIR::process (RTContextNonReplacing& context)
{
    installPending();
    if (context.inputBlock.getNumSamples() == 0 || context.outputBlock.getNumSamples() == 0)
        return;
    const float blockAmount = amount.load (relaxed);
    if (passThroughIfInactive (*this, context, blockAmount == 0.0f || filters == nullptr))
        return;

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
            if (value == frequency.load (relaxed) || ! isFrequencySetting (value))
                return;
            frequency.store (value, relaxed);
            if (value <= 0.0f)
                setBypassed (true);
            else
                updateCoefficients();
            break;
        case 1:
            if (value != q.load (relaxed) && isQSetting (value))
            {
                q.store (value, relaxed);
                updateCoefficients();
            }
            break;
        case 2:
            if (isAmountSetting (value))
                amountChanged (amount.exchange (value, relaxed));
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
    if (isAmountSetting (newAmount))
        amount.store (newAmount, relaxed);
    if (isFrequencySetting (newFrequency))
        frequency.store (newFrequency, relaxed);
    if (isQSetting (newQ))
        q.store (newQ, relaxed);
    if (frequency.load (relaxed) <= 0.0f)
    {
        setBypassed (true);
        return;
    }
    updateCoefficients();
    amountChanged (oldAmount);
}

void RT_IIR::set (float newFrequency, float newQ) { set (newFrequency, newQ, amount.load (relaxed)); }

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
    return designWithEdges (
        d, silence(), passThrough(), [&d] { return juce::IIRCoefficients::makeLowPass (d.sampleRate, d.frequency, d.q); },
        [&d] { return Biquad::lowPass (d.sampleRate, d.frequency, d.q); });
}

std::optional<juce::IIRCoefficients> RT_IIRHighPass::makeCoefficients (const Design& d) const
{
    return designWithEdges (
        d, passThrough(), silence(), [&d] { return juce::IIRCoefficients::makeHighPass (d.sampleRate, d.frequency, d.q); },
        [&d] { return Biquad::highPass (d.sampleRate, d.frequency, d.q); });
}

std::optional<juce::IIRCoefficients> RT_IIRAllPass::makeCoefficients (const Design& d) const
{
    return designWithEdges (
        d, passThrough(), passThrough(), [&d] { return juce::IIRCoefficients::makeAllPass (d.sampleRate, d.frequency, d.q); },
        [&d] { return Biquad::allPass (d.sampleRate, d.frequency, d.q); });
}

std::optional<juce::IIRCoefficients> RT_IIRBand::makeCoefficients (const Design& d) const
{
    if (d.amount < 0.0f)
        return designWithEdges (
            d, passThrough(), passThrough(),
            [&d] { return juce::IIRCoefficients::makeNotchFilter (d.sampleRate, d.frequency, d.q); },
            [&d] { return Biquad::notch (d.sampleRate, d.frequency, d.q); });
    return designWithEdges (
        d, silence(), silence(), [&d] { return juce::IIRCoefficients::makeBandPass (d.sampleRate, d.frequency, d.q); },
        [&d] { return Biquad::bandPass (d.sampleRate, d.frequency, d.q); });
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
        d, flat (d.amount), passThrough(),
        [&d] { return juce::IIRCoefficients::makeHighShelf (d.sampleRate, d.frequency, d.q, d.amount); },
        [&d] { return Biquad::highShelf (d.sampleRate, d.frequency, d.q, d.amount); });
}

std::optional<juce::IIRCoefficients> RT_IIRLowShelf::makeCoefficients (const Design& d) const
{
    if (! std::isfinite (d.amount))
        return std::nullopt;
    if (d.amount <= 0.0f)
        return passThrough();
    return designWithEdges (
        d, passThrough(), flat (d.amount),
        [&d] { return juce::IIRCoefficients::makeLowShelf (d.sampleRate, d.frequency, d.q, d.amount); },
        [&d] { return Biquad::lowShelf (d.sampleRate, d.frequency, d.q, d.amount); });
}

//==============================================================================
RTRBJ::RTRBJ (int type, float frequencyHz, float qValue) : filterType (type), frequency (frequencyHz), q (qValue) {}

void RTRBJ::prepare (const juce::dsp::ProcessSpec& spec)
{
    if ((int) spec.numChannels != numChannels)
    {
        numChannels = (int) spec.numChannels;
        channelStates.assign ((size_t) numChannels, {});
    }
    pending.take();
    updateCoefficients();
}

void RTRBJ::reset()
{
    for (auto& state : channelStates)
        state.fill (0.0f);
}

void RTRBJ::process (RTContext& context) { processBlock (context.inputBlock, context.ioBlock); }

void RTRBJ::process (RTContextNonReplacing& context) { processBlock (context.inputBlock, context.outputBlock); }

namespace
{
    // One direct-form-II step: w = x - a1 w1 - a2 w2 (plus the offset that keeps
    // the state out of the denormal range), y = b0 w + b1 w1 + b2 w2. The older
    // delay is taken first so only one multiply and one subtraction wait for
    // the previous sample.
    struct Section
    {
        float b0, b1, b2, a1, a2;

        float step (float x, float offset, float& w1, float& w2) const noexcept
        {
            const float w = (x + offset - a2 * w2) - a1 * w1;
            const float y = b0 * w + b1 * w1 + b2 * w2;
            w2 = w1;
            w1 = w;
            return y;
        }
    };
}

void RTRBJ::processBlock (const Block& input, Block& output) noexcept
{
    if (pending.take())
        updateCoefficients();

    const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());
    if (samples == 0)
        return;
    const auto channels = juce::jmin (juce::jmin (input.getNumChannels(), output.getNumChannels()), channelStates.size());
    const Section section { b0, b1, b2, a1, a2 };
    const float offset = denormalOffset;

    // Channels go in pairs: two independent recursions keep the processor busy
    // where one would wait on its own previous sample.
    size_t c = 0;
    for (; c + 1 < channels; c += 2)
    {
        const float* x0 = input.getChannelPointer (c);
        const float* x1 = input.getChannelPointer (c + 1);
        float* y0 = output.getChannelPointer (c);
        float* y1 = output.getChannelPointer (c + 1);
        auto& s0 = channelStates[c];
        auto& s1 = channelStates[c + 1];
        float w01 = s0[0], w02 = s0[1], w11 = s1[0], w12 = s1[1];
        float sign = offset;
        for (size_t i = 0; i < samples; ++i)
        {
            const float in0 = x0[i], in1 = x1[i];
            y0[i] = section.step (in0, sign, w01, w02);
            y1[i] = section.step (in1, sign, w11, w12);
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
        auto& s = channelStates[c];
        float w1 = s[0], w2 = s[1];
        float sign = offset;
        for (size_t i = 0; i < samples; ++i)
        {
            y[i] = section.step (x[i], sign, w1, w2);
            sign = -sign;
        }
        s[0] = w1;
        s[1] = w2;
    }
    // The offset's sign runs on from block to block.
    if (samples % 2 != 0)
        denormalOffset = -offset;
    passChannels (input, output, channels);
}

void RTRBJ::setType (int type)
{
    filterType.store (type, relaxed);
    pending.mark();
}

void RTRBJ::setFrequency (float frequencyHz)
{
    if (! isFrequencySetting (frequencyHz))
        return;
    frequency.store (frequencyHz, relaxed);
    pending.mark();
}

void RTRBJ::setQ (float qValue)
{
    if (! isQSetting (qValue))
        return;
    q.store (qValue, relaxed);
    pending.mark();
}

void RTRBJ::setGainDb (float gainDb)
{
    const auto linear = (float) std::pow (10.0, (double) gainDb / 20.0);
    if (! isAmountSetting (gainDb) || ! isAmountSetting (linear))
        return;
    gain.store (linear, relaxed);
    pending.mark();
}

void RTRBJ::set (float frequencyHz, float qValue, float gainDb)
{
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
    mode = newMode;
    b0 = newMode == PassThrough ? 1.0f : 0.0f;
    b1 = b2 = a1 = a2 = 0.0f;
}

void RTRBJ::updateCoefficients() noexcept
{
    const double rate = sampleRate;
    if (! (rate > 0.0))
        return;
    const int type = filterType.load (relaxed);
    const float f = frequency.load (relaxed);
    const float qValue = q.load (relaxed);
    const int atNyquist = type == HighPass ? Silence : PassThrough;
    const int atZero = type == LowPass ? Silence : PassThrough;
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
    if (! isFrequencySetting (f) || ! isQSetting (qValue))
        return;
    const auto w = (double) (float) (2.0 * juce::MathConstants<double>::pi * (double) f / rate);
    if (computeCoefficients (type, w, qValue, gain.load (relaxed)))
        mode = Filter;
    else
        // Coefficients that would not play the design: the rule of the nearer edge.
        setFlat (Biquad::isNearerZero (f, rate) ? atZero : atNyquist);
}

double RTRBJ::computeAlpha (int type, double w, double qValue, double gainValue) noexcept
{
    switch (type)
    {
        case 1: case 2: case 6:
            return std::sin (w) / (2.0 * qValue);
        case 3: case 4: case 5: case 7:  // q as a bandwidth in octaves
            return std::sin (w) * std::sinh (0.3465736 * qValue * w / std::sin (w));
        default:  // q as a shelf slope
            return std::sin (w) / 2.0 * std::sqrt ((gainValue + 1.0 / gainValue) * (1.0 / qValue - 1.0) + 2.0);
    }
}

bool RTRBJ::computeCoefficients (int type, double w, float qValue, float gainValue) noexcept
{
    Biquad::Coefficients exact { 0.0, 0.0, 0.0, 0.0, 0.0 };
    if (designVariant.load (relaxed) == 0 && (type == LowPass || type == HighPass))
    {
        const double cosW = std::cos (w);
        const double alpha = computeAlpha (type, w, qValue, gainValue);
        const double norm = 1.0 + alpha;
        const double side = type == LowPass ? 1.0 - cosW : 1.0 + cosW;
        exact.b0 = exact.b2 = side / 2.0 / norm;
        exact.b1 = (type == LowPass ? side : -side) / norm;
        exact.a1 = -2.0 * cosW / norm;
        exact.a2 = (1.0 - alpha) / norm;
    }
    const float k[] = { (float) exact.b0, (float) exact.b1, (float) exact.b2, (float) exact.a1, (float) exact.a2 };
    // The direct form runs its state in single precision too.
    if (! Biquad::plays (k, exact, w / juce::MathConstants<double>::twoPi, 1.0) || ! Biquad::directFormHolds (k[3], k[4]))
        return false;
    b0 = k[0];
    b1 = k[1];
    b2 = k[2];
    a1 = k[3];
    a2 = k[4];
    return true;
}
