#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class Note;

// A sound of the instrument library: what a juce::Synthesiser can play. Each
// sound class comes with the voice class that renders it (createVoice).
class Instrument : public juce::SynthesiserSound
{
public:
    ~Instrument() override = default;

    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }

    // Settings a sound may offer to an editor; none of the library's sounds has any.
    virtual const juce::XmlElement* getSettings() const { return nullptr; }
    virtual void applySettings (const juce::XmlElement&) {}
    virtual double getTailLengthSeconds() const { return 0.0; }
    virtual int getSuggestedNumVoices() const { return 16; }

    // A new voice of the class that plays this sound; the caller owns it
    // (hand it to juce::Synthesiser::addVoice). The voice learns its sound at
    // note start.
    virtual Note* createVoice() const = 0;
};
