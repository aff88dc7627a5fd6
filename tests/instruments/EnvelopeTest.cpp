// Envelopes and note ends of the three sample voices, on their output.
#include <gtest/gtest.h>
#include "instruments/InstrumentTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace envelope_test
{

using namespace instrument_test;

namespace
{
enum class Kind { single, multi, velocity };
const Kind sampleKinds[] = { Kind::single, Kind::multi, Kind::velocity };

const char* nameOf (Kind k)
{
    return k == Kind::single ? "MySamplerSound" : k == Kind::multi ? "MultiSampler" : "VelocityMultiSampler";
}

// A sound of the given kind holding one mono recording with root note 60.
Instrument* makeSound (Kind kind, juce::AudioBuffer<float> recording, double sourceRate, juce::ADSR::Parameters envelope)
{
    switch (kind)
    {
        case Kind::single:   return makeSamplerSound (std::move (recording), 60, sourceRate, envelope);
        case Kind::multi:    return makeMultiSampler ({ std::move (recording) }, { 60 }, sourceRate, envelope);
        case Kind::velocity: break;
    }
    std::vector<std::vector<juce::AudioBuffer<float>>> layers (1);
    layers[0].push_back (std::move (recording));
    return makeVelocitySampler (std::move (layers), { 60 }, 1, sourceRate, envelope);
}

// Attack 10 ms, decay 20 ms to 0.5, release 30 ms, at 44.1 kHz: the straight
// lines of the envelope after k + 1 output samples, released at sample r.
double expectedEnvelope (int k, int r)
{
    const double a = 441.0, d = 882.0, rel = 1323.0;
    if (k >= r)
        return std::max (0.0, 0.5 * (1.0 - (k + 1 - r) / rel));
    if (k < a)
        return (k + 1) / a;
    if (k < a + d)
        return 1.0 - 0.5 * (k + 1 - a) / d;
    return 0.5;
}
} // namespace

TEST (InstrumentEnvelope, StagesAreTimedAtTheOutputRate)
{
    // A recording of 1.0 made at 48 kHz, played at 44.1 kHz on its root.
    const juce::ADSR::Parameters envelope { 0.01f, 0.02f, 0.5f, 0.03f };
    for (auto kind : sampleKinds)
    {
        SCOPED_TRACE (nameOf (kind));
        SynthRig rig (makeSound (kind, constant (1.0f, 96000), 48000.0, envelope), 44100.0);
        rig.synth.noteOn (1, 60, 1.0f);
        const int releaseAt = 3000;
        juce::AudioBuffer<float> out (2, 6000);
        out.clear();
        juce::AudioBuffer<float> held (out.getArrayOfWritePointers(), 2, 0, releaseAt);
        rig.renderInto (held);
        rig.synth.noteOff (1, 60, 0.0f, true);
        juce::AudioBuffer<float> released (out.getArrayOfWritePointers(), 2, releaseAt, 6000 - releaseAt);
        rig.renderInto (released);

        double worst = 0.0;
        for (int k = 0; k < 6000; ++k)
            worst = std::max (worst, std::abs (out.getSample (0, k) - expectedEnvelope (k, releaseAt)));
        EXPECT_LT (worst, 1e-3);
        EXPECT_NEAR (out.getSample (0, 440), 1.0f, 1e-3);
        EXPECT_EQ (out.getSample (0, 2000), 0.5f);
        EXPECT_EQ (out.getSample (0, releaseAt + 1330), 0.0f);
        EXPECT_TRUE (rig.anyVoiceActive()); // the recording lasts on: the note stays until its end
    }
}

TEST (InstrumentEnvelope, ReleaseOfZeroSilencesAtOnceButTheNotePlaysToTheRecordingsEnd)
{
    // 2000 samples at 48 kHz played at 44.1 kHz last 1838 output samples.
    for (auto kind : sampleKinds)
    {
        SCOPED_TRACE (nameOf (kind));
        SynthRig rig (makeSound (kind, constant (1.0f, 2000), 48000.0, flatEnvelope()), 44100.0);
        rig.synth.noteOn (1, 60, 1.0f);
        const auto before = rig.render (500);
        EXPECT_EQ (before.getSample (0, 499), 1.0f);
        rig.synth.noteOff (1, 60, 0.0f, true);
        const auto after = rig.render (1337);
        EXPECT_EQ (after.getMagnitude (0, 1337), 0.0f);
        EXPECT_TRUE (rig.anyVoiceActive());
        rig.render (1);
        EXPECT_FALSE (rig.anyVoiceActive());
    }
}

TEST (InstrumentEnvelope, StopWithoutTailOffEndsTheNoteAtOnce)
{
    const juce::ADSR::Parameters envelope { 0.01f, 0.02f, 0.5f, 0.5f };
    for (auto kind : sampleKinds)
    {
        SCOPED_TRACE (nameOf (kind));
        SynthRig rig (makeSound (kind, constant (1.0f, 44100), 44100.0, envelope), 44100.0, 2);
        rig.synth.noteOn (1, 60, 1.0f);
        rig.synth.noteOn (1, 64, 1.0f);
        rig.render (1000);
        rig.synth.noteOff (1, 60, 0.0f, false);
        EXPECT_EQ (rig.voice().getCurrentlyPlayingNote(), -1);
        rig.synth.allNotesOff (0, false);
        EXPECT_FALSE (rig.anyVoiceActive());
        EXPECT_EQ (rig.render (256).getMagnitude (0, 256), 0.0f);
    }
}

TEST (InstrumentEnvelope, NoteEndsOncePastTheRecordingReadingZeroBeyondIt)
{
    // Four samples of 1.0 an octave below the root: read every half sample;
    // the last two reads fall between the end and beyond it.
    const float expected[] = { 1, 1, 1, 1, 1, 1, 1, 0.5f, 0 };
    for (auto kind : sampleKinds)
    {
        SCOPED_TRACE (nameOf (kind));
        SynthRig rig (makeSound (kind, constant (1.0f, 4), 44100.0, flatEnvelope()), 44100.0);
        rig.synth.noteOn (1, 48, 1.0f);
        const auto first = rig.render (8, 1, {}, 8);
        EXPECT_TRUE (rig.anyVoiceActive());
        const auto last = rig.render (8, 1, {}, 8);
        EXPECT_FALSE (rig.anyVoiceActive());
        // On a mono output the multi-sample voices add half their value.
        const float scale = kind == Kind::single ? 1.0f : 0.5f;
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ (k < 8 ? first.getSample (0, k) : last.getSample (0, 0), expected[k] * scale) << k;
        EXPECT_EQ (last.getMagnitude (0, 1, 7), 0.0f);
    }
}

} // namespace envelope_test
} // namespace
