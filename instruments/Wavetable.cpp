#include "instruments/Wavetable.h"
#include <cmath>

Note* Wavetable::createVoice() const
{
    return new WaveTableNote();
}

bool WaveTableNote::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<Wavetable*> (sound) != nullptr;
}

void WaveTableNote::setInstrument (juce::SynthesiserSound* sound)
{
    table = dynamic_cast<Wavetable*> (sound);
}

void WaveTableNote::onNoteStop (float, bool allowTailOff)
{
    // With tail-off the table plays on to its end.
    if (! allowTailOff)
        clearCurrentNote();
}

namespace
{
    // Adds table samples to dst (when given) from position x, `step` table
    // samples per output sample, for count samples or until x reaches the
    // end of the table; returns the position after, 1 beyond where the end
    // was found.
    float addTableRun (const float* src, int length, float x, float step, float* dst, int count)
    {
        for (int k = 0; k < count; ++k)
        {
            if ((double) x >= (double) length)
                return x + 1.0f;
            if (dst != nullptr)
                dst[k] += src[(int) x];
            x += step;
        }
        return x;
    }
}

void WaveTableNote::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const int outs = buffer.getNumChannels();
    const int length = table != nullptr ? table->table.getNumSamples() : 0;
    const int tableChannels = table != nullptr ? table->table.getNumChannels() : 0;
    const float base = table != nullptr ? table->baseFrequency : 0.0f;
    const float step = base > 0.0f ? frequency / base : 0.0f;
    // A table outside its limits plays silence.
    const bool playable = length > 0 && tableChannels > 0 && (tableChannels == 1 || tableChannels >= outs)
                          && std::isfinite (step) && step > 0.0f;
    if (! playable || (double) phase >= (double) length)
    {
        clearCurrentNote();
        return;
    }

    float x = phase;
    for (int c = 0; c < juce::jmax (1, outs); ++c)
    {
        const float* src = table->table.getReadPointer (tableChannels > 1 ? c : 0);
        float* dst = c < outs ? buffer.getWritePointer (c, startSample) : nullptr;
        x = addTableRun (src, length, phase, step, dst, numSamples);
    }
    phase = x;
    samplesPlayed = (int) juce::jmin (phase, (float) (1 << 30));
    if ((double) phase >= (double) length)
        clearCurrentNote();
}
