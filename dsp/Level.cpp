/*
 * Averages the channels' RMS levels: each channel's finite squares are summed, divided by the full
 * sample count and square-rooted.
 */
#include "dsp/Level.h"
#include <cmath>

float getMeanRmsLevel (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto channels = block.getNumChannels();
    const auto samples = block.getNumSamples();
    if (channels == 0 || samples == 0)
        return 0.0f;

    float total = 0.0f;
    for (size_t c = 0; c < channels; ++c)
    {
        const float* x = block.getChannelPointer (c);
        float s = 0.0f;
        for (size_t i = 0; i < samples; ++i)
            if (std::isfinite (x[i]))
                s = (float) ((double) s + (double) x[i] * (double) x[i]);
        total += std::sqrt (s / (float) samples);
    }
    return total / (float) channels;
}
