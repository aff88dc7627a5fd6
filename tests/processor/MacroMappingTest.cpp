/*
 * Checks the macro formulas as plain functions of a value from 0 to 1, each returning the settings
 * of one stage. The tests pin the values at the default, the range ends, the points where
 * de-essing and reverb switch themselves off, and the guards and limits that screen inputs. The
 * expected numbers at 0.15 lie on straight lines between the end values of the second test, so
 * each can be traced from the other.
 */
#include "processor/MacroMapping.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace macro_mapping_test
{

using namespace MacroMapping;

namespace
{
    // Every default-value expectation below is a product of this value, e.g. 14 × 0.15 = 2.1 dB of
    // output gain.
    const float defaultMacro = 0.15f;   // the nearest float to 0.15
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float infinite = std::numeric_limits<float>::infinity();
}

TEST (MacroMappingFormulas, DefaultsGiveTheStartingSettings)
{
    // 0.1945 is 0.1 + (0.73 − 0.1) × 0.15, between the ratio ends checked in EndsOfTheRanges.
    const auto pw = power (defaultMacro);
    EXPECT_NEAR (pw.inverseRatio, 0.1945f, 1e-6f);
    EXPECT_NEAR (pw.outputGainDb, 2.1f, 1e-5f);

    const auto fk = focus (defaultMacro);
    EXPECT_NEAR (fk.presenceGainDb, 1.5f, 1e-5f);
    // The air frequency runs from 633 to 2816.5 Hz: 633 + 2183.5 × 0.15 = 960.525, while the order
    // stays 2.
    EXPECT_NEAR (fk.airFrequency, 960.525f, 1e-3f);
    EXPECT_EQ (fk.airOrder, 2.0f);
    EXPECT_NEAR (fk.airGainDb, 7.05f, 1e-5f);

    // Fat rises to 16 dB and clarity falls to −15 dB at 1, so 0.15 gives 2.4 and −2.25.
    EXPECT_NEAR (fatGainDb (defaultMacro), 2.4f, 1e-5f);
    EXPECT_NEAR (clarityGainDb (defaultMacro), -2.25f, 1e-5f);

    const auto ds = deEss (defaultMacro);
    EXPECT_NEAR (ds.thresholdDb, -1.5f, 1e-5f);
    EXPECT_FALSE (ds.bypassed);

    const auto rv = MacroMapping::reverb (defaultMacro);
    EXPECT_NEAR (rv.target, 0.015f, 1e-7f);
    EXPECT_FALSE (rv.bypassed);
}

TEST (MacroMappingFormulas, EndsOfTheRanges)
{
    const auto pw0 = power (0.0f), pw1 = power (1.0f);
    EXPECT_NEAR (pw0.inverseRatio, 0.1f, 1e-6f);
    EXPECT_EQ (pw0.outputGainDb, 0.0f);
    EXPECT_NEAR (pw1.inverseRatio, 0.73f, 1e-6f);
    EXPECT_NEAR (pw1.outputGainDb, 14.0f, 1e-5f);

    const auto fk0 = focus (0.0f), fk1 = focus (1.0f);
    EXPECT_EQ (fk0.presenceGainDb, 0.0f);
    EXPECT_EQ (fk0.airFrequency, 633.0f);
    EXPECT_EQ (fk0.airGainDb, 6.0f);
    EXPECT_NEAR (fk1.presenceGainDb, 10.0f, 1e-5f);
    EXPECT_NEAR (fk1.airFrequency, 2816.5f, 1e-3f);
    EXPECT_NEAR (fk1.airGainDb, 13.0f, 1e-5f);

    EXPECT_NEAR (fatGainDb (1.0f), 16.0f, 1e-6f);
    EXPECT_NEAR (clarityGainDb (1.0f), -15.0f, 1e-6f);
    EXPECT_NEAR (deEss (1.0f).thresholdDb, -10.0f, 1e-6f);
    EXPECT_NEAR (MacroMapping::reverb (1.0f).target, 0.1f, 1e-7f);
}

TEST (MacroMappingFormulas, ReverbAndDeEssSwitchOffAtTheBottom)
{
    struct Case { float x; float target; bool bypassed; };
    // A target at or below 0.001 counts as off: 0.01 bypasses, while 0.02 (target 0.002) runs.
    const Case reverbCases[] = {
        { 0.0f,  0.0f,   true },
        { 0.01f, 0.001f, true },    // 0.01 × 0.1 stays at or below 0.001 once stored as float
        { 0.02f, 0.002f, false },
        { 1.0f,  0.1f,   false },
    };
    for (const auto& c : reverbCases)
    {
        const auto s = MacroMapping::reverb (c.x);
        EXPECT_NEAR (s.target, c.target, 1e-7f) << c.x;
        EXPECT_EQ (s.bypassed, c.bypassed) << c.x;
    }

    // De-essing switches off the same way at 0.01, yet 0.011 already runs, with a threshold of −10
    // × 0.011 = −0.11 dB.
    EXPECT_TRUE (deEss (0.0f).bypassed);
    EXPECT_TRUE (deEss (0.01f).bypassed);
    EXPECT_FALSE (deEss (0.011f).bypassed);
    EXPECT_NEAR (deEss (0.011f).thresholdDb, -0.11f, 1e-6f);
}

TEST (MacroMappingFormulas, SectionMixIsScaled)
{
    // The target is the macro times the section's own mix: 0.15 × 0.743731 ≈ 0.11156. A zero macro
    // silences any mix.
    EXPECT_NEAR (sectionTarget (defaultMacro, 0.743731f), 0.11156f, 1e-5f);
    EXPECT_NEAR (sectionTarget (defaultMacro, 0.523578f), 0.07854f, 1e-5f);
    EXPECT_EQ (sectionTarget (0.0f, 0.743731f), 0.0f);
}

TEST (MacroMappingFormulas, GenderMovesTheThreeLowCuts)
{
    // The switch raises the high-pass by 10 Hz and the two low cuts by 30 Hz.
    const auto off = gender (false), on = gender (true);
    EXPECT_EQ (off.highPassHz, 70.0f);
    EXPECT_EQ (off.firstCutHz, 150.0f);
    EXPECT_EQ (off.thirdCutHz, 350.0f);
    EXPECT_EQ (on.highPassHz, 80.0f);
    EXPECT_EQ (on.firstCutHz, 180.0f);
    EXPECT_EQ (on.thirdCutHz, 380.0f);
}

TEST (MacroMappingFormulas, OnlyUsableValuesPassTheGuards)
{
    // Only finite values inside 0 to 1, ends included, pass; NaN and both infinities fail.
    for (float x : { 0.0f, 0.5f, 1.0f })
        EXPECT_TRUE (isMacroValueUsable (x)) << x;
    for (float x : { -0.1f, 1.2f, notANumber, infinite, -infinite })
        EXPECT_FALSE (isMacroValueUsable (x)) << x;

    // Gains are only screened for finiteness here; limitGain then holds them to ±20 dB.
    EXPECT_TRUE (isGainUsable (-20.0f));
    EXPECT_FALSE (isGainUsable (notANumber));
    EXPECT_FALSE (isGainUsable (infinite));
    EXPECT_EQ (limitGain (-6.0f), -6.0f);
    EXPECT_EQ (limitGain (300.0f), 20.0f);
    EXPECT_EQ (limitGain (-300.0f), -20.0f);
}

TEST (MacroMappingFormulas, DecibelsToGain)
{
    // The gain is 10^(dB/20), so −6 dB gives about 0.501187.
    EXPECT_EQ (decibelsToGain (0.0f), 1.0f);
    EXPECT_NEAR (decibelsToGain (-20.0f), 0.1f, 1e-7f);
    EXPECT_NEAR (decibelsToGain (20.0f), 10.0f, 1e-5f);
    EXPECT_NEAR (decibelsToGain (-6.0f), 0.501187f, 1e-6f);
}

} // namespace macro_mapping_test
} // namespace
