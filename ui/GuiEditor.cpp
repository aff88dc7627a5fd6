/*
 * Stores the owning processor so the destructor can call its editorClosing.
 */
#include "ui/GuiEditor.h"
#include "processor/FXProcessor.h"

GuiEditor::GuiEditor (BasicFXProcessor& owner)
    : juce::AudioProcessorEditor (owner), fxProcessor (&owner)
{
}

GuiEditor::~GuiEditor()
{
    if (fxProcessor != nullptr)
        fxProcessor->editorClosing();
}
