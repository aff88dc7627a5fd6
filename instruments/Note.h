#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class Instrument;

// A voice of the instrument library: plays one note of an Instrument for a
// juce::Synthesiser, on the audio thread. Subclasses render through `render`
// and add their output to the buffer; the note's pitch follows the pitch
// wheel from the note's start, up to an octave either way.
class Note : public juce::SynthesiserVoice
{
public:
    using juce::SynthesiserVoice::renderNextBlock;

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                    int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override { onNoteStop (velocity, allowTailOff); }
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void aftertouchChanged (int newAftertouchValue) override;
    void channelPressureChanged (int newChannelPressureValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    virtual void setInstrument (juce::SynthesiserSound* sound);
    virtual void onNoteStart() {}
    virtual void onNoteStop (float velocity, bool allowTailOff) {}
    // Adds this note's next numSamples output samples to the buffer from startSample.
    virtual void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) = 0;
    virtual bool isPitchBendEnabled() { return true; }
    // The wheel's whole travel, bottom to top, in octaves: the default 2 bends
    // the note by an octave either way from the centre.
    virtual float getPitchBendRange() { return 2.0f; }
    // bend in octaves
    virtual void setPitchBend (float bend);
    virtual void onController (int number, float value) {}
    virtual void onChannelPressure (float value) {}
    virtual void setLevel (float newLevel) { level = newLevel; }

    int note = 0;
    float level = 0.0f;
    float frequency = 0.0f;
    int samplesPlayed = 0;
    float secondsPlayed = 0.0f;
    Instrument* instrument = nullptr;

protected:
    // The end of a note of the sample voices: with tail-off the envelope
    // releases and the note plays on to the end of its recording; without,
    // the note ends at once.
    void stopWithEnvelope (juce::ADSR& adsr, bool allowTailOff);

    // Frequency of a note in equal temperament, A4 (69) at 440 Hz.
    static float noteFrequency (int noteNumber);
};
