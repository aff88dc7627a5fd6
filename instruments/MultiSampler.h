#pragma once

#include "instruments/Instrument.h"
#include "instruments/ZoneVoice.h"
#include <cstdint>
#include <vector>

// A set of mono recordings, one per zone, each with its root note. A note
// plays the zone with the highest root at or below it, re-pitched to the
// note, under the envelope. Playable once it holds at least one zone
// (as many roots as recordings, ascending), each recording non-empty.
class MultiSampler : public Instrument
{
public:
    Note* createVoice() const override;

    juce::String name;
    std::vector<juce::AudioBuffer<float>> samples;
    std::vector<int32_t> rootNotes;
    double sourceSampleRate = 44100.0;
    juce::ADSR::Parameters envelope;
};

// Plays a MultiSampler: channel 0 of the zone's recording, times the velocity
// and the envelope, on output channels 0 and 1 (half of it on a mono output).
class MultiSamplerVoice : public ZoneVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void onNoteStart() override;

    float gainL = 0.0f, gainR = 0.0f;
    int sampleIndex = -1;

protected:
    const juce::AudioBuffer<float>* currentRecording() override;
    float recordingGain() const override { return gainL; }
};
