#pragma once

#include "instruments/InstrumentProcessor.h"
#include <atomic>
#include <memory>

// Several synthesisers, one of which is current and receives the host's MIDI;
// a previous one may keep sounding (without MIDI) until its notes end.
// `currentSynth` and `previousSynth` may be changed from any thread; each
// block reads them once. An index outside 0 … numSynths - 1 (such as -1 for
// no previous synthesiser) renders nothing.
class MultiInstrumentProcessor : public InstrumentProcessor
{
public:
    MultiInstrumentProcessor (const BusesProperties& buses, int numberOfSynths);
    ~MultiInstrumentProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using InstrumentProcessor::processBlock;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}

    const int numSynths;
    std::atomic<int> currentSynth { 0 };
    std::atomic<int> previousSynth { -1 };
    std::unique_ptr<juce::Synthesiser[]> synths;

private:
    bool isSynthIndex (int index) const { return index >= 0 && index < numSynths; }

    const juce::MidiBuffer noMidi;
};
