#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The rules of preset files: their folder, their names, reading and the
// messages for a failed load. The preset box (ui/PresetHandler.h) applies them.

enum class PresetLoadStatus
{
    ok,
    fileNotFound,
    isDirectory,
    badXml,
    tooLarge
};

// Largest preset file that is read; real ones are a few hundred bytes.
constexpr juce::int64 maxPresetFileSize = 64 * 1024;
// Longest preset name, in characters, that names a file.
constexpr int maxPresetNameLength = 100;

// Removes what may not stand in a file name, trims spaces and dots, avoids the
// reserved device names and caps the length. An empty result is no name.
juce::String sanitisePresetName (const juce::String& name);
// True for "CON", "PRN", "AUX", "NUL", "COM1".."COM9", "LPT1".."LPT9", in any
// letter case, also as the part of a name before its first dot ("nul.txt").
bool isReservedDeviceName (const juce::String& name);
// Parses preset text: only what the state reader's XML check accepts (no
// document type definitions, bounded nesting) reaches the framework's reader.
std::unique_ptr<juce::XmlElement> parsePresetText (const juce::String& text);
// Reads a preset file as text (at most maxPresetFileSize bytes) and parses it.
std::unique_ptr<juce::XmlElement> loadXmlFile (const juce::File& file, PresetLoadStatus& status);
// The default preset folder, each missing level created.
juce::File defaultPresetFolder();
// Only an absolute path to an existing directory serves as a preset folder.
bool isUsablePresetFolder (const juce::String& path);
// The message shown for a failed load.
juce::String loadErrorMessage (PresetLoadStatus status);
