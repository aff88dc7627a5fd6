#pragma once

#include "instruments/Instrument.h"
#include "instruments/Note.h"

// A table played once from its start at the note's pitch: at `baseFrequency`
// the table is read one sample per output sample. A one-channel table feeds
// every output channel; a table of more channels feeds each output channel
// from its own and needs at least as many channels as the output.
class Wavetable : public Instrument
{
public:
    Note* createVoice() const override;

    juce::AudioBuffer<float> table;
    float baseFrequency = 440.0f;
};

// Plays a Wavetable without interpolation, envelope or velocity, to the end
// of the table; stopped without tail-off it ends at once.
class WaveTableNote : public Note
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void setInstrument (juce::SynthesiserSound* sound) override;
    void onNoteStart() override { phase = 0.0f; }
    void onNoteStop (float velocity, bool allowTailOff) override;
    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    Wavetable* table = nullptr;
    float phase = 0.0f;          // read position in table samples
};
