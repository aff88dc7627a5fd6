// How voices add their output to the buffer.
#include <gtest/gtest.h>
#include "instruments/InstrumentTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace mixing_test
{

using namespace instrument_test;

namespace
{
// The two sides carry different sines: 1 kHz at 0.5 on the left and 310 Hz at 0.3 on the right. A
// swapped or merged channel therefore shows in the output.
juce::AudioBuffer<float> stereoRecording (int length)
{
    juce::AudioBuffer<float> b (2, length);
    b.copyFrom (0, 0, sine (1000.0, 44100.0, length, 0.5f), 0, 0, length);
    b.copyFrom (1, 0, sine (310.0, 44100.0, length, 0.3f), 0, 0, length);
    return b;
}

// Each call of a factory makes a new sound for its own rig. The samplers have root 60, and the
// wavetable's base of 261.6256 Hz is note 60's equal-tempered frequency.
std::vector<std::function<Instrument*()>> everySoundKind()
{
    return {
        [] { return makeSamplerSound (stereoRecording (4410), 60, 44100.0); },
        [] { return makeMultiSampler ({ sine (440.0, 44100.0, 4410) }, { 60 }, 44100.0); },
        [] { return makeVelocitySampler ({ { sine (440.0, 44100.0, 4410) } }, { 60 }, 1, 44100.0); },
        [] { return makeWavetable (sine (440.0, 44100.0, 4410), 261.6256f); },
    };
}
} // namespace

// A reference rig renders the note alone. The same note is then rendered straight into a buffer
// filled with 0.25, starting at sample 100 for 50 samples. Samples 100 … 149 must read 0.25 plus
// the reference, and all others must stay 0.25.
TEST (InstrumentMixing, VoicesAddOnlyWithinTheirStretchOfTheBuffer)
{
    for (const auto& make : everySoundKind())
    {
        SynthRig reference (make());
        reference.synth.noteOn (1, 60, 0.8f);
        const auto alone = reference.render (50);

        SynthRig rig (make());
        rig.synth.noteOn (1, 60, 0.8f);
        juce::AudioBuffer<float> buffer (2, 256);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 256);
        // This calls the voice directly, so its start and length are the only bounds on where it
        // writes.
        rig.voice().renderNextBlock (buffer, 100, 50);

        // This guards against a silent voice passing the comparison trivially.
        EXPECT_GT (alone.getMagnitude (0, 50), 0.1f);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 256; ++k)
            {
                const float added = k >= 100 && k < 150 ? alone.getSample (c, k - 100) : 0.0f;
                ASSERT_EQ (buffer.getSample (c, k), 0.25f + added) << "channel " << c << " sample " << k;
            }
    }
}

TEST (InstrumentMixing, ChannelLayoutsOfTheSampleVoices)
{
    const auto recording = stereoRecording (4410);
    const auto mono = sine (440.0, 44100.0, 4410);
    const int n = 1000;

    // Stereo recording: each side on its channel, their average on a mono output; times the velocity.
    SynthRig stereoOut (makeSamplerSound (stereoRecording (4410), 60, 44100.0));
    SynthRig monoOut (makeSamplerSound (stereoRecording (4410), 60, 44100.0));
    // Mono recording of a multi-sample voice: on both channels, half of it on a mono output.
    SynthRig multiStereo (makeMultiSampler ({ sine (440.0, 44100.0, 4410) }, { 60 }, 44100.0));
    SynthRig multiMono (makeMultiSampler ({ sine (440.0, 44100.0, 4410) }, { 60 }, 44100.0));
    SynthRig layerMono (makeVelocitySampler ({ { sine (440.0, 44100.0, 4410) } }, { 60 }, 1, 44100.0));
    for (auto* rig : { &stereoOut, &monoOut, &multiStereo, &multiMono, &layerMono })
        rig->synth.noteOn (1, 60, 0.5f);
    const auto s2 = stereoOut.render (n, 2), s1 = monoOut.render (n, 1);
    const auto m2 = multiStereo.render (n, 2), m1 = multiMono.render (n, 1), l1 = layerMono.render (n, 1);

    for (int k = 0; k < n; ++k)
    {
        const float left = recording.getSample (0, k), right = recording.getSample (1, k), x = mono.getSample (0, k);
        ASSERT_FLOAT_EQ (s2.getSample (0, k), left * 0.5f) << k;
        ASSERT_FLOAT_EQ (s2.getSample (1, k), right * 0.5f) << k;
        // On a mono output the stereo sides are averaged and then scaled by velocity 0.5. A
        // tolerance is used because the sum rounds differently.
        ASSERT_NEAR (s1.getSample (0, k), (left + right) * 0.5f * 0.5f, 1e-7f) << k;
        ASSERT_FLOAT_EQ (m2.getSample (0, k), x * 0.5f) << k;
        ASSERT_FLOAT_EQ (m2.getSample (1, k), x * 0.5f) << k;
        ASSERT_FLOAT_EQ (m1.getSample (0, k), x * 0.5f * 0.5f) << k;
        ASSERT_FLOAT_EQ (l1.getSample (0, k), x * 0.5f) << k; // no velocity gain: the velocity picks a layer
    }
}

// Traced: output sample 66 reads index 99, and at sample 67 the phase reaches 100.5, which is past
// the end. Sample 67 lies in block 4 (samples 64 … 79), so the voice is inactive after that block.
TEST (InstrumentMixing, WavetableNoteEndsInTheBlockWhereItsPhaseReachesTheEnd)
{
    // 100 samples read at step 1.5: samples 0 … 66 read the table, the phase
    // reaches 100 at output sample 67, in the fifth block of 16.
    juce::AudioBuffer<float> table (1, 100);
    for (int i = 0; i < 100; ++i)
        table.setSample (0, i, (float) (i + 1) / 100.0f);
    // The base is chosen so that note 69 at 440 Hz steps exactly 1.5 table samples, and the
    // assertion checks that the float division really gives 1.5.
    const float base = 440.0f / 1.5f;
    ASSERT_EQ (440.0f / base, 1.5f);
    SynthRig rig (makeWavetable (table, base));
    rig.synth.noteOn (1, 69, 1.0f);

    juce::AudioBuffer<float> out (1, 96);
    out.clear();
    for (int block = 0; block < 6; ++block)
    {
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 1, block * 16, 16);
        rig.synth.renderNextBlock (view, {}, 0, 16);
        EXPECT_EQ (rig.anyVoiceActive(), block < 4) << block;
    }
    for (int k = 0; k < 96; ++k)
        ASSERT_EQ (out.getSample (0, k), k <= 66 ? table.getSample (0, (int) (1.5 * k)) : 0.0f) << k;
}

TEST (InstrumentMixing, WavetableChannels)
{
    // Channel c, position i holds (c + 1) · 100 + i, so every output value names its source
    // channel and position.
    const auto ramp = [] (int channels) {
        juce::AudioBuffer<float> t (channels, 64);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 64; ++i)
                t.setSample (c, i, (float) ((c + 1) * 100 + i));
        return t;
    };

    // One channel feeds every output channel.
    SynthRig one (makeWavetable (ramp (1), 440.0f));
    one.synth.noteOn (1, 69, 1.0f);
    const auto out = one.render (64, 3);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ (out.getSample (c, k), (float) (100 + k));

    // Several channels: each output channel from its own.
    SynthRig two (makeWavetable (ramp (2), 440.0f));
    two.synth.noteOn (1, 69, 1.0f);
    const auto both = two.render (64, 2);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ (both.getSample (c, k), (float) ((c + 1) * 100 + k));
}

} // namespace mixing_test
} // namespace
