/*
 * Starts a zoned note: it sets the read step and resets the position, and ends the note at once
 * when there is no recording or the step cannot play. Render stops the note without tail-off once
 * the recording is gone or fully read.
 */
#include "instruments/ZoneVoice.h"
#include "instruments/SampleReading.h"

void ZoneVoice::startRecording (double sourceSampleRate, const std::vector<int32_t>& rootNotes, int zone,
                                const juce::ADSR::Parameters& envelope)
{
    // baseIncrement keeps the unbent step, so setPitchBend always scales from it.
    baseIncrement = increment = zoneIncrement (sourceSampleRate, getSampleRate(), rootNotes, zone, note);
    position = 0.0;
    if (currentRecording() == nullptr || ! isPlayableIncrement (increment))
    {
        clearCurrentNote();
        return;
    }
    startEnvelope (adsr, getSampleRate(), envelope);
}

void ZoneVoice::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const auto* recording = currentRecording();
    if (recording == nullptr
        || ! addMonoRecording (*recording, position, increment, adsr, recordingGain(), buffer, startSample, numSamples))
        stopNote (0.0f, false);
}
