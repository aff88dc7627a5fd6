#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class BasicFXProcessor;

// The editor base through which the processor reaches an open editor. The
// processor calls these on the message thread (or holding the message-manager
// lock): `attachToPreset` after a chain rebuild while `controlsReady` is set,
// `saveEditorState` / `loadEditorState` from its state operations with the
// root element of the plug-in state.
class GuiEditor : public juce::AudioProcessorEditor
{
public:
    explicit GuiEditor (BasicFXProcessor& owner);
    ~GuiEditor() override; // tells the processor the editor is going away

    virtual void attachToPreset() = 0;
    virtual void saveEditorState (juce::XmlElement& stateRoot) {}
    virtual void loadEditorState (const juce::XmlElement& stateRoot) {}

    BasicFXProcessor* fxProcessor = nullptr;
    bool controlsReady = false; // set once the controls can be bound (message thread)
};
