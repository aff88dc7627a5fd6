#pragma once

#include "dsp/FX.h"

#include <algorithm>

namespace reverbtest
{
    // Feeds `input` through the stage in blocks (in place) and returns the output.
    inline juce::AudioBuffer<float> runInPlace (FX& fx, const juce::AudioBuffer<float>& input, int blockSize)
    {
        juce::AudioBuffer<float> io (input);
        for (int start = 0; start < io.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, io.getNumSamples() - start);
            juce::dsp::AudioBlock<float> block (io.getArrayOfWritePointers(), (size_t) io.getNumChannels(), (size_t) start, (size_t) n);
            processBlockWithMix (fx, block, nullptr);
        }
        return io;
    }
}
