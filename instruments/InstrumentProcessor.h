#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

// A plug-in processor that plays the host's MIDI through one synthesiser of
// instrument sounds and voices, added to the audio already in the buffer.
// A subclass chooses the buses, supplies the editor and the state tag, and
// fills the synthesiser.
class InstrumentProcessor : public juce::AudioProcessor
{
public:
    explicit InstrumentProcessor (const BusesProperties& buses) : juce::AudioProcessor (buses) {}
    ~InstrumentProcessor() override = default;

    const juce::String getName() const override { return "Silk Varnish"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Silk Varnish"; }
    void changeProgramName (int, const juce::String&) override {}
    // The state is one empty element named by getStateTag.
    void getStateInformation (juce::MemoryBlock& destination) override;
    // Nothing is restored; the block is read safely whatever it holds.
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The tag name of the state element.
    virtual juce::String getStateTag() = 0;
    // Fill a synthesiser with the subclass's sounds and voices.
    virtual void addSounds (juce::Synthesiser& target) = 0;
    virtual void addVoices (juce::Synthesiser& target) = 0;
    // Called at the end of prepareToPlay.
    virtual void onPrepare (double sampleRate, int maximumBlockSize) {}
    // Called at the end of processBlock with the rendered buffer.
    virtual void onRendered (juce::AudioBuffer<float>& buffer) {}
    // For a subclass's editor to report that it opened or closed.
    virtual void onEditorOpened() {}
    virtual void onEditorClosed() {}

    juce::MidiMessageCollector collector;
    juce::MidiKeyboardState keyboardState;
    juce::Synthesiser synth;

protected:
    // Clears the output channels that carry no input, so they start silent.
    void clearChannelsWithoutInput (juce::AudioBuffer<float>& buffer);
};
