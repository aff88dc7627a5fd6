/*
 * Implements the per-channel circular delay. setDelay and setNumChannels store their value and
 * then rebuild, which refills every line with zeros at the delay's length and sets every position
 * back to 0. process reads each slot and writes the new input back into the same slot, so a line
 * never holds more than one delay's worth of samples.
 */
#include "dsp/DelayLine.h"
#include <algorithm>

void WholeSampleDelayLine::setDelay (int samples)
{
    // A delay of 0 or less becomes 1, so every line keeps at least one slot and `length - pos`
    // below is never 0.
    delay = std::max (samples, 1);
    rebuild();
}

void WholeSampleDelayLine::setNumChannels (int channels)
{
    lines.resize ((size_t) std::max (channels, 0));
    positions.resize (lines.size());
    rebuild();
}

void WholeSampleDelayLine::rebuild()
{
    for (auto& line : lines)
        line.assign ((size_t) delay, 0.0f);
    std::fill (positions.begin(), positions.end(), 0);
}

void WholeSampleDelayLine::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    std::fill (positions.begin(), positions.end(), 0);
}

void WholeSampleDelayLine::process (int channel, const float* input, float* output, size_t count) noexcept
{
    if (channel < 0 || (size_t) channel >= lines.size())
        return;
    float* line = lines[(size_t) channel].data();
    const size_t length = (size_t) delay;
    size_t pos = positions[(size_t) channel];

    // The slot at `pos` holds the sample written `delay` samples ago: read it
    // out, then store the new input in its place.
    size_t done = 0;
    while (done < count)
    {
        // Each stretch stops at the end of the buffer. For example, with length 4, pos 2 and count
        // 5, the stretches are 2 and then 3 samples, and pos ends at 3.
        const size_t n = std::min (count - done, length - pos);
        float* slots = line + pos;
        if (input == output)
        {
            // When processing in place, swapping the slots with the block reads the old samples
            // and stores the new ones in one pass, with no temporary copy.
            std::swap_ranges (slots, slots + n, output + done);
        }
        else
        {
            for (size_t i = 0; i < n; ++i)
            {
                const float x = input[done + i];
                output[done + i] = slots[i];
                slots[i] = x;
            }
        }
        done += n;
        pos += n;
        if (pos == length)
            pos = 0;
    }
    positions[(size_t) channel] = pos;
}
