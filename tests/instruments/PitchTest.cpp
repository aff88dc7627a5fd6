// Pitch of the voices, measured on their output.
#include <gtest/gtest.h>
#include "instruments/InstrumentTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace pitch_test
{

using namespace instrument_test;
using juce::MidiMessage;

TEST (InstrumentPitch, NotesSoundAtTheirEqualTemperedFrequency)
{
    // Two seconds of a 100 Hz sine: read one table sample per output sample at 100 Hz.
    struct Case { int note; double hz; };
    for (auto c : { Case { 69, 440.0 }, Case { 81, 880.0 }, Case { 57, 220.0 }, Case { 60, 261.6256 } })
    {
        SCOPED_TRACE (c.note);
        SynthRig rig (makeWavetable (sine (100.0, 44100.0, 88200), 100.0f));
        rig.synth.noteOn (1, c.note, 1.0f);
        const auto out = rig.render (8192, 1);
        EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 0, 8192, 44100.0), c.hz, c.hz * 5e-4);
        EXPECT_NEAR (rig.voice().frequency, c.hz, 1e-3);
    }
}

TEST (InstrumentPitch, WheelBendsFromTheNoteStartAndWhileItSounds)
{
    // A 1 kHz recording on its root: the output frequency is 1 kHz times the bend.
    struct Case { int wheel; double factor; };
    for (auto c : { Case { 8192, 1.0 }, Case { 16383, 1.99992 }, Case { 0, 0.49998 } })
    {
        SCOPED_TRACE (c.wheel);
        SynthRig rig (makeMultiSampler ({ sine (1000.0, 44100.0, 44100) }, { 69 }, 44100.0));
        rig.render (64, 2, midiOf ({ { 0, MidiMessage::pitchWheel (1, c.wheel) } }));
        rig.synth.noteOn (1, 69, 1.0f);
        const auto out = rig.render (8192);
        EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 0, 8192, 44100.0), 1000.0 * c.factor, 0.01);
        EXPECT_NEAR (measureFrequency (out.getReadPointer (1), 0, 8192, 44100.0), 1000.0 * c.factor, 0.01);

        // Back to the centre while the note sounds.
        const auto after = rig.render (4096, 2, midiOf ({ { 0, MidiMessage::pitchWheel (1, 8192) } }));
        EXPECT_NEAR (measureFrequency (after.getReadPointer (0), 0, 4096, 44100.0), 1000.0, 0.01);
    }

    // The wavetable voice follows the wheel through its frequency.
    SynthRig table (makeWavetable (sine (100.0, 44100.0, 88200), 100.0f));
    table.render (64, 1, midiOf ({ { 0, MidiMessage::pitchWheel (1, 16383) } }));
    table.synth.noteOn (1, 69, 1.0f);
    const auto out = table.render (8192, 1);
    EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 0, 8192, 44100.0), 880.0, 0.5);
}

TEST (InstrumentPitch, SingleSampleVoiceIgnoresTheWheel)
{
    SynthRig rig (makeSamplerSound (sine (1000.0, 44100.0, 44100), 69, 44100.0));
    rig.render (64, 2, midiOf ({ { 0, MidiMessage::pitchWheel (1, 16383) } }));
    rig.synth.noteOn (1, 69, 1.0f);
    const auto out = rig.render (4096, 2, midiOf ({ { 2048, MidiMessage::pitchWheel (1, 0) } }));
    EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 0, 2048, 44100.0), 1000.0, 0.01);
    EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 2048, 4096, 44100.0), 1000.0, 0.01);
}

TEST (InstrumentPitch, RecordingsKeepTheirPitchAtAnotherOutputRate)
{
    // A 1 kHz sine recorded at 48 kHz, played on its root at 44.1 kHz.
    const auto recording = [] { return sine (1000.0, 48000.0, 48000); };
    {
        SynthRig rig (makeSamplerSound (recording(), 60, 48000.0), 44100.0);
        rig.synth.noteOn (1, 60, 1.0f);
        EXPECT_NEAR (rig.voice<MySamplerVoice>().pitchRatio, 1.0884, 1e-4);
        const auto out = rig.render (8192);
        EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 0, 8192, 44100.0), 1000.0, 0.01);
    }
    {
        SynthRig rig (makeMultiSampler ({ recording() }, { 60 }, 48000.0), 44100.0);
        rig.synth.noteOn (1, 60, 1.0f);
        EXPECT_NEAR (rig.voice<MultiSamplerVoice>().increment, 1.0884, 1e-4);
        const auto out = rig.render (8192);
        EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 0, 8192, 44100.0), 1000.0, 0.01);
    }
    {
        SynthRig rig (makeVelocitySampler ({ { recording() } }, { 60 }, 1, 48000.0), 44100.0);
        rig.synth.noteOn (1, 60, 1.0f);
        EXPECT_NEAR (rig.voice<VelocityMultiSamplerVoice>().increment, 1.0884, 1e-4);
        const auto out = rig.render (8192);
        EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 0, 8192, 44100.0), 1000.0, 0.01);
    }
}

} // namespace pitch_test
} // namespace
