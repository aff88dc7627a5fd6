/*
 * Implements the voice of VelocityMultiSampler. onNoteStart picks a zone from the sound's root
 * notes and a layer from the note's level. It then hands off to ZoneVoice::startRecording, which
 * calls currentRecording to see whether that zone and layer can play. currentRecording is also
 * asked again on every rendered block.
 */
#include "instruments/VelocityMultiSampler.h"
#include "instruments/SampleReading.h"

Note* VelocityMultiSampler::createVoice() const
{
    return new VelocityMultiSamplerVoice();
}

bool VelocityMultiSamplerVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<VelocityMultiSampler*> (sound) != nullptr;
}

void VelocityMultiSamplerVoice::onNoteStart()
{
    auto* s = dynamic_cast<VelocityMultiSampler*> (instrument);
    if (s == nullptr)
        return;

    zoneIndex = chooseZone (s->rootNotes, note);
    // Velocity 0 picks the softest layer, 1 the loudest.
    const double layer = ((double) s->numLayers - 0.5) * juce::jlimit (0.0, 1.0, (double) level);
    // For 3 layers: level 1 gives 2.5, so layer 2; level 0.5 gives 1.25, so layer 1. The clamp
    // keeps a numLayers below 1 at layer 0.
    layerIndex = juce::jlimit (0, juce::jmax (0, s->numLayers - 1), (int) layer);

    // Zone and layer must be set first, since startRecording reads them through currentRecording.
    startRecording (s->sourceSampleRate, s->rootNotes, zoneIndex, s->envelope);
}

const juce::AudioBuffer<float>* VelocityMultiSamplerVoice::currentRecording()
{
    auto* s = dynamic_cast<VelocityMultiSampler*> (instrument);
    if (s == nullptr || s->zones.empty() || s->zones.size() != s->rootNotes.size() || s->numLayers < 1)
        return nullptr;
    if (zoneIndex < 0 || zoneIndex >= (int) s->zones.size())
        return nullptr;
    const auto& layers = s->zones[(size_t) zoneIndex];
    // Each zone needs at least numLayers recordings, or the note stays silent.
    if (layers.size() < s->numLayers || layerIndex < 0 || layerIndex >= layers.size())
        return nullptr;
    const auto* recording = layers[layerIndex];
    if (recording == nullptr || recording->getNumChannels() < 1 || recording->getNumSamples() < 1)
        return nullptr;
    return recording;
}
