#pragma once

#include "processor/FXProcessor.h"
#include "processor/TimbreGlazeProcessChain.h"

#include <atomic>
#include <vector>

// The product: the thirteen-stage chain behind the eleven controls, with the
// input gain, the two level meters and the tempo listeners.
class Processor : public FXProcessor<TimbreGlazeProcessChain, SilkVarnishPresetType>
{
public:
    Processor();
    ~Processor() override;

    juce::AudioProcessorEditor* createEditor() override;

    // inputGain = 10^(dB/20); returns it. The "Input_Gain" parameter's audio
    // callback.
    float setInputGainFromDecibels (float dB);

    float getInputLevel() const noexcept { return inputLevel.load (std::memory_order_relaxed); }
    float getOutputLevel() const noexcept { return outputLevel.load (std::memory_order_relaxed); }
    float getInputGain() const noexcept { return inputGain.load (std::memory_order_relaxed); }

    // Stages of the current chain that take a tempo; changed only while the
    // chain lock is held.
    std::vector<BPMListener*> bpmListeners;
    // No tempo source feeds the processor, so this stays at -1.
    double lastKnownBpm = -1.0;

    // Linear RMS levels of the last input and output block, for the meters.
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> outputLevel { 0.0f };
    std::atomic<float> inputGain { 1.0f };

protected:
    void chainPrepared (bool rebuilt) override;
    void chainReleasing() override;
    void preProcess (RTContext& context) override;
    void postProcess (RTContext& context) override;
    void preProcessBypassed (RTContext& context) override;
    void processDoubleBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void postProcessBypassed (RTContext& context) override;
    void processWithoutChain (RTContext& context, bool bypassed) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

// The product's editor window over a processor. The interface library
// defines it (ui/Editor.cpp), so this library never includes the editor.
juce::AudioProcessorEditor* createProductEditor (Processor& processor);
