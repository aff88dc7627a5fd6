/*
 * Applies the preset-file rules. Name cleaning drops characters a file name may not hold and works
 * around reserved device names. loadXmlFile checks existence, type and size before and after
 * reading, and reports each failure as a status that loadErrorMessage turns into text. The folder
 * helpers build the default folder under the user's application data and accept only absolute
 * paths to existing directories.
 */
#include "ui/PresetFiles.h"
#include "processor/StateReading.h"

bool isReservedDeviceName (const juce::String& name)
{
    // For example, "com3 .txt" gives the stem "COM3", which is reserved; "COM0" and "COM10" are
    // not.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    if (stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")))
        return stem[3] >= '1' && stem[3] <= '9';
    return false;
}

namespace
{
bool isSpaceOrDot (juce::juce_wchar c)
{
    // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
    return c == '.' || c == ' ' || (c >= 9 && c <= 13);
}

juce::String trimSpacesAndDots (const juce::String& s)
{
    int start = 0, end = s.length();
    while (start < end && isSpaceOrDot (s[start]))
        ++start;
    while (end > start && isSpaceOrDot (s[end - 1]))
        --end;
    return s.substring (start, end);
}
} // namespace

juce::String sanitisePresetName (const juce::String& name)
{
    juce::String kept;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Control characters, DEL and the nine listed characters are dropped, not replaced, so
        // "a/b?" becomes "ab".
        if (c < 32 || c == 127 || juce::String ("<>:\"/\\|?*").containsChar (c))
            continue;
        kept += juce::String::charToString (c);
    }

    auto result = trimSpacesAndDots (kept);
    // Cutting to the cap can leave trailing dots or spaces at the new end, so the trim runs again.
    if (result.length() > maxPresetNameLength)
        result = trimSpacesAndDots (result.substring (0, maxPresetNameLength));

    if (result.isNotEmpty() && isReservedDeviceName (result))
    {
        // The underscore goes after the stem, so "CON" becomes "CON_" and "nul.txt" becomes
        // "nul_.txt".
        const int dot = result.indexOfChar ('.');
        result = dot < 0 ? result + "_" : result.substring (0, dot) + "_" + result.substring (dot);
    }
    return result;
}

std::unique_ptr<juce::XmlElement> parsePresetText (const juce::String& text)
{
    return parseXmlText (text);
}

std::unique_ptr<juce::XmlElement> loadXmlFile (const juce::File& file, PresetLoadStatus& status)
{
    // A default-constructed File stands for no path.
    if (file == juce::File() || ! file.exists())
    {
        status = PresetLoadStatus::fileNotFound;
        return {};
    }
    if (file.isDirectory())
    {
        status = PresetLoadStatus::isDirectory;
        return {};
    }
    if (file.getSize() > maxPresetFileSize)
    {
        status = PresetLoadStatus::tooLarge;
        return {};
    }

    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        // A file that exists but cannot be opened is reported as not found.
        status = PresetLoadStatus::fileNotFound;
        return {};
    }
    // read no more than the cap, even if the file grew after the size check
    juce::MemoryBlock data;
    // Asking for one byte past the cap is how a file larger than the cap shows up here.
    in.readIntoMemoryBlock (data, maxPresetFileSize + 1);
    if ((juce::int64) data.getSize() > maxPresetFileSize)
    {
        status = PresetLoadStatus::tooLarge;
        return {};
    }

    auto root = parsePresetText (data.toString());
    // Any parse failure, including text rejected by the state reader's check, is reported as
    // badXml.
    status = root != nullptr ? PresetLoadStatus::ok : PresetLoadStatus::badXml;
    return root;
}

juce::String loadErrorMessage (PresetLoadStatus status)
{
    switch (status)
    {
        case PresetLoadStatus::fileNotFound: return "File not found.";
        case PresetLoadStatus::isDirectory: return "Preset is a directory.";
        case PresetLoadStatus::badXml: return "Bad XML.";
        case PresetLoadStatus::tooLarge: return "File too large.";
        case PresetLoadStatus::ok: break;
    }
    // The ok status has no message, so the result is an empty string.
    return {};
}

juce::File defaultPresetFolder()
{
    // Each missing level is created in turn, so the first call on a new system builds the whole
    // chain.
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    for (auto* level : { "Orsel Vantrip", "SilkVarnish", "Presets" })
    {
        folder = folder.getChildFile (level);
        if (! folder.isDirectory())
            folder.createDirectory();
    }
    return folder;
}

bool isUsablePresetFolder (const juce::String& path)
{
    // A relative path is rejected before any juce::File is built from it, since juce::File expects
    // absolute paths.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;
    return juce::File (path).isDirectory();
}
