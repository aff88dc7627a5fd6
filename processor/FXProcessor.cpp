#include "processor/FXProcessor.h"
#include <cstring>
#include <string>
#include <vector>

BasicFXProcessor::BasicFXProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

BasicFXProcessor::~BasicFXProcessor() = default;

bool BasicFXProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::String BasicFXProcessor::getStateTagName()
{
    std::call_once (tagOnce, [this] { stateTagName = makeXmlTagName (getName()); });
    return stateTagName;
}

namespace
{
    bool isNameStartChar (juce::juce_wchar c)
    {
        return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
            || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D)
            || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF)
            || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
    }

    bool isNameChar (juce::juce_wchar c)
    {
        return isNameStartChar (c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
            || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
    }
}

juce::String makeXmlTagName (const juce::String& name)
{
    auto n = name;
    if (n.isEmpty() || ! isNameStartChar (n[0]))
        n = "_" + n;
    juce::String tag;
    for (auto p = n.getCharPointer(); ! p.isEmpty(); ++p)
        if (isNameChar (*p))
            tag += juce::String::charToString (*p);
    return tag;
}

float getMeanRmsLevel (const juce::dsp::AudioBlock<float>& block)
{
    const auto channels = block.getNumChannels();
    const auto samples = block.getNumSamples();
    if (channels == 0 || samples == 0)
        return 0.0f;

    float total = 0.0f;
    for (size_t c = 0; c < channels; ++c)
    {
        const float* x = block.getChannelPointer (c);
        float s = 0.0f;
        for (size_t i = 0; i < samples; ++i)
            if (std::isfinite (x[i]))
                s = (float) ((double) s + (double) x[i] * (double) x[i]);
        total += std::sqrt (s / (float) samples);
    }
    return total / (float) channels;
}

namespace
{
    // A strict check that a text is one well-formed XML document of the kind
    // states and presets are made of (declaration, comments, elements with
    // attributes, text, character data). The framework's parser is made for
    // documents it wrote itself: some malformed texts send it into an endless
    // loop, and deep nesting exhausts its recursion. Blocks come from hosts'
    // project files and must never hang or crash the host.
    class StrictXmlCheck
    {
    public:
        StrictXmlCheck (const char* text, size_t length) : p (text), end (text + length) {}

        bool isWellFormed()
        {
            skipMisc();
            if (! element())
                return false;
            skipMisc();
            return ok && p == end;
        }

    private:
        static constexpr int maxDepth = 64;

        bool atEnd() const { return p >= end; }
        bool startsWith (const char* s) const
        {
            const auto n = std::strlen (s);
            return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
        }
        static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
        static bool isNameStart (char c)
        {
            const auto u = (unsigned char) c;
            return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
        }
        static bool isNameChar (char c)
        {
            return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }
        void skipSpace() { while (! atEnd() && isSpace (*p)) ++p; }

        bool skipPast (const char* terminator)
        {
            const auto n = std::strlen (terminator);
            for (; (size_t) (end - p) >= n; ++p)
                if (std::memcmp (p, terminator, n) == 0)
                {
                    p += n;
                    return true;
                }
            return fail();
        }

        bool fail() { ok = false; p = end; return false; }

        // Whitespace, comments and processing instructions (the declaration).
        void skipMisc()
        {
            for (;;)
            {
                skipSpace();
                if (startsWith ("<!--"))
                {
                    p += 4;
                    if (! skipPast ("-->"))
                        return;
                }
                else if (startsWith ("<?"))
                {
                    p += 2;
                    if (! name() || ! skipPast ("?>"))
                        return;
                }
                else
                    return;
            }
        }

        bool name()
        {
            if (atEnd() || ! isNameStart (*p))
                return fail();
            while (! atEnd() && isNameChar (*p))
                ++p;
            return true;
        }

        bool entity()
        {
            ++p; // '&'
            const char* start = p;
            while (! atEnd() && *p != ';' && p - start < 12)
                ++p;
            if (atEnd() || *p != ';')
                return fail();
            const std::string e (start, p);
            ++p;
            if (e == "amp" || e == "lt" || e == "gt" || e == "quot" || e == "apos")
                return true;
            if (e.size() < 2 || e[0] != '#')
                return fail();
            const bool hex = e[1] == 'x' || e[1] == 'X';
            const auto digits = e.substr (hex ? 2 : 1);
            if (digits.empty() || digits.size() > 6)
                return fail();
            long code = 0;
            for (char c : digits)
            {
                int d;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                else return fail();
                code = code * (hex ? 16 : 10) + d;
            }
            return (code > 0 && code <= 0x10FFFF) || fail();
        }

        bool attributeValue()
        {
            if (atEnd() || (*p != '"' && *p != '\''))
                return fail();
            const char quote = *p++;
            while (! atEnd() && *p != quote)
            {
                if (*p == '<')
                    return fail();
                if (*p == '&')
                {
                    if (! entity())
                        return false;
                }
                else
                    ++p;
            }
            if (atEnd())
                return fail();
            ++p;
            return true;
        }

        // '<' Name attributes ('/>' | '>' content '</' Name '>'), iteratively
        // over the nesting, with a bounded depth.
        bool element()
        {
            std::vector<std::pair<const char*, size_t>> open;
            for (;;)
            {
                if (atEnd() || *p != '<')
                    return fail();
                ++p;
                const char* tag = p;
                if (! name())
                    return false;
                const auto tagLength = (size_t) (p - tag);
                bool selfClosed = false;
                for (;;)
                {
                    const bool hadSpace = ! atEnd() && isSpace (*p);
                    skipSpace();
                    if (startsWith ("/>"))
                    {
                        p += 2;
                        selfClosed = true;
                        break;
                    }
                    if (startsWith (">"))
                    {
                        ++p;
                        break;
                    }
                    if (! hadSpace || ! name())
                        return fail();
                    skipSpace();
                    if (atEnd() || *p != '=')
                        return fail();
                    ++p;
                    skipSpace();
                    if (! attributeValue())
                        return false;
                }

                if (! selfClosed)
                {
                    if ((int) open.size() >= maxDepth)
                        return fail();
                    open.push_back ({ tag, tagLength });
                }

                // Content up to the next child element or the close tag.
                for (;;)
                {
                    if (open.empty())
                        return true;
                    if (atEnd())
                        return fail();
                    if (startsWith ("<!--"))
                    {
                        p += 4;
                        if (! skipPast ("-->"))
                            return false;
                    }
                    else if (startsWith ("<![CDATA["))
                    {
                        p += 9;
                        if (! skipPast ("]]>"))
                            return false;
                    }
                    else if (startsWith ("<?"))
                    {
                        return fail(); // the framework's reader loops on these inside elements
                    }
                    else if (startsWith ("</"))
                    {
                        p += 2;
                        const auto [openTag, openLength] = open.back();
                        if ((size_t) (end - p) < openLength || std::memcmp (p, openTag, openLength) != 0)
                            return fail();
                        p += openLength;
                        if (! atEnd() && isNameChar (*p))
                            return fail();
                        skipSpace();
                        if (atEnd() || *p != '>')
                            return fail();
                        ++p;
                        open.pop_back();
                    }
                    else if (*p == '<')
                        break; // a child element
                    else if (*p == '&')
                    {
                        if (! entity())
                            return false;
                    }
                    else
                        ++p;
                }
            }
        }

        const char* p;
        const char* end;
        bool ok = true;
    };
}

std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};
    const auto available = (size_t) juce::jmin (sizeInBytes - 8, length);
    const char* text = bytes + 8;
    // The framework reads the text up to its first zero byte.
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    const auto textLength = zero != nullptr ? (size_t) (zero - text) : available;
    if (textLength == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) textLength))
        return {};
    if (! StrictXmlCheck (text, textLength).isWellFormed())
        return {};
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
