/*
 * Helpers behind Parameter and ParameterValue: made-up identifiers for parameters that have none,
 * the text reading of a switch, and a number reader for XML attributes. The reader turns an
 * exponent too large for a double into infinity or zero instead of failing.
 */
#include "processor/Parameter.h"
#include <charconv>
#include <cmath>

namespace
{
    std::atomic<int> floatIdCounter { 0 };
    std::atomic<int> boolIdCounter { 0 };

    template <typename T>
    juce::String ensureId (Parameter<T>& p, std::atomic<int>& counter)
    {
        if (p.id.isEmpty())
            p.id = "Parr" + juce::String (counter.fetch_add (1) + 1);
        return p.id;
    }
}

void initBoolParameter (Parameter<bool>& p, const juce::String& id, const juce::String& name)
{
    p.init (id, name);
}

juce::String ensureParameterID (Parameter<float>& p) { return ensureId (p, floatIdCounter); }
juce::String ensureParameterID (Parameter<bool>& p) { return ensureId (p, boolIdCounter); }

bool parseBoolText (const juce::String& text)
{
    // Every other character is dropped before reading. For example, "On 0.7" leaves "0.7", which
    // is true, and text with no digits reads as 0, which is false.
    const auto digits = text.retainCharacters ("-0123456789.");
    return digits.getDoubleValue() >= 0.5;
}

double readDoubleAttribute (const juce::XmlElement& element, const juce::String& name, double def)
{
    if (! element.hasAttribute (name))
        return def;
    const auto text = element.getStringAttribute (name).trimStart();
    const std::string utf8 = text.toStdString();
    const char* first = utf8.c_str();
    const char* last = first + utf8.size();
    // std::from_chars rejects a leading '+', so it is skipped here.
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const auto result = std::from_chars (first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too large or too small for a double: infinity or zero of its sign.
        const bool negative = *first == '-';
        const char* e = first;
        while (e != last && *e != 'e' && *e != 'E')
            ++e;
        // "1e-400" has a '-' after the 'e', so it reads as 0; "1e400" reads as HUGE_VAL.
        const bool tiny = e != last && e + 1 != last && e[1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
        return negative ? -value : value;
    }
    // Any other parse failure reads as 0.
    return result.ec == std::errc() ? value : 0.0;
}
