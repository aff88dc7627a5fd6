#pragma once

#include "processor/EditorLink.h"
#include <juce_audio_processors/juce_audio_processors.h>

class BasicFXProcessor;

// The editor base through which the processor reaches an open editor (see
// EditorLink for what the processor calls, and when).
class GuiEditor : public juce::AudioProcessorEditor, public EditorLink
{
public:
    explicit GuiEditor (BasicFXProcessor& owner);
    ~GuiEditor() override; // tells the processor the editor is going away

    BasicFXProcessor* fxProcessor = nullptr;
};
