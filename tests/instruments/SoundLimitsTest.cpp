// Sounds outside their data limits, and notes without an output rate, play
// silence and free their voice; nothing is read outside the recordings.
#include <gtest/gtest.h>
#include <limits>
#include "instruments/InstrumentTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace sound_limits_test
{

using namespace instrument_test;

namespace
{
// One case: a label for the failure trace, a factory called once per rig so every case starts from
// a fresh instrument, and how many output channels to render and check; 2 unless a case asks for
// more.
struct BrokenSound
{
    const char* what;
    std::function<Instrument*()> make;
    int outputChannels = 2;
};

// A recording whose every sample is 1.0, so any sound that leaks through shows a magnitude above
// zero.
juce::AudioBuffer<float> ones (int length) { return constant (1.0f, length); }

std::vector<BrokenSound> brokenSounds()
{
    // Only the NaN-rate case captures this; every other factory lambda captures nothing.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each entry breaks one of its kind's limits: recordings and roots or layers whose counts
    // disagree, recordings with no samples or no channel, rates of zero, below zero or NaN, a
    // length past or below the data, an extreme root, and table frequencies that are zero,
    // negative or tiny. The last case alone renders three outputs from a two-channel table.
    return {
        { "multi-sample without zones", [] { return makeMultiSampler ({}, {}, 44100.0); } },
        { "multi-sample with more roots than recordings", [] { return makeMultiSampler ({ ones (100), ones (100) }, { 36, 48, 60 }, 44100.0); } },
        { "multi-sample with more recordings than roots", [] { return makeMultiSampler ({ ones (100), ones (100), ones (100) }, { 36, 48 }, 44100.0); } },
        { "multi-sample with an empty recording", [] { return makeMultiSampler ({ juce::AudioBuffer<float> (1, 0) }, { 60 }, 44100.0); } },
        { "multi-sample with a recording of no channel", [] { return makeMultiSampler ({ juce::AudioBuffer<float>() }, { 60 }, 44100.0); } },
        { "multi-sample recorded at 0 Hz", [] { return makeMultiSampler ({ ones (100) }, { 60 }, 0.0); } },
        { "multi-sample recorded at a negative rate", [] { return makeMultiSampler ({ ones (100) }, { 60 }, -44100.0); } },
        { "multi-sample recorded at NaN", [nan] { return makeMultiSampler ({ ones (100) }, { 60 }, nan); } },
        { "layers without zones", [] { return makeVelocitySampler ({}, {}, 1, 44100.0); } },
        { "no layers", [] { return makeVelocitySampler ({ {} }, { 60 }, 0, 44100.0); } },
        { "fewer layers than numLayers", [] { return makeVelocitySampler ({ { ones (100), ones (100) } }, { 60 }, 4, 44100.0); } },
        { "layers with more roots than zones", [] { return makeVelocitySampler ({ { ones (100) } }, { 36, 60 }, 1, 44100.0); } },
        { "layers with an empty recording", [] { return makeVelocitySampler ({ { juce::AudioBuffer<float> (1, 0) } }, { 60 }, 1, 44100.0); } },
        { "layers recorded at 0 Hz", [] { return makeVelocitySampler ({ { ones (100) } }, { 60 }, 1, 0.0); } },
        { "single sample without data", [] { auto* s = makeSamplerSound (ones (100), 60, 44100.0); s->data.reset(); return s; } },
        { "single sample with empty data", [] { return makeSamplerSound (juce::AudioBuffer<float>(), 60, 44100.0); } },
        { "single sample longer than its data", [] { auto* s = makeSamplerSound (ones (100), 60, 44100.0); s->length = 101; return s; } },
        { "single sample of length 0", [] { auto* s = makeSamplerSound (ones (100), 60, 44100.0); s->length = 0; return s; } },
        { "single sample recorded at 0 Hz", [] { return makeSamplerSound (ones (100), 60, 0.0); } },
        { "single sample with an extreme root", [] { return makeSamplerSound (ones (100), std::numeric_limits<int>::min(), 44100.0); } },
        { "empty table", [] { return makeWavetable (juce::AudioBuffer<float> (1, 0), 440.0f); } },
        { "table of no channel", [] { return makeWavetable (juce::AudioBuffer<float>(), 440.0f); } },
        { "table at 0 Hz", [] { return makeWavetable (ones (100), 0.0f); } },
        { "table at a negative frequency", [] { return makeWavetable (ones (100), -440.0f); } },
        { "table at a tiny frequency", [] { return makeWavetable (ones (100), 1e-40f); } },
        { "two-channel table on three outputs", [] { return makeWavetable (constant (1.0f, 100, 2), 440.0f); }, 3 },
    };
}
} // namespace

TEST (InstrumentSoundLimits, SoundsOutsideTheirLimitsPlaySilence)
{
    for (const auto& broken : brokenSounds())
    {
        SCOPED_TRACE (broken.what);
        // The trace names the case, so a failure inside the loop says which broken sound caused
        // it.
        SynthRig rig (broken.make(), 44100.0, 2);
        // Two notes at different pitches, both of which must come out silent.
        rig.synth.noteOn (1, 60, 1.0f);
        rig.synth.noteOn (1, 72, 1.0f);
        // Every requested channel is checked over the whole 1024 samples, so silence on the third
        // output of the two-channel table counts too.
        const auto out = rig.render (1024, broken.outputChannels);
        for (int c = 0; c < broken.outputChannels; ++c)
            EXPECT_EQ (out.getMagnitude (c, 0, 1024), 0.0f);
        // Silence alone is not enough: the voice must also have freed itself rather than stay
        // active playing nothing.
        EXPECT_FALSE (rig.anyVoiceActive());
    }
}

TEST (InstrumentSoundLimits, SampleVoicesWithoutAnOutputRatePlaySilence)
{
    const std::vector<std::function<Instrument*()>> kinds {
        [] { return makeSamplerSound (ones (1000), 60, 44100.0); },
        [] { return makeMultiSampler ({ ones (1000) }, { 60 }, 44100.0); },
        [] { return makeVelocitySampler ({ { ones (1000) } }, { 60 }, 1, 44100.0); },
    };
    for (const auto& make : kinds)
    {
        SynthRig rig (make());
        // The rig has already set a rate on the voice; this overrides it with zero before the note
        // starts, so the voice plays with no output rate.
        rig.synth.getVoice (0)->setCurrentPlaybackSampleRate (0.0);
        rig.synth.noteOn (1, 60, 1.0f);
        EXPECT_EQ (rig.render (256).getMagnitude (0, 256), 0.0f);
        EXPECT_FALSE (rig.anyVoiceActive());
        // Time counted in seconds must stay a finite number even though the rate it would be
        // counted against is zero.
        EXPECT_TRUE (std::isfinite (rig.voice().secondsPlayed));
    }
}

TEST (InstrumentSoundLimits, WavetableNoteEndsWhenStoppedWithoutTailOff)
{
    const auto table = [] { return makeWavetable (sine (100.0, 44100.0, 44100), 100.0f); };

    // With tail-off it plays on to the end of the table, as if never stopped.
    SynthRig reference (table()), tailOff (table());
    for (auto* rig : { &reference, &tailOff })
        rig->synth.noteOn (1, 69, 1.0f);
    // allowTailOff is true here; the note must still be active afterwards.
    tailOff.synth.noteOff (1, 69, 0.0f, true);
    EXPECT_TRUE (tailOff.anyVoiceActive());
    // Both rigs render the same 2048 samples, and the stopped note must match the unstopped one
    // sample for sample.
    const auto expected = reference.render (2048);
    const auto out = tailOff.render (2048);
    for (int k = 0; k < 2048; ++k)
        ASSERT_EQ (out.getSample (0, k), expected.getSample (0, k));

    // Without: all notes off, and a stolen voice starts its new note from the table's start.
    SynthRig rig (table());
    rig.synth.noteOn (1, 69, 1.0f);
    rig.render (100);
    // Without tail-off, the voice must stop at once and the next block must be silent.
    rig.synth.allNotesOff (0, false);
    EXPECT_FALSE (rig.anyVoiceActive());
    EXPECT_EQ (rig.render (256).getMagnitude (0, 256), 0.0f);

    rig.synth.noteOn (1, 69, 1.0f);
    rig.render (100);
    // Note 69 has already advanced 100 samples into the table when the new note arrives.
    rig.synth.noteOn (1, 57, 1.0f); // the only voice is stolen
    EXPECT_EQ (rig.voice().getCurrentlyPlayingNote(), 57);
    // Checked before any render: starting the stolen note puts the phase back to 0 instead of
    // carrying on from where note 69 had reached.
    EXPECT_EQ (rig.voice<WaveTableNote>().phase, 0.0f);
}

} // namespace sound_limits_test
} // namespace
