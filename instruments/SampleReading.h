#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>
#include <vector>

// What the sample voices share: reading recordings, starting the envelope,
// choosing the zone of a note.

// Sample `index` of a recording of `length` samples; 0 outside it.
inline float sampleOrZero (const float* x, int length, int index) noexcept
{
    return index >= 0 && index < length ? x[index] : 0.0f;
}

// Linear interpolation between the sample at the integer part of a
// non-negative position and the next one; a read beyond the end yields 0.
inline float readInterpolated (const float* x, int length, double position) noexcept
{
    const int i = (int) position;
    const float a = (float) (position - (double) i);
    return (1.0f - a) * sampleOrZero (x, length, i) + a * sampleOrZero (x, length, i + 1);
}

// True for a read step a note can play with: finite and above 0.
inline bool isPlayableIncrement (double increment) noexcept
{
    return std::isfinite (increment) && increment > 0.0;
}

// Starts an envelope from silence, timed at the rate of the output it shapes.
void startEnvelope (juce::ADSR& adsr, double outputSampleRate, const juce::ADSR::Parameters& parameters) noexcept;

// The zone that plays a note: the highest zone whose root is at or below it,
// else zone 0. Roots are ascending; an empty list gives 0.
int chooseZone (const std::vector<int32_t>& rootNotes, int note) noexcept;

// Source samples per output sample for a note played from a zone: the ratio of
// the recording's rate to the output's, re-pitched from the zone's root.
double zoneIncrement (double sourceSampleRate, double outputSampleRate,
                      const std::vector<int32_t>& rootNotes, int zone, int note) noexcept;

// Adds a mono recording read from `position`, advancing `increment` source
// samples per output sample, times the envelope and gain: to channels 0 and 1
// of the output, half of it to a mono output. Returns false once the position
// has passed the end of the recording (the note is over; nothing more is read),
// and at once for an increment no note can play with.
bool addMonoRecording (const juce::AudioBuffer<float>& recording, double& position, double increment,
                       juce::ADSR& adsr, float gain, juce::AudioBuffer<float>& output,
                       int startSample, int numSamples) noexcept;
