/*
 * Walks the locale variables in order and turns the first usable one into a code such as "pt-BR".
 * It maps "C" and "POSIX" to "en". A variable that is unset, empty, or blank after cutting is
 * skipped.
 */
#include "ui/DisplayLanguage.h"

#include <cstdlib>

juce::String getDisplayLanguage()
{
    for (auto* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const char* value = std::getenv (variable);
        if (value == nullptr || *value == 0)
            continue;

        // "pt_BR.UTF-8@euro", or a list "pt_BR:en" for LANGUAGE: the first entry, without codeset and modifier
        auto code = juce::String::fromUTF8 (value).upToFirstOccurrenceOf (":", false, false);
        code = code.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false).trim();
        // A value such as ".UTF-8" leaves nothing here, so the next variable is tried.
        if (code.isEmpty())
            continue;
        if (code == "C" || code == "POSIX")
            return "en";
        return code.replaceCharacter ('_', '-');
    }
    return juce::SystemStats::getDisplayLanguage();
}

bool isPortugueseLanguage (const juce::String& languageCode)
{
    return languageCode.startsWith ("pt") || languageCode.startsWith ("por");
}
