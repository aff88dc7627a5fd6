/*
 * Shared pieces of the sample voices: restarting an envelope, picking a zone by root note,
 * deriving the step through a recording, and adding one mono recording, enveloped and scaled, to
 * the first one or two output channels until it runs out.
 */
#include "instruments/SampleReading.h"
#include <limits>

void startEnvelope (juce::ADSR& adsr, double outputSampleRate, const juce::ADSR::Parameters& parameters) noexcept
{
    adsr.reset();
    adsr.setSampleRate (outputSampleRate);
    adsr.setParameters (parameters);
    adsr.noteOn();
}

int chooseZone (const std::vector<int32_t>& rootNotes, int note) noexcept
{
    // Scans from the highest zone down, taking roots as ascending; zone 0 covers notes below every
    // root and an empty list. Roots 36, 48, 60 with note 50 give zone 1.
    for (int i = (int) rootNotes.size() - 1; i > 0; --i)
        if (rootNotes[(size_t) i] <= note)
            return i;
    return 0;
}

double zoneIncrement (double sourceSampleRate, double outputSampleRate,
                      const std::vector<int32_t>& rootNotes, int zone, int note) noexcept
{
    double ratio = sourceSampleRate / outputSampleRate;
    if (! isPlayableIncrement (ratio) || ratio > (double) std::numeric_limits<float>::max())
        return 0.0; // no rate to play at: the note stays silent
    // The rate ratio is rounded to float precision before the pitch factor is applied.
    ratio = (float) ratio;
    if (zone >= 0 && zone < (int) rootNotes.size() && rootNotes[(size_t) zone] != note)
        ratio *= std::exp2 (((double) note - (double) rootNotes[(size_t) zone]) / 12.0);
    return ratio;
}

bool addMonoRecording (const juce::AudioBuffer<float>& recording, double& position, double increment,
                       juce::ADSR& adsr, float gain, juce::AudioBuffer<float>& output,
                       int startSample, int numSamples) noexcept
{
    if (! isPlayableIncrement (increment) || recording.getNumChannels() < 1)
        return false;
    const float* x = recording.getReadPointer (0);
    const int length = recording.getNumSamples();
    const int outs = output.getNumChannels();
    float* left = outs > 0 ? output.getWritePointer (0) : nullptr;
    float* right = outs > 1 ? output.getWritePointer (1) : nullptr;

    for (int k = startSample; k < startSample + numSamples; ++k)
    {
        const float v = readInterpolated (x, length, position) * (adsr.getNextSample() * gain);
        if (right != nullptr)
        {
            left[k] += v;
            right[k] += v;
        }
        else if (left != nullptr)
        {
            left[k] += v * 0.5f;
        }
        position += increment;
        // False means the position passed the recording's end mid-block; the remaining samples are
        // left untouched.
        if (position > (double) length)
            return false;
    }
    return true;
}
