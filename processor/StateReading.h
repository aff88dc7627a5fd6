#pragma once

#include <juce_core/juce_core.h>
#include <cstddef>
#include <memory>

// Reading plug-in states and preset texts that come from outside: hosts'
// project files, preset folders. The framework's XML reader is made for
// documents it wrote itself: some malformed texts send it into an endless
// loop, and deep nesting exhausts its recursion. Every text is first checked
// by expat, a parser made for untrusted input, and only a document it accepts
// reaches the framework's reader.

// Deepest element nesting a state or preset document may have.
constexpr int maxXmlNestingDepth = 64;

// True when the UTF-8 text is one well-formed XML document without a
// document type declaration, with no processing instruction inside its
// elements (the framework's reader loops on those) and with elements nested
// at most maxXmlNestingDepth deep.
bool isAcceptableXmlDocument (const char* utf8, size_t length);

// Reads the framework's binary XML block; text that is not valid UTF-8 or not
// an acceptable document yields nothing, like any other block that holds no
// document.
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);

// Parses preset or state text once it is found acceptable; nothing otherwise.
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text);
