// Which recording a note plays: zones by root note, layers by velocity.
#include <gtest/gtest.h>
#include "instruments/InstrumentTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace zone_test
{

using namespace instrument_test;

namespace
{
// The sine frequency of each zone's recording, one per entry in roots, so the measured pitch tells
// which zone played.
const double zoneHz[] = { 200.0, 300.0, 500.0, 700.0 };
const std::vector<int32_t> roots { 36, 48, 60, 72 };

std::vector<juce::AudioBuffer<float>> zoneRecordings()
{
    std::vector<juce::AudioBuffer<float>> r;
    for (double hz : zoneHz)
        r.push_back (sine (hz, 44100.0, 44100));
    return r;
}

// Starts the note, renders 8192 samples and measures the frequency of channel 0 over all of them.
double playedFrequency (SynthRig& rig, int note, float velocity = 1.0f)
{
    rig.synth.noteOn (1, note, velocity);
    const auto out = rig.render (8192);
    return measureFrequency (out.getReadPointer (0), 0, 8192, 44100.0);
}
} // namespace

TEST (InstrumentZones, ANotePlaysTheHighestZoneWhoseRootIsAtOrBelowIt)
{
    struct Case { int note, zone; };
    const Case cases[] = { { 65, 2 }, { 60, 2 }, { 50, 1 }, { 48, 1 }, { 30, 0 }, { 36, 0 }, { 72, 3 }, { 90, 3 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.note);
        // The zone's frequency moved by the semitones between note and root: note 65 in zone 2
        // gives 500 × 2^(5/12), about 667.4 Hz, and note 30, below every root, falls to zone 0 at
        // 200 × 2^(-6/12), about 141.4 Hz.
        const double expected = zoneHz[c.zone] * std::exp2 ((c.note - roots[(size_t) c.zone]) / 12.0);

        SynthRig multi (makeMultiSampler (zoneRecordings(), roots, 44100.0));
        EXPECT_NEAR (playedFrequency (multi, c.note), expected, expected * 2e-5);
        EXPECT_EQ (multi.voice<MultiSamplerVoice>().sampleIndex, c.zone);

        // The same four zones, each given as a single layer, must choose exactly as the
        // multi-sampler does.
        std::vector<std::vector<juce::AudioBuffer<float>>> layers;
        for (auto& r : zoneRecordings())
            layers.push_back ({ std::move (r) });
        SynthRig velocity (makeVelocitySampler (std::move (layers), roots, 1, 44100.0));
        EXPECT_NEAR (playedFrequency (velocity, c.note), expected, expected * 2e-5);
        EXPECT_EQ (velocity.voice<VelocityMultiSamplerVoice>().zoneIndex, c.zone);
    }
}

TEST (InstrumentZones, VelocityPicksTheLayer)
{
    // One zone of four layers, each a sine of its own frequency.
    struct Case { float velocity; int layer; };
    // Four layers of one zone: velocities 0 and 0.1 stay in the first layer, 0.5 goes to the
    // second rather than the third, and 0.9 and 1.0 both reach the last.
    for (auto c : { Case { 0.0f, 0 }, Case { 0.1f, 0 }, Case { 0.5f, 1 }, Case { 0.9f, 3 }, Case { 1.0f, 3 } })
    {
        SCOPED_TRACE (c.velocity);
        SynthRig rig (makeVelocitySampler ({ zoneRecordings() }, { 60 }, 4, 44100.0));
        // Note 60 is the root, so it plays each layer at its recorded frequency with no shift.
        EXPECT_NEAR (playedFrequency (rig, 60, c.velocity), zoneHz[c.layer], zoneHz[c.layer] * 2e-5);
        EXPECT_EQ (rig.voice<VelocityMultiSamplerVoice>().layerIndex, c.layer);
    }
}

} // namespace zone_test
} // namespace
