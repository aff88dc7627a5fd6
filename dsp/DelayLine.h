#pragma once

#include <cstddef>
#include <vector>

// A delay of a whole number of samples per channel: what goes in comes out
// exactly that many samples later, starting from silence. Each channel keeps
// a circular buffer of exactly the delay's length, so a block is one read and
// one write of each sample, in at most two contiguous stretches.
//
// setDelay and setNumChannels allocate (call them off the audio thread);
// process and clear do not.
class WholeSampleDelayLine
{
public:
    // Delay in samples (at least 1); clears the line.
    void setDelay (int samples);
    // Channel count; clears the line.
    void setNumChannels (int channels);
    // Zeroes every channel's history.
    void clear() noexcept;

    int getDelay() const noexcept { return delay; }
    int getNumChannels() const noexcept { return (int) lines.size(); }

    // Delays `count` samples of one channel from input to output; the two may
    // be the same array.
    void process (int channel, const float* input, float* output, size_t count) noexcept;

private:
    void rebuild();

    int delay = 1;
    std::vector<std::vector<float>> lines;
    std::vector<size_t> positions;   // next slot to read (and then write) per channel
};
