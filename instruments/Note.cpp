/*
 * Base voice behaviour: startNote records note, velocity and sound, lets the subclass start, then
 * sets the frequency from the pitch wheel or the plain note. Controller, aftertouch and pressure
 * values are scaled to 0..1 for the hooks, and renderNextBlock keeps the play counters.
 */
#include "instruments/Note.h"
#include "instruments/Instrument.h"
#include <cmath>

void Note::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                      int currentPitchWheelPosition)
{
    note = midiNoteNumber;
    samplesPlayed = 0;
    secondsPlayed = 0.0f;
    level = velocity;
    setInstrument (sound);
    // onNoteStart runs before the frequency is set, so it still sees the previous note's
    // frequency.
    onNoteStart();
    if (isPitchBendEnabled())
        pitchWheelMoved (currentPitchWheelPosition);
    else
        frequency = noteFrequency (midiNoteNumber);
}

void Note::pitchWheelMoved (int newPitchWheelValue)
{
    // Centre 8192 gives 0; the top, 16383, gives 2 * 8191 / 16383, just under one octave; 0 gives
    // just over one octave down.
    setPitchBend (getPitchBendRange() * (float) (newPitchWheelValue - 8192) / 16383.0f);
}

void Note::controllerMoved (int controllerNumber, int newControllerValue)
{
    onController (controllerNumber, (float) newControllerValue / 127.0f);
}

void Note::aftertouchChanged (int newAftertouchValue)
{
    setLevel ((float) newAftertouchValue / 127.0f);
}

void Note::channelPressureChanged (int newChannelPressureValue)
{
    onChannelPressure ((float) newChannelPressureValue / 127.0f);
}

void Note::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! isVoiceActive())
        return;
    const int before = samplesPlayed;
    render (buffer, startSample, numSamples);
    // The block is counted only if render did not advance samplesPlayed itself.
    if (samplesPlayed == before)
        samplesPlayed += numSamples;
    if (getSampleRate() > 0.0)
        secondsPlayed += (float) (numSamples / getSampleRate());
}

void Note::setInstrument (juce::SynthesiserSound* sound)
{
    instrument = dynamic_cast<Instrument*> (sound);
}

void Note::setPitchBend (float bend)
{
    if (isPitchBendEnabled())
        frequency = noteFrequency (note) * std::exp2 (bend);
}

void Note::stopWithEnvelope (juce::ADSR& adsr, bool allowTailOff)
{
    if (allowTailOff)
    {
        adsr.noteOff();
        return;
    }
    clearCurrentNote();
    adsr.reset();
}

float Note::noteFrequency (int noteNumber)
{
    return 440.0f * std::exp2 ((float) (noteNumber - 69) / 12.0f);
}
