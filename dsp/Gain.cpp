/*
 * Implements three small stages. A gain stage scales the block. A clipper applies its gain and
 * then limits each sample to a threshold, either hard or with a reduced slope above it. A block
 * meter measures one level every few blocks. The gain and clipper keep their settings in atomics
 * and load each one once per block, so a change from another thread never splits a block. The
 * meter's settings are plain fields. Its block interval is worked out lazily from the first
 * non-empty block after the refresh rate changes.
 */
#include "dsp/Gain.h"
#include <cmath>
#include <limits>

namespace
{
    // Applies f(out, in, n) over the channels and samples both blocks have.
    template <typename Fn>
    void forCommon (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output, Fn&& fn)
    {
        const auto channels = juce::jmin (input.getNumChannels(), output.getNumChannels());
        // Both passes cover only the channels and samples the two blocks share. Output beyond that
        // is left as it was.
        const auto samples = (int) juce::jmin (input.getNumSamples(), output.getNumSamples());
        for (size_t c = 0; c < channels; ++c)
            fn (output.getChannelPointer (c), input.getChannelPointer (c), samples);
    }
}

//==============================================================================
void RTGain::process (RTContext& context)
{
    context.ioBlock.multiplyBy (gain.load (relaxed));
}

void RTGain::process (RTContextNonReplacing& context)
{
    const float g = gain.load (relaxed);
    // g is captured by value, so the whole block uses the single gain loaded above.
    forCommon (context.inputBlock, context.outputBlock, [g] (float* out, const float* in, int n)
               { juce::FloatVectorOperations::multiply (out, in, g, n); });
}

//==============================================================================
void RTClipper::clip (juce::dsp::AudioBlock<float>& block) const noexcept
{
    block.multiplyBy (gain.load (relaxed));
    const float t = threshold.load (relaxed);
    const float s = slope.load (relaxed);

    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        float* x = block.getChannelPointer (c);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            // A non-zero slope scales only the part beyond the threshold. With t 0.5 and s 0.25,
            // 0.9 becomes 0.4·0.25 + 0.5 = 0.6, and -0.9 becomes -0.6, so the curve is symmetric.
            if (s != 0.0f)
            {
                if (x[i] > t)
                    x[i] = (x[i] - t) * s + t;
                else if (x[i] < -t)
                    x[i] = -t - (-x[i] - t) * s;
            }
            else
            {
                // A slope of 0 is a hard clamp to the range -t to t.
                if (x[i] > t)
                    x[i] = t;
                else if (x[i] < -t)
                    x[i] = -t;
            }
        }
    }
}

void RTClipper::process (RTContext& context)
{
    if (bypassIfInactive (*this, context))
        return;
    clip (context.ioBlock);
}

void RTClipper::process (RTContextNonReplacing& context)
{
    if (passThroughIfInactive (*this, context))
        return;
    // The input is copied to the output first and then clipped in place there, so the input block
    // stays unchanged.
    copyInputToOutput (context);
    const auto channels = juce::jmin (context.inputBlock.getNumChannels(), context.outputBlock.getNumChannels());
    const auto samples = juce::jmin (context.inputBlock.getNumSamples(), context.outputBlock.getNumSamples());
    if (channels == 0 || samples == 0)
        return;
    auto written = context.outputBlock.getSubsetChannelBlock (0, channels).getSubBlock (0, samples);
    clip (written);
}

void RTClipper::setParameter (int index, float value)
{
    switch (index)
    {
        case 0: gain.store (value, relaxed); break;
        case 1: threshold.store (value, relaxed); break;
        case 2: slope.store (value, relaxed); break;
        default: break;
    }
}

float RTClipper::getParameter (int index)
{
    switch (index)
    {
        case 0: return gain.load (relaxed);
        case 1: return threshold.load (relaxed);
        case 2: return slope.load (relaxed);
        default: return 0.0f;
    }
}

//==============================================================================
void RTBlockMeter::measure (const juce::dsp::AudioBlock<float>& block, float gainDb) noexcept
{
    const auto channels = block.getNumChannels();
    const auto samples = block.getNumSamples();

    // An empty block tells nothing about the block length or the level.
    if (channels == 0 || samples == 0)
        return;

    // A negative interval means it must be worked out again. At 48000 Hz, a refresh rate of 30 and
    // 512-sample blocks, 48000 / 30 / 512 = 3.125 truncates to 3. The counter then skips three
    // blocks and measures the fourth, repeating every four blocks.
    if (updateInterval < 0)
    {
        // Without a usable rate or refresh rate every block is measured.
        const double blocks = refreshRate > 0.0f && sampleRate > 0.0f
                                  ? (1.0 / (double) refreshRate) * (double) sampleRate / (double) samples
                                  : 0.0;
        // A non-finite result, for example from a very small positive refresh rate, becomes 0 so
        // that every block is measured. Finite results are capped just below the int maximum.
        updateInterval = std::isfinite (blocks)
                             ? (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max() - 1.0, blocks)
                             : 0;
    }

    if (blockCounter < updateInterval)
    {
        ++blockCounter;
        return;
    }
    blockCounter = 0;

    float result = 0.0f;
    switch (detectionType)
    {
        // Type 0 is the RMS over all channels and samples together, type 1 is the mean absolute
        // value, and type 2 is the peak. Any other type stores -1.
        case 0:
        {
            double sum = 0.0;
            for (size_t c = 0; c < channels; ++c)
                for (size_t i = 0; i < samples; ++i)
                    sum += (double) block.getSample ((int) c, (int) i) * (double) block.getSample ((int) c, (int) i);
            result = (float) std::sqrt (sum / (double) (channels * samples));
            break;
        }
        case 1:
        {
            double sum = 0.0;
            for (size_t c = 0; c < channels; ++c)
                for (size_t i = 0; i < samples; ++i)
                    sum += std::abs (block.getSample ((int) c, (int) i));
            result = (float) (sum / (double) (channels * samples));
            break;
        }
        case 2:
            for (size_t c = 0; c < channels; ++c)
                for (size_t i = 0; i < samples; ++i)
                    result = juce::jmax (result, std::abs (block.getSample ((int) c, (int) i)));
            break;
        default:
            result = -1.0f;
            break;
    }

    // The dB gain scales the level linearly, for example +6 dB multiplies it by about 1.995. Both
    // process overloads pass 0, so they skip this step.
    if (gainDb != 0.0f)
        result = (float) ((double) result * std::pow (10.0, (double) gainDb / 20.0));
    level = result;
}

void RTBlockMeter::process (RTContext& context)
{
    measure (context.ioBlock, 0.0f);
}

void RTBlockMeter::process (RTContextNonReplacing& context)
{
    copyInputToOutput (context);
    // The input is measured, and the output is only a copy of it.
    measure (context.inputBlock, 0.0f);
}

void RTBlockMeter::setParameter (int index, float value)
{
    if (index == 0)
        detectionType = std::isfinite (value) ? (int) juce::jlimit (-1.0f, 3.0f, value) : -1;
    else if (index == 1)
    {
        refreshRate = value;
        updateInterval = -1;  // worked out again from the next block
        // With the counter at zero, the next block recomputes the interval and counts from the
        // start, which avoids skipping by a stale count.
        blockCounter = 0;
    }
}

float RTBlockMeter::getParameter (int index)
{
    if (index == 0)
        return (float) detectionType;
    if (index == 1)
        return refreshRate;
    return 0.0f;
}
