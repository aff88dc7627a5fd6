/*
 * Runs audio through a cascade of two-pole sections, with one set of section memory per channel.
 * The constructor sizes the coefficient array for the largest order, and setNumChannels must run
 * before processing gives each channel memory of that size. A block is split into channels the
 * memory covers, which go through the kernel in pairs, and extra channels, which are copied. Until
 * a design is published the filtered channels pass unchanged. The immediate variant designs on the
 * calling thread into layouts it builds for each call, then filters without ramping and bounds the
 * memory after every block.
 */
#include "dsp/ButterworthCascade.h"
#include <algorithm>
#include <cmath>
#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

namespace Filter::Butter
{
namespace
{
    // Each section holds two poles, and an odd count rounds up. If a type has one pole per order,
    // order 5 gives 5 poles and (5 + 1) / 2 = 3 sections. An order below 1 counts as 1.
    int capacityFor (int type, int order) noexcept
    {
        const int poles = std::max (order, 1) * FilterType::polesPerOrder (type);
        return (poles + 1) / 2;
    }
}

// Every size comes from the order clamped to at least 1, so any later design up to maxOrder fits
// without allocating.
ButterCascade::ButterCascade (int type, int orderIn)
    : filterType (type),
      maxOrder (std::max (orderIn, 1)),
      maxPoles (std::max (orderIn, 1) * FilterType::polesPerOrder (type)),
      sectionCapacity (capacityFor (type, orderIn)),
      sections (new BiquadSection[(size_t) capacityFor (type, orderIn)])
{
    setSimdLevel (bestSimdLevel());
}

// A same count with memory already present returns at once and keeps the filter memory. Any other
// count allocates, so it is not for the audio thread. Zero channels still allocate one entry,
// which leaves channelStates non-null. Each channel gets sectionCapacity zeroed states, not
// numSections, so designs of any lower order fit too.
void ButterCascade::setNumChannels (int count)
{
    count = std::max (count, 0);
    if (count == numChannels && channelStates != nullptr)
        return;
    std::unique_ptr<ChannelState[]> fresh (new ChannelState[(size_t) std::max (count, 1)]);
    for (int c = 0; c < count; ++c)
    {
        fresh[c].sectionCount = sectionCapacity;
        fresh[c].states.reset (new SectionState[(size_t) sectionCapacity]());
    }
    channelStates = std::move (fresh);
    numChannels = count;
}

// Before setNumChannels there is no memory to clear.
void ButterCascade::clearState() noexcept
{
    if (channelStates == nullptr)
        return;
    for (int c = 0; c < numChannels; ++c)
        std::fill (channelStates[c].states.get(), channelStates[c].states.get() + channelStates[c].sectionCount,
                   SectionState {});
}

// Without a sample rate the response is unity. Otherwise hz is normalised, so 1000 Hz at 48000 Hz
// becomes 0.0208.
Complex ButterCascade::responseAt (double hz) const noexcept
{
    if (sampleRate <= 0.0)
        return { 1.0, 0.0 };
    return cascadeResponse (sections.get(), numSections, hz / sampleRate);
}

// A NaN fails the comparison and gives 1. Values truncate, so 4.7 gives 4, and anything at or
// above maxOrder gives maxOrder.
int ButterCascade::clampOrder (double wanted) const noexcept
{
    if (! (wanted >= 1.0))
        return 1;
    if (wanted >= (double) maxOrder)
        return maxOrder;
    return (int) wanted;
}

// numSections is written before the release store, so a thread that sees designed through
// isDesigned's acquire load also sees the count. A design of zero sections leaves the flag as it
// was.
void ButterCascade::publishDesign (int sectionsInUse) noexcept
{
    numSections = sectionsInUse;
    if (sectionsInUse > 0)
        designed.store (true, std::memory_order_release);
}

// With 4 input channels, 3 output channels and memory for 2, common is 3, channels is 2, and
// channel 2 is copied.
size_t ButterCascade::prepareBlocks (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                     size_t& channels) noexcept
{
    const auto samples = std::min (input.getNumSamples(), output.getNumSamples());
    const auto common = std::min (input.getNumChannels(), output.getNumChannels());
    channels = std::min (common, (size_t) std::max (numChannels, 0));

    // Channels the filter has no memory for pass unfiltered.
    for (size_t c = channels; c < common; ++c)
    {
        const auto* in = input.getChannelPointer (c);
        auto* out = output.getChannelPointer (c);
        // In-place blocks share pointers and need no copy.
        if (in != out)
            std::copy (in, in + samples, out);
    }
    return samples;
}

bool ButterCascade::passIfUndesigned (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                      size_t channels, size_t samples) const noexcept
{
    if (isDesigned())
        return false;
    for (size_t c = 0; c < channels; ++c)
        if (input.getChannelPointer (c) != output.getChannelPointer (c))
            std::copy (input.getChannelPointer (c), input.getChannelPointer (c) + samples, output.getChannelPointer (c));
    return true;
}

void ButterCascade::runSamples (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                size_t count, bool ramp) noexcept
{
    if (! ramp)
    {
        runChannels (input, output, 0, count, { sections.get(), numSections, nullptr, 0 });
        return;
    }

    // While ramping, a step comes before samples 0, 8, 16, ... of the block.
    // The steps of a stretch are taken first, each one's coefficients kept,
    // and the stretch then runs through the cascade in one go, every sample
    // with the coefficients of its step.
    constexpr size_t interval = (size_t) rampInterval;
    const size_t stride = (size_t) sectionCapacity;
    for (size_t done = 0; done < count;)
    {
        // With room for step sets a stretch is up to 256 samples, otherwise 8. Steps round up, so
        // 20 samples take 3 steps, before samples 0, 8 and 16. Without rampSets the loop breaks
        // after one step, which matches an n of at most 8.
        const size_t n = std::min (count - done, rampSets != nullptr ? rampStretch : interval);
        const size_t steps = (n + interval - 1) / interval;
        bool sameLength = true;
        int length = 0;
        for (size_t q = 0; q < steps; ++q)
        {
            rampStep();
            if (rampSets == nullptr)
                break;
            // Slots are sectionCapacity apart, so a step of any order fits in its slot.
            std::copy (sections.get(), sections.get() + numSections, rampSets.get() + q * stride);
            // Remembers whether every step of the stretch had the same section count. Only then
            // can the whole stretch run in one kernel call.
            sameLength = sameLength && (q == 0 || numSections == length);
            length = numSections;
        }

        // In the step-by-step path the last step may be short: 20 samples run as 8, 8 and 4.
        if (rampSets == nullptr)
            runChannels (input, output, done, n, { sections.get(), numSections, nullptr, 0 });
        else if (sameLength)
            runChannels (input, output, done, n, { rampSets.get(), length, rampSets.get(), stride });
        else
            // The order changed within the stretch: one step at a time.
            for (size_t q = 0; q < steps; ++q)
                runChannels (input, output, done + q * interval, std::min (interval, n - q * interval),
                             { rampSets.get() + q * stride, numSections, nullptr, 0 });
        done += n;
    }
}

void ButterCascade::setSimdLevel (SimdLevel level) noexcept
{
    // The kernel pointer is read by runChannels on every block.
    kernel = &cascadeKernelFor (level);
}

void ButterCascade::runChannels (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                 size_t start, size_t count, const CascadeCoefficients& coefficients) noexcept
{
    const size_t channels = std::min ({ input.getNumChannels(), output.getNumChannels(), (size_t) std::max (numChannels, 0) });
    // Two channels at once. A lone channel is run as a pair with itself: it
    // hears exactly what it would beside another.
    for (size_t c = 0; c < channels; c += 2)
    {
        // With 3 channels the pairs are (0, 1) and (2, 2).
        const size_t d = c + 1 < channels ? c + 1 : c;
        kernel->runPair (coefficients, channelStates[c].states.get(), channelStates[d].states.get(),
                         input.getChannelPointer (c) + start, input.getChannelPointer (d) + start,
                         output.getChannelPointer (c) + start, output.getChannelPointer (d) + start, count);
    }
}

namespace
{
    // True when every value lies within the bound (a NaN does not).
    bool allWithinBound (const SectionState* st, int count) noexcept
    {
        // Reads the states as one flat run of doubles, four per section starting at x2, which the
        // static_assert pins. Under SSE2, andnot with -0.0 clears the sign bit to take the
        // magnitude, and cmple is false for NaN. A movemask of 3 means both lanes passed every
        // time. Since n is even, the scalar loop does work only without SSE2.
        const double* v = &st[0].x2;
        const int n = 4 * count;
        int i = 0;
       #if defined (__SSE2__) || defined (_M_X64)
        static_assert (sizeof (SectionState) == 4 * sizeof (double), "section memory is four packed values");
        const __m128d sign = _mm_set1_pd (-0.0), bound = _mm_set1_pd (stateBound);
        __m128d ok = _mm_castsi128_pd (_mm_set1_epi32 (-1));
        for (; i + 1 < n; i += 2)
            ok = _mm_and_pd (ok, _mm_cmple_pd (_mm_andnot_pd (sign, _mm_loadu_pd (v + i)), bound));
        if (_mm_movemask_pd (ok) != 3)
            return false;
       #endif
        for (; i < n; ++i)
            if (! (std::abs (v[i]) <= stateBound))
                return false;
        return true;
    }
}

// NaN and infinities become 0. Finite values are clamped, so 2e6 becomes 1e6 and -3e6 becomes
// -1e6.
void ButterCascade::sanitiseStates() noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* st = channelStates[c].states.get();
        // Almost always nothing to do: one pass tells.
        if (allWithinBound (st, channelStates[c].sectionCount))
            continue;
        for (int k = 0; k < channelStates[c].sectionCount; ++k)
        {
            for (double* v : { &st[k].x2, &st[k].y2, &st[k].x1, &st[k].y1 })
            {
                if (! std::isfinite (*v))
                    *v = 0.0;
                else if (*v > stateBound)
                    *v = stateBound;
                else if (*v < -stateBound)
                    *v = -stateBound;
            }
        }
    }
}

//==============================================================================
void ButterCascade::assignSettings (double newSampleRate, double newOrder, double newFrequency, double newWidth,
                                    double newGain) noexcept
{
    sampleRate = newSampleRate;
    order = newOrder;
    frequency = newFrequency;
    width = newWidth;
    gain = newGain;
}

void ButterCascade::designSettings (AnalogLayout& analogLayout, PoleZeroLayout& digitalLayout) noexcept
{
    if (! (sampleRate > 0.0))
        return;
    // The order is written back as the clamped integer, so 40.0 with a maxOrder of 8 is kept as 8.
    const int n = clampOrder (order);
    order = n;
    publishDesign (designCascade (filterType, n, sampleRate, frequency, designWidth (width), gain, analogLayout,
                                  digitalLayout, sections.get(), sectionCapacity));
}

//==============================================================================
void Butter_Filter<0>::setParameters (float sr, int newOrder, float freq, float w, float g)
{
    assignSettings (sr, newOrder, freq, w, g);
    design();
}

void Butter_Filter<0>::design()
{
    // Without a sample rate nothing is built and any earlier design stays in use.
    if (! (sampleRate > 0.0))
        return;
    // Layouts of the order in use, made here: this variant designs off the audio thread.
    AnalogLayout analogLayout (clampOrder (order), filterType);
    // Both layouts are allocated on each call, sized for the clamped order.
    PoleZeroLayout digitalLayout (clampOrder (order));
    designSettings (analogLayout, digitalLayout);
}

void Butter_Filter<0>::process (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept
{
    size_t channels = 0;
    const auto samples = prepareBlocks (input, output, channels);
    if (passIfUndesigned (input, output, channels, samples))
        return;
    // Filters without ramping, then bounds the memory so a runaway value does not carry into the
    // next block.
    runSamples (input, output, samples, false);
    sanitiseStates();
}
}
