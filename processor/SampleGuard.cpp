/*
 * Checks and repairs float and double sample blocks for NaN and infinities. The float path first
 * runs a branch-free finiteness test per channel, and only a channel that fails gets the second,
 * per-sample pass that zeroes bad samples. The double buffer has no fast test and is scanned
 * sample by sample.
 */
#include "processor/SampleGuard.h"
#include <cmath>

namespace
{
    // x * 0 is 0 for every finite x and NaN for NaN and the infinities, so a
    // sum of such products stays 0 exactly when every sample is finite. Eight
    // independent sums let the compiler use vector arithmetic.
    bool channelIsFinite (const float* x, size_t n) noexcept
    {
        float sums[8] = {};
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
            for (size_t k = 0; k < 8; ++k)
                sums[k] += x[i + k] * 0.0f;
        float total = 0.0f;
        for (; i < n; ++i)
            total += x[i] * 0.0f;
        for (float s : sums)
            total += s;
        // A negative finite sample gives -0, and -0 compares equal to 0, so the sign of zero
        // products cannot fail the test.
        return total == 0.0f;
    }

    void zeroNonFinite (float* x, size_t n) noexcept
    {
        for (size_t i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }
}

bool isAllFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // An empty block counts as all finite, whatever its channel count.
    if (block.getNumSamples() == 0)
        return true;
    for (size_t c = 0; c < block.getNumChannels(); ++c)
        if (! channelIsFinite (block.getChannelPointer (c), block.getNumSamples()))
            return false;
    return true;
}

bool replaceNonFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (block.getNumSamples() == 0)
        return false;
    bool found = false;
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        float* x = block.getChannelPointer (c);
        // Channels that pass the fast test are never written, so their memory is only read.
        if (! channelIsFinite (x, block.getNumSamples()))
        {
            zeroNonFinite (x, block.getNumSamples());
            found = true;
        }
    }
    return found;
}

bool replaceNonFinite (juce::AudioBuffer<double>& buffer) noexcept
{
    bool found = false;
    // A buffer with no channels or no samples skips both loops and reports false.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
            {
                buffer.setSample (c, i, 0.0);
                found = true;
            }
    return found;
}
