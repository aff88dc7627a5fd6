/*
 * Runs the one synthesiser per block: outputs without input are cleared, the voices are added over
 * the buffer, then onRendered sees the result. prepareToPlay sets the rate before the subclass
 * hook; the saved state is one empty element, and incoming state is only read.
 */
#include "instruments/InstrumentProcessor.h"
#include "processor/StateReading.h"

void InstrumentProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    collector.reset (sampleRate);
    synth.setCurrentPlaybackSampleRate (sampleRate);
    onPrepare (sampleRate, maximumBlockSize);
}

void InstrumentProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    clearChannelsWithoutInput (buffer);
    synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
    onRendered (buffer);
}

void InstrumentProcessor::clearChannelsWithoutInput (juce::AudioBuffer<float>& buffer)
{
    const int outs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    // Channels that carry input keep their audio, which the voices add onto.
    for (int c = getTotalNumInputChannels(); c < outs; ++c)
        buffer.clear (c, 0, buffer.getNumSamples());
}

void InstrumentProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    copyXmlToBinary (juce::XmlElement (getStateTag()), destination);
}

void InstrumentProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The framework's own reader can hang on malformed text from a host.
    readStateBlock (data, sizeInBytes);
}
