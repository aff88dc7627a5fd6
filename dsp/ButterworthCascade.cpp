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
    int capacityFor (int type, int order) noexcept
    {
        const int poles = std::max (order, 1) * FilterType::polesPerOrder (type);
        return (poles + 1) / 2;
    }
}

ButterCascade::ButterCascade (int type, int orderIn)
    : filterType (type),
      maxOrder (std::max (orderIn, 1)),
      maxPoles (std::max (orderIn, 1) * FilterType::polesPerOrder (type)),
      sectionCapacity (capacityFor (type, orderIn)),
      sections (new BiquadSection[(size_t) capacityFor (type, orderIn)])
{
}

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

void ButterCascade::clearState() noexcept
{
    if (channelStates == nullptr)
        return;
    for (int c = 0; c < numChannels; ++c)
        std::fill (channelStates[c].states.get(), channelStates[c].states.get() + channelStates[c].sectionCount,
                   SectionState {});
}

Complex ButterCascade::responseAt (double hz) const noexcept
{
    if (sampleRate <= 0.0)
        return { 1.0, 0.0 };
    return cascadeResponse (sections.get(), numSections, hz / sampleRate);
}

int ButterCascade::clampOrder (double wanted) const noexcept
{
    if (! (wanted >= 1.0))
        return 1;
    if (wanted >= (double) maxOrder)
        return maxOrder;
    return (int) wanted;
}

void ButterCascade::publishDesign (int sectionsInUse) noexcept
{
    numSections = sectionsInUse;
    if (sectionsInUse > 0)
        designed.store (true, std::memory_order_release);
}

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
        if (in != out)
            std::copy (in, in + samples, out);
    }
    return samples;
}

void ButterCascade::runSamples (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                size_t count, bool ramp) noexcept
{
    constexpr size_t interval = (size_t) rampInterval;
    const size_t channels = std::min ({ input.getNumChannels(), output.getNumChannels(), (size_t) std::max (numChannels, 0) });

    if (! ramp)
    {
        runChannels (input, output, 0, count, 0);
    }
    else if (channels == 0)
    {
        for (size_t i = 0; i < count; i += interval)
            rampStep();
    }
    else if (channels <= 2)
    {
        // One channel or one pair: the ramp steps happen inside the sample loop.
        runChannels (input, output, 0, count, interval);
    }
    else
    {
        for (size_t i = 0; i < count; i += interval)
        {
            rampStep();
            runChannels (input, output, i, std::min (interval, count - i), 0);
        }
    }
}

void ButterCascade::runChannels (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                 size_t start, size_t count, size_t stepEvery) noexcept
{
    const size_t channels = std::min ({ input.getNumChannels(), output.getNumChannels(), (size_t) std::max (numChannels, 0) });
    size_t c = 0;

   #if defined (__SSE2__) || defined (_M_X64)
    // Two channels at once, one per lane, with exactly the arithmetic of the
    // single-channel loop below (so the result does not depend on the pairing).
    constexpr int maxPairedSections = 64;
    struct PairState { __m128d x2, y2, x1, y1; };
    const int capacity = sectionCapacity;
    if (capacity <= maxPairedSections)
    {
        for (; c + 1 < channels; c += 2)
        {
            PairState ps[maxPairedSections];
            SectionState* s0 = channelStates[c].states.get();
            SectionState* s1 = channelStates[c + 1].states.get();
            for (int k = 0; k < capacity; ++k)
                ps[k] = { _mm_set_pd (s1[k].x2, s0[k].x2), _mm_set_pd (s1[k].y2, s0[k].y2),
                          _mm_set_pd (s1[k].x1, s0[k].x1), _mm_set_pd (s1[k].y1, s0[k].y1) };

            const float* in0 = input.getChannelPointer (c) + start;
            const float* in1 = input.getChannelPointer (c + 1) + start;
            float* out0 = output.getChannelPointer (c) + start;
            float* out1 = output.getChannelPointer (c + 1) + start;
            int ns = numSections;
            const BiquadSection* sec = sections.get();

            for (size_t i = 0; i < count; ++i)
            {
                if (stepEvery != 0 && i % stepEvery == 0)
                {
                    rampStep();
                    ns = numSections;
                }
                __m128d x = _mm_set_pd ((double) in1[i], (double) in0[i]);
                for (int k = 0; k < ns; ++k)
                {
                    const auto& q = sec[k];
                    auto& st = ps[k];
                    __m128d y = _mm_mul_pd (_mm_set1_pd (q.b0), x);
                    y = _mm_add_pd (y, _mm_mul_pd (_mm_set1_pd (q.b1), st.x1));
                    y = _mm_add_pd (y, _mm_mul_pd (_mm_set1_pd (q.b2), st.x2));
                    y = _mm_sub_pd (y, _mm_mul_pd (_mm_set1_pd (q.a1), st.y1));
                    y = _mm_sub_pd (y, _mm_mul_pd (_mm_set1_pd (q.a2), st.y2));
                    st.x2 = st.x1;
                    st.y2 = st.y1;
                    st.x1 = x;
                    st.y1 = y;
                    x = y;
                }
                out0[i] = (float) _mm_cvtsd_f64 (x);
                out1[i] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (x, x));
            }

            for (int k = 0; k < capacity; ++k)
            {
                double lanes[2];
                _mm_storeu_pd (lanes, ps[k].x2); s0[k].x2 = lanes[0]; s1[k].x2 = lanes[1];
                _mm_storeu_pd (lanes, ps[k].y2); s0[k].y2 = lanes[0]; s1[k].y2 = lanes[1];
                _mm_storeu_pd (lanes, ps[k].x1); s0[k].x1 = lanes[0]; s1[k].x1 = lanes[1];
                _mm_storeu_pd (lanes, ps[k].y1); s0[k].y1 = lanes[0]; s1[k].y1 = lanes[1];
            }
        }
    }
   #endif

    for (; c < channels; ++c)
    {
        const float* in = input.getChannelPointer (c) + start;
        float* out = output.getChannelPointer (c) + start;
        SectionState* st = channelStates[c].states.get();
        int ns = numSections;
        const BiquadSection* sec = sections.get();

        for (size_t i = 0; i < count; ++i)
        {
            if (stepEvery != 0 && i % stepEvery == 0)
            {
                rampStep();
                ns = numSections;
            }
            double x = (double) in[i];
            for (int k = 0; k < ns; ++k)
            {
                const auto& q = sec[k];
                auto& s = st[k];
                const double y = q.b0 * x + q.b1 * s.x1 + q.b2 * s.x2 - q.a1 * s.y1 - q.a2 * s.y2;
                s.x2 = s.x1;
                s.y2 = s.y1;
                s.x1 = x;
                s.y1 = y;
                x = y;
            }
            out[i] = (float) x;
        }
    }
}

void ButterCascade::sanitiseStates() noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* st = channelStates[c].states.get();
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
void Butter_Filter<0>::setParameters (float sr, int newOrder, float freq, float w, float g)
{
    sampleRate = sr;
    order = newOrder;
    frequency = freq;
    width = w;
    gain = g;
    design();
}

void Butter_Filter<0>::design()
{
    if (! (sampleRate > 0.0))
        return;
    const int n = clampOrder (order);
    order = n;
    AnalogLayout analog (n, filterType);
    PoleZeroLayout digital (n);
    const double w = width > minimumWidth ? width : minimumWidth;
    publishDesign (designCascade (filterType, n, sampleRate, frequency, w, gain, analog, digital,
                                  sections.get(), sectionCapacity));
}

void Butter_Filter<0>::process (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept
{
    size_t channels = 0;
    const auto samples = prepareBlocks (input, output, channels);
    if (! isDesigned())
    {
        for (size_t c = 0; c < channels; ++c)
            if (input.getChannelPointer (c) != output.getChannelPointer (c))
                std::copy (input.getChannelPointer (c), input.getChannelPointer (c) + samples, output.getChannelPointer (c));
        return;
    }
    runSamples (input, output, samples, false);
    sanitiseStates();
}
}
