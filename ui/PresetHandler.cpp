/*
 * Parses a factory preset's text once at construction and marks the entry valid only if parsing
 * worked. The preset box's look returns a supplied font when one is set.
 */
#include "ui/PresetHandler.h"

PresetHandlerBase::PresetDefault::PresetDefault (const juce::String& presetName, const char* xmlText)
    : PresetOption (presetName)
{
    if (xmlText != nullptr)
        xml = parsePresetText (juce::String::fromUTF8 (xmlText));
    valid = xml != nullptr;
}

juce::Font PresetBoxLAF::getComboBoxFont (juce::ComboBox& box)
{
    if (font != nullptr)
        return *font;
    return juce::LookAndFeel_V4::getComboBoxFont (box);
}
