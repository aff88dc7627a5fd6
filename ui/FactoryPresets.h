#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The nineteen built-in presets, in the order the preset box lists them.
struct FactoryPresetText
{
    const char* name;
    const char* text; // NUL-terminated UTF-8 preset file text
};

const std::array<FactoryPresetText, 19>& factoryPresetTexts();

// Registers every factory preset in a preset box, then refreshes its selection.
template <typename Box>
void addFactoryPresets (Box& box)
{
    for (auto& preset : factoryPresetTexts())
        box.addDefaultPreset (preset.name, preset.text);
    box.refreshSelection();
}
