/*
 * The product processor's hooks around the stage chain. It scales the processed block by the input
 * gain and records input and output RMS levels for the meters, with an output level of 0 when
 * bypassed. Once a chain is prepared, it registers tempo listeners and routes the tenth parameter
 * of the chain's set, in decibels, into the input gain. Releasing the chain clears the listener
 * list.
 */
#include "processor/Processor.h"
#include "processor/MacroMapping.h"

Processor::Processor() = default;

Processor::~Processor()
{
    bpmListeners.clear();
    bpmListeners.shrink_to_fit();
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    return createProductEditor (*this);
}

float Processor::setInputGainFromDecibels (float dB)
{
    // A value that is not a number keeps the gain; one beyond the range is
    // held at its end.
    if (! MacroMapping::isGainUsable (dB))
        return inputGain.load (std::memory_order_relaxed);
    const float g = MacroMapping::decibelsToGain (MacroMapping::limitGain (dB));
    // For example, 26 dB is held at 20 dB, which gives a gain of 10; 0 dB gives 1.
    inputGain.store (g, std::memory_order_relaxed);
    return g;
}

void Processor::chainPrepared (bool)
{
    chain->addBpmListeners (*this);
    // This is assigned during preparation, before the value is bound to this set, as the Parameter
    // rules require.
    std::get<9> (chain->presetType->parameters).audioCallback = [this] (float dB) { setInputGainFromDecibels (dB); };
}

void Processor::chainReleasing()
{
    bpmListeners.clear();
}

void Processor::preProcess (RTContext& context)
{
    context.ioBlock.multiplyBy (inputGain.load (std::memory_order_relaxed));
    inputLevel.store (getMeanRmsLevel (context.inputBlock), std::memory_order_relaxed);
}

void Processor::postProcess (RTContext& context)
{
    outputLevel.store (getMeanRmsLevel (context.ioBlock), std::memory_order_relaxed);
}

void Processor::preProcessBypassed (RTContext& context)
{
    inputLevel.store (getMeanRmsLevel (context.inputBlock), std::memory_order_relaxed);
}

void Processor::processDoubleBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    float level = 0.0f;
    // An empty buffer or one with no channels leaves the level at 0 and avoids dividing by zero.
    if (n > 0 && channels > 0)
    {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
            sum += buffer.getRMSLevel (c, 0, n);
        // The level is the mean of the per-channel RMS values; channels at 0.2 and 0.4 give 0.3.
        level = (float) (sum / channels);
    }
    inputLevel.store (level, std::memory_order_relaxed);
    outputLevel.store (0.0f, std::memory_order_relaxed);
}

void Processor::postProcessBypassed (RTContext&)
{
    outputLevel.store (0.0f, std::memory_order_relaxed);
}

void Processor::processWithoutChain (RTContext& context, bool isBypassed)
{
    const float level = getMeanRmsLevel (context.inputBlock);
    inputLevel.store (level, std::memory_order_relaxed);
    // Without a chain, the output level equals the input level unless bypassed.
    outputLevel.store (isBypassed ? 0.0f : level, std::memory_order_relaxed);
}
