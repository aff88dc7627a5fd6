#pragma once

#include <juce_core/juce_core.h>

// The user's display language as a code such as "pt-BR" or "en-US", taken from
// the locale environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG in that order);
// the framework's answer when none of them is set.
juce::String getDisplayLanguage();

// Portuguese for codes starting with "pt" or "por", English otherwise.
bool isPortugueseLanguage (const juce::String& languageCode);
