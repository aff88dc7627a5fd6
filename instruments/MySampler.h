#pragma once

#include "instruments/Instrument.h"
#include "instruments/Note.h"
#include <memory>

// One recording played over a range of notes (the bits set in `midiNotes`),
// re-pitched from its root note. The first two channels of `data` are played;
// `length` frames of it. Playable once `data` holds at least one channel and
// `length` is between 1 and its sample count.
class MySamplerSound : public Instrument
{
public:
    bool appliesToNote (int midiNoteNumber) override { return midiNoteNumber >= 0 && midiNotes[midiNoteNumber]; }
    Note* createVoice() const override;

    juce::String name;
    std::unique_ptr<juce::AudioBuffer<float>> data;
    double sourceSampleRate = 44100.0;
    juce::BigInteger midiNotes;
    int32_t length = 0;
    int32_t midiRootNote = 60;
    juce::ADSR::Parameters envelope;
};

// Plays a MySamplerSound in stereo (a mono recording on both sides, the
// average of both sides on a mono output), times the velocity and the
// envelope. The pitch wheel does not move it.
class MySamplerVoice : public Note
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void onNoteStart() override;
    void onNoteStop (float velocity, bool allowTailOff) override { stopWithEnvelope (adsr, allowTailOff); }
    void setPitchBend (float) override {}
    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    double pitchRatio = 0.0;     // source samples per output sample
    double sourceSamplePosition = 0.0;
    float lgain = 0.0f, rgain = 0.0f;
    juce::ADSR adsr;

private:
    // The sound of the current note, or null when it cannot be played.
    MySamplerSound* playableSound() const;
};
