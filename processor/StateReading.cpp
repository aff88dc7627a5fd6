/*
 * Screens XML from outside with expat before the framework's own reader sees it.
 * isAcceptableXmlDocument runs expat with handlers that share one Gate, which counts element depth
 * and refuses on a doctype, on deep nesting or on a processing instruction inside an element.
 * readStateBlock checks the binary block's header, length and UTF-8 text first and passes the
 * block on only when the screen accepts it. parseXmlText applies the same screen to plain text.
 */
#include "processor/StateReading.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <expat.h>
#include <cstring>

namespace
{
    // Shared by the expat handlers through the user-data pointer; refused records why a parse
    // stopped, since a stopped parse also reports an error.
    struct Gate
    {
        XML_Parser parser = nullptr;
        int depth = 0;
        bool refused = false;

        void refuse()
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }
    };

    Gate& gateOf (void* userData) { return *static_cast<Gate*> (userData); }

    void XMLCALL startElement (void* userData, const XML_Char*, const XML_Char**)
    {
        auto& gate = gateOf (userData);
        // Depth counts open elements, so the root is depth 1; the 65th nested element refuses when
        // the limit is 64.
        if (++gate.depth > maxXmlNestingDepth)
            gate.refuse();
    }

    void XMLCALL endElement (void* userData, const XML_Char*) { --gateOf (userData).depth; }

    void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        gateOf (userData).refuse();
    }

    void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
    {
        auto& gate = gateOf (userData);
        // At depth 0 the instruction lies in the prolog or after the root element, which is
        // allowed; expat does not report the XML declaration as one.
        if (gate.depth > 0)
            gate.refuse();
    }
}

bool isAcceptableXmlDocument (const char* utf8, size_t length)
{
    // XML_Parse takes an int length, so longer texts are refused rather than truncated.
    if (utf8 == nullptr || length == 0 || length > (size_t) std::numeric_limits<int>::max())
        return false;

    // The framework reads every text as UTF-8, whatever its declaration says.
    auto* parser = XML_ParserCreate ("UTF-8");
    if (parser == nullptr)
        return false;

    Gate gate;
    gate.parser = parser;
    XML_SetUserData (parser, &gate);
    XML_SetElementHandler (parser, startElement, endElement);
    XML_SetStartDoctypeDeclHandler (parser, startDoctype);
    XML_SetProcessingInstructionHandler (parser, processingInstruction);
    XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // One call with isFinal set parses the whole text; a refusal stops the parser, which makes
    // this call fail as well.
    const bool parsed = XML_Parse (parser, utf8, (int) length, XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree (parser);
    return parsed && ! gate.refused;
}

std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};
    // Bytes 0 to 3 hold the tag and bytes 4 to 7 a little-endian text length; a length that reads
    // as negative after the cast is rejected here.
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};
    // The declared length is capped by what the block holds: a 20-byte block declaring 100 yields
    // 12 bytes to check.
    const auto available = (size_t) juce::jmin (sizeInBytes - 8, length);
    const char* text = bytes + 8;
    // The framework reads the text up to its first zero byte.
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    const auto textLength = zero != nullptr ? (size_t) (zero - text) : available;
    if (textLength == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) textLength))
        return {};
    if (! isAcceptableXmlDocument (text, textLength))
        return {};
    // The whole original block goes to the framework, which finds the same text the checks above
    // just accepted.
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text)
{
    if (! isAcceptableXmlDocument (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return {};
    juce::XmlDocument document (text);
    // No input source means the reader cannot open any external file the document refers to.
    document.setInputSource (nullptr);
    return document.getDocumentElement();
}
