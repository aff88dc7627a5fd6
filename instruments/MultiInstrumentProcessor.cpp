/*
 * Renders the current synthesiser with the host's MIDI and, if it differs, the previous one with
 * an empty MIDI buffer, both adding into the same cleared buffer. prepareToPlay gives every
 * synthesiser the rate before the base preparation runs.
 */
#include "instruments/MultiInstrumentProcessor.h"

MultiInstrumentProcessor::MultiInstrumentProcessor (const BusesProperties& buses, int numberOfSynths)
    : InstrumentProcessor (buses),
      numSynths (juce::jmax (0, numberOfSynths)),
      synths (std::make_unique<juce::Synthesiser[]> ((size_t) numSynths))
{
}

MultiInstrumentProcessor::~MultiInstrumentProcessor()
{
    // Each synthesiser drops its voices and sounds before the array is freed.
    for (int i = 0; i < numSynths; ++i)
    {
        synths[(size_t) i].clearVoices();
        synths[(size_t) i].clearSounds();
    }
    synths.reset();
}

void MultiInstrumentProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    for (int i = 0; i < numSynths; ++i)
        synths[(size_t) i].setCurrentPlaybackSampleRate (sampleRate);
    InstrumentProcessor::prepareToPlay (sampleRate, maximumBlockSize);
}

void MultiInstrumentProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    clearChannelsWithoutInput (buffer);

    // Both indices are read once, so every check and render in this block uses the same pair even
    // if another thread changes them meanwhile.
    const int current = currentSynth.load (std::memory_order_relaxed);
    const int previous = previousSynth.load (std::memory_order_relaxed);
    const int n = buffer.getNumSamples();
    if (isSynthIndex (current))
        synths[(size_t) current].renderNextBlock (buffer, midi, 0, n);
    // The previous synthesiser gets no MIDI: its notes play out by themselves.
    if (previous != current && isSynthIndex (previous))
        synths[(size_t) previous].renderNextBlock (buffer, noMidi, 0, n);

    onRendered (buffer);
}
