/*
 * Tests how the display language is picked from the locale environment and which language codes
 * count as Portuguese.
 */
#include "ui/DisplayLanguage.h"
#include "ui/UiTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace display_language_test
{

TEST (DisplayLanguage, LocaleEnvironmentInOrder)
{
    struct Case
    {
        const char *language, *lcAll, *lcMessages, *lang, *expected;
    };
    // LANGUAGE beats LC_ALL, then LC_MESSAGES, then LANG. An empty value is skipped and only the
    // first entry of a colon list counts. The encoding and any @ suffix are dropped and the
    // underscore becomes a hyphen. The C locale gives plain "en".
    const Case cases[] = {
        { nullptr, nullptr, nullptr, "pt_BR.UTF-8", "pt-BR" },
        { nullptr, nullptr, nullptr, "en_US.UTF-8", "en-US" },
        { "pt_PT:en", nullptr, nullptr, "en_US.UTF-8", "pt-PT" },
        { "", "es_ES.UTF-8@euro", "pt_BR.UTF-8", "pt_BR.UTF-8", "es-ES" },
        { nullptr, nullptr, "pt_BR", "en_US.UTF-8", "pt-BR" },
        { nullptr, "C", nullptr, "pt_BR.UTF-8", "en" },
    };
    for (auto& c : cases)
    {
        uitest::ScopedEnv a ("LANGUAGE", c.language), b ("LC_ALL", c.lcAll), d ("LC_MESSAGES", c.lcMessages),
            e ("LANG", c.lang);
        EXPECT_EQ (getDisplayLanguage(), c.expected);
    }
}

TEST (DisplayLanguage, PortugueseCodes)
{
    // Matching is case-sensitive: "PT-BR" and "Portuguese" are rejected while their lower-case
    // forms pass.
    for (auto* code : { "pt-BR", "pt-PT", "pt", "por", "portuguese" })
        EXPECT_TRUE (isPortugueseLanguage (code)) << code;
    for (auto* code : { "en-US", "es-ES", "PT-BR", "po", "", "Portuguese" })
        EXPECT_FALSE (isPortugueseLanguage (code)) << code;
}

} // namespace display_language_test
} // namespace
