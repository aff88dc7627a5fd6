#include "processor/SampleGuard.h"
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    // A float is NaN or infinite exactly when all its exponent bits are set.
    constexpr std::uint32_t exponentBits = 0x7f800000u;

    // Written on whole words, without branches, so that the compiler runs
    // it over several samples at once.
    bool channelIsFinite (const float* x, size_t n) noexcept
    {
        std::uint32_t found = 0;
        for (size_t i = 0; i < n; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, x + i, sizeof (bits));
            found |= (std::uint32_t) ((bits & exponentBits) == exponentBits);
        }
        return found == 0;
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
    for (size_t c = 0; c < block.getNumChannels(); ++c)
        if (! channelIsFinite (block.getChannelPointer (c), block.getNumSamples()))
            return false;
    return true;
}

bool replaceNonFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    bool found = false;
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        float* x = block.getChannelPointer (c);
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
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
            {
                buffer.setSample (c, i, 0.0);
                found = true;
            }
    return found;
}
