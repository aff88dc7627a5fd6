#include "processor/FXProcessor.h"

BasicFXProcessor::BasicFXProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    currentOutputChannels.store (getMainBusNumOutputChannels(), std::memory_order_relaxed);
}

BasicFXProcessor::~BasicFXProcessor() = default;

bool BasicFXProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const bool supported = (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo())
                        && layouts.getMainInputChannelSet() == out;

    // A layout we accept is told apart by its output: mono or stereo.
    if (supported && out.size() == currentOutputChannels.load (std::memory_order_relaxed))
        refusedSinceCurrent.store (false, std::memory_order_relaxed);
    else if (! supported && ! layouts.getMainInputChannelSet().isDisabled() && ! out.isDisabled())
        refusedSinceCurrent.store (true, std::memory_order_relaxed);
    return supported;
}

// When a VST3 host asks for a layout we refuse (stereo in, mono out on a
// mono track), the framework looks for the nearest layout we accept and
// adopts it (mono in, mono out) while telling the host the request failed.
// Hosts then go on sending the channels they had, and the framework
// silences every block whose channel counts differ from ours. So after a
// refusal we keep the layout we have: the next change is refused, once.
// The search ends either in that attempt or, when it finds nothing better
// than the current layout, in accepting the current layout again, which
// drops the note; so does any layout the framework adopts by another path
// (processorLayoutsChanged). A layout with a bus switched off is what the
// framework asks about when a host switches buses on one at a time; it
// adopts nothing after that refusal, so that answer leaves no note.
bool BasicFXProcessor::canApplyBusesLayout (const BusesLayout& layouts) const
{
    if (refusedSinceCurrent.exchange (false, std::memory_order_relaxed))
        return false;
    const bool supported = isBusesLayoutSupported (layouts);
    refusedSinceCurrent.store (false, std::memory_order_relaxed);
    return supported;
}

// Every path by which the framework adopts a layout ends here, the ones that
// never ask canApplyBusesLayout too (setPlayConfigDetails, a bus's
// setCurrentLayout): a layout adopted settles whatever request came before.
void BasicFXProcessor::processorLayoutsChanged()
{
    currentOutputChannels.store (getMainBusNumOutputChannels(), std::memory_order_relaxed);
    refusedSinceCurrent.store (false, std::memory_order_relaxed);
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
