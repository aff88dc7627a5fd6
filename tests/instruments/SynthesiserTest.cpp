// Notes, sounds, voices and controllers through the framework's synthesiser.
#include <gtest/gtest.h>
#include "instruments/InstrumentTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace synthesiser_test
{

using namespace instrument_test;
using juce::MidiMessage;

TEST (InstrumentSynthesiser, SingleSampleSoundCoversTheNotesSetInItsRange)
{
    struct Case { int note; bool plays; };
    for (auto c : { Case { 59, false }, Case { 60, true }, Case { 66, true }, Case { 72, true }, Case { 73, false },
                    Case { -1, false }, Case { 127, false } })
    {
        SCOPED_TRACE (c.note);
        // A fresh sound per case; the last two arguments set the range to 60 through 72, and the
        // cases 60 and 72 show that both ends are included. Just outside it, 59, 73 and 127 are
        // refused.
        auto* sound = makeSamplerSound (constant (1.0f, 1000), 60, 44100.0, flatEnvelope(), 60, 72);
        SynthRig rig (sound);
        EXPECT_EQ (sound->appliesToNote (c.note), c.plays);
        // A note of -1 is only put to appliesToNote; it is never sent to noteOn.
        if (c.note >= 0)
        {
            rig.synth.noteOn (1, c.note, 1.0f);
            EXPECT_EQ (rig.anyVoiceActive(), c.plays);
            // With a constant 1.0 recording and a flat envelope, any note that plays gives a
            // magnitude above zero, so the magnitude test matches the expected result exactly.
            EXPECT_EQ (rig.render (64).getMagnitude (0, 64) > 0.0f, c.plays);
        }
    }
}

TEST (InstrumentSynthesiser, EachVoicePlaysOnlyItsOwnSoundClass)
{
    juce::Synthesiser synth;
    synth.setCurrentPlaybackSampleRate (44100.0);
    juce::ReferenceCountedArray<Instrument> sounds;
    sounds.add (makeSamplerSound (constant (0.5f, 1000), 60, 44100.0));
    sounds.add (makeMultiSampler ({ constant (0.5f, 1000) }, { 60 }, 44100.0));
    sounds.add (makeVelocitySampler ({ { constant (0.5f, 1000) } }, { 60 }, 1, 44100.0));
    sounds.add (makeWavetable (constant (0.5f, 1000), 440.0f));
    // Voices in the reverse order of their sounds.
    for (int i = sounds.size() - 1; i >= 0; --i)
        synth.addVoice (sounds[i]->createVoice());
    for (auto* s : sounds)
        synth.addSound (s);

    // The full matrix: each voice accepts exactly the one sound that created it and refuses the
    // other three.
    for (int v = 0; v < synth.getNumVoices(); ++v)
        for (int s = 0; s < sounds.size(); ++s)
            EXPECT_EQ (synth.getVoice (v)->canPlaySound (sounds[s]), s == sounds.size() - 1 - v) << v << " " << s;

    // One note starts all four voices, each paired with the sound of its own class rather than the
    // first sound it was added after.
    synth.noteOn (1, 64, 1.0f);
    for (int v = 0; v < synth.getNumVoices(); ++v)
    {
        EXPECT_TRUE (synth.getVoice (v)->isVoiceActive());
        EXPECT_EQ (synth.getVoice (v)->getCurrentlyPlayingSound().get(), sounds[sounds.size() - 1 - v]);
    }

    // A synthesiser without a voice of the sound's class plays nothing.
    SynthRig mismatched (makeMultiSampler ({ constant (0.5f, 1000) }, { 60 }, 44100.0), 44100.0, 0);
    mismatched.synth.addVoice (new WaveTableNote());
    // With stealing off, noteOn can only take a free voice that accepts the sound, and the one
    // wavetable voice refuses a multi-sample sound.
    mismatched.synth.setNoteStealingEnabled (false);
    mismatched.synth.noteOn (1, 60, 1.0f);
    EXPECT_FALSE (mismatched.anyVoiceActive());
}

TEST (InstrumentSynthesiser, NoteOnAndOffTakeEffectAtTheirSamplePositions)
{
    const std::vector<std::function<Instrument*()>> kinds {
        [] { return makeSamplerSound (constant (1.0f, 4000), 60, 44100.0); },
        [] { return makeMultiSampler ({ constant (1.0f, 4000) }, { 60 }, 44100.0); },
        [] { return makeVelocitySampler ({ { constant (1.0f, 4000) } }, { 60 }, 1, 44100.0); },
    };
    for (const auto& make : kinds)
    {
        SynthRig rig (make());
        // Both events fall inside one 512-sample block, at samples 100 and 300.
        const auto out = rig.render (512, 2, midiOf ({ { 100, MidiMessage::noteOn (1, 60, (juce::uint8) 127) },
                                                        { 300, MidiMessage::noteOff (1, 60) } }));
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ (out.getSample (0, k), k >= 100 && k < 300 ? 1.0f : 0.0f) << k;
    }
}

TEST (InstrumentSynthesiser, AftertouchSetsTheLevelAndOtherControllersChangeNothing)
{
    const std::vector<std::function<Instrument*()>> kinds {
        [] { return makeSamplerSound (sine (500.0, 44100.0, 8000), 60, 44100.0); },
        [] { return makeMultiSampler ({ sine (500.0, 44100.0, 8000) }, { 60 }, 44100.0); },
        [] { return makeVelocitySampler ({ { sine (500.0, 44100.0, 8000) } }, { 60 }, 1, 44100.0); },
        [] { return makeWavetable (sine (500.0, 44100.0, 8000), 261.6256f); },
    };
    // Channel pressure and controllers 1, 7 and 74 are all sent, and none of them may change the
    // output.
    const auto controllers = midiOf ({ { 64, MidiMessage::channelPressureChange (1, 100) },
                                       { 128, MidiMessage::controllerEvent (1, 1, 90) },
                                       { 192, MidiMessage::controllerEvent (1, 7, 10) },
                                       { 256, MidiMessage::controllerEvent (1, 74, 127) } });
    for (const auto& make : kinds)
    {
        SynthRig plain (make()), controlled (make());
        for (auto* rig : { &plain, &controlled })
            rig->synth.noteOn (1, 60, 0.75f);
        const auto expected = plain.render (512);
        const auto out = controlled.render (512, 2, controllers);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k)
                ASSERT_EQ (out.getSample (c, k), expected.getSample (c, k));
        // The level stays the note-on velocity, 0.75.
        EXPECT_EQ (controlled.voice().level, 0.75f);

        controlled.render (64, 2, midiOf ({ { 0, MidiMessage::aftertouchChange (1, 60, 64) } }));
        // Polyphonic aftertouch 64 on note 60 sets the level to 64/127, about 0.504.
        EXPECT_NEAR (controlled.voice().level, 0.504f, 1e-3f);
        // Another note's aftertouch leaves this one alone.
        controlled.render (64, 2, midiOf ({ { 0, MidiMessage::aftertouchChange (1, 61, 10) } }));
        EXPECT_NEAR (controlled.voice().level, 0.504f, 1e-3f);
    }
}

} // namespace synthesiser_test
} // namespace
