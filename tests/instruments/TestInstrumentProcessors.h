// Concrete instrument processors for the tests: the library itself has none.
#pragma once

#include "instruments/MultiInstrumentProcessor.h"
#include "instruments/InstrumentTestSupport.h"

namespace instrument_test
{
// A table of `length` samples of one value, read at step 1 by note 69.
inline Wavetable* makeLevelTable (float value, int length)
{
    return makeWavetable (constant (value, length), 440.0f);
}

// One input and two outputs; the synthesiser plays a level table of 0.1.
class TestInstrumentProcessor : public InstrumentProcessor
{
public:
    TestInstrumentProcessor()
        : InstrumentProcessor (BusesProperties()
                                   .withInput ("Input", juce::AudioChannelSet::mono(), true)
                                   .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        addSounds (synth);
        addVoices (synth);
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    juce::String getStateTag() override { return "TestInstrument"; }
    void addSounds (juce::Synthesiser& target) override { target.addSound (makeLevelTable (0.1f, 1000)); }
    void addVoices (juce::Synthesiser& target) override { target.addVoice (new WaveTableNote()); }
    void onPrepare (double sampleRate, int maximumBlockSize) override
    {
        preparedRate = sampleRate;
        preparedBlockSize = maximumBlockSize;
    }
    void onRendered (juce::AudioBuffer<float>& buffer) override { lastRendered = &buffer; }

    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    juce::AudioBuffer<float>* lastRendered = nullptr;
};

// Stereo in and out; synthesiser i plays a level table of 0.1 x 2^i,
// 1000 samples long, so the sum of the output tells which ones sound.
class TestMultiInstrumentProcessor : public MultiInstrumentProcessor
{
public:
    explicit TestMultiInstrumentProcessor (int numberOfSynths = 3)
        : MultiInstrumentProcessor (BusesProperties()
                                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                                    numberOfSynths)
    {
        for (int i = 0; i < numSynths; ++i)
            fill (synths[(size_t) i], 0.1f * (float) (1 << i));
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    juce::String getStateTag() override { return "TestMultiInstrument"; }
    void addSounds (juce::Synthesiser&) override {}
    void addVoices (juce::Synthesiser&) override {}

    static void fill (juce::Synthesiser& target, float level)
    {
        target.addSound (makeLevelTable (level, 1000));
        target.addVoice (new WaveTableNote());
    }
};
} // namespace instrument_test
