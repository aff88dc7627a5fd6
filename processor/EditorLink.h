#pragma once

#include <juce_core/juce_core.h>

// What the processor needs of an open editor, without knowing the editor's
// classes: the editor's base class implements it, and the processor finds it
// behind the framework's getActiveEditor(). The processor calls these on the
// message thread (or holding the message-manager lock): `attachToPreset`
// after a chain rebuild while `controlsReady` is set, `saveEditorState` /
// `loadEditorState` from its state operations with the root element of the
// plug-in state.
class EditorLink
{
public:
    virtual ~EditorLink() = default;

    virtual void attachToPreset() = 0;
    virtual void saveEditorState (juce::XmlElement& stateRoot) {}
    virtual void loadEditorState (const juce::XmlElement& stateRoot) {}

    bool controlsReady = false; // set once the controls can be bound (message thread)
};
