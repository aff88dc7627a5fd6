#pragma once

#include "instruments/Instrument.h"
#include "instruments/ZoneVoice.h"
#include <cstdint>
#include <vector>

// Zones of velocity layers: each zone holds `numLayers` mono recordings,
// softest first, under one root note. A note plays the zone with the highest
// root at or below it, and the layer its velocity picks. Playable once it
// holds at least one zone (as many roots as zones, ascending), `numLayers` of
// at least 1, and every zone `numLayers` non-empty recordings.
class VelocityMultiSampler : public Instrument
{
public:
    Note* createVoice() const override;

    juce::String name;
    std::vector<juce::OwnedArray<juce::AudioBuffer<float>>> zones;
    std::vector<int32_t> rootNotes;
    int32_t numLayers = 1;
    double sourceSampleRate = 44100.0;
    juce::ADSR::Parameters envelope;
};

// Plays a VelocityMultiSampler: channel 0 of the chosen layer times the
// envelope (the velocity only chooses the layer), on output channels 0 and 1
// (half of it on a mono output).
class VelocityMultiSamplerVoice : public ZoneVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void onNoteStart() override;

    int zoneIndex = -1;
    int layerIndex = -1;

protected:
    const juce::AudioBuffer<float>* currentRecording() override;
    float recordingGain() const override { return 1.0f; }
};
