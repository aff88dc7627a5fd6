/*
 * Ties MultiSampler to its zone voice: the voice picks its zone at note start and, through
 * currentRecording, hands the shared zone playback that zone's recording, or null when the
 * sampler's data cannot be played.
 */
#include "instruments/MultiSampler.h"
#include "instruments/SampleReading.h"

Note* MultiSampler::createVoice() const
{
    return new MultiSamplerVoice();
}

bool MultiSamplerVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<MultiSampler*> (sound) != nullptr;
}

void MultiSamplerVoice::onNoteStart()
{
    auto* s = dynamic_cast<MultiSampler*> (instrument);
    if (s == nullptr)
        return;

    sampleIndex = chooseZone (s->rootNotes, note);
    gainL = gainR = level;
    startRecording (s->sourceSampleRate, s->rootNotes, sampleIndex, s->envelope);
}

const juce::AudioBuffer<float>* MultiSamplerVoice::currentRecording()
{
    auto* s = dynamic_cast<MultiSampler*> (instrument);
    // Roots and recordings must pair one to one for the index to be valid in both.
    if (s == nullptr || s->samples.empty() || s->samples.size() != s->rootNotes.size())
        return nullptr;
    // The initial -1 is replaced here by the note's zone.
    if (sampleIndex < 0)
        sampleIndex = chooseZone (s->rootNotes, note);
    if (sampleIndex >= (int) s->samples.size())
        return nullptr;
    const auto& recording = s->samples[(size_t) sampleIndex];
    if (recording.getNumChannels() < 1 || recording.getNumSamples() < 1)
        return nullptr;
    return &recording;
}
