#pragma once

#include "instruments/Note.h"
#include <cmath>
#include <cstdint>
#include <vector>

// What the voices of zoned recordings share: channel 0 of the note's
// recording, read at an increment re-pitched from the zone's root and bent
// by the wheel, times the envelope and a gain, on output channels 0 and 1
// (half of it on a mono output). The note ends once past the recording.
class ZoneVoice : public Note
{
public:
    void onNoteStop (float velocity, bool allowTailOff) override { stopWithEnvelope (adsr, allowTailOff); }
    void setPitchBend (float bend) override { increment = baseIncrement * std::exp2 ((double) bend); }
    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    double baseIncrement = 0.0;
    double increment = 1.0;      // source samples per output sample, with the bend
    double position = 0.0;
    juce::ADSR adsr;

protected:
    // The recording of the current note, or null when the sound cannot play it.
    virtual const juce::AudioBuffer<float>* currentRecording() = 0;
    virtual float recordingGain() const = 0;

    // Starts reading the current recording from the zone with the given
    // root notes; a sound outside its limits, or no output rate, ends the
    // note at once: it is silent.
    void startRecording (double sourceSampleRate, const std::vector<int32_t>& rootNotes, int zone,
                         const juce::ADSR::Parameters& envelope);
};
