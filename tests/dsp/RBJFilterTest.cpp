/*
 * Checks the RTRBJ biquad stage in four ways: its high- and low-pass magnitudes against the
 * designed curve, its behaviour at extreme or unusable settings, its parameter interface and the
 * moment new settings reach the coefficients, and its channel handling. Each stage is built
 * through makeRbj, which prepares it for one channel at 48 kHz. It is then driven through runMono
 * or the BiquadTest block runners. Its output is compared either with a designed curve or, sample
 * for sample, with a freshly built reference stage. That exact equality with a reference is what
 * lets the edge tests show that a rejected value left no trace.
 */
#include "dsp/RBJFilter.h"
#include "tests/dsp/BiquadTestSupport.h"
#include <gtest/gtest.h>
#include <functional>
#include <limits>
#include <memory>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace rbj_filter_test
{

using namespace FilterTest;
using BiquadTest::Shape;
using BiquadTest::Stereo;
using BiquadTest::runInPlace;
using BiquadTest::runNonReplacing;

namespace
{
    constexpr double fs = 48000.0;
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    // Fixes the sample rate to fs, so every magnitude probe in this file reads the response at 48
    // kHz.
    double magnitudeAt (const std::vector<float>& h, double f) { return BiquadTest::magnitudeAt (h, f, fs); }

    // A Q of 0.7071 is the value the constructor falls back to and the setters keep, so the edge
    // tests compare against stages built with this default.
    std::unique_ptr<RTRBJ> makeRbj (int type, float frequency, float q = 0.7071f)
    {
        auto stage = std::make_unique<RTRBJ> (type, frequency, q);
        prepare (*stage, fs, 1);
        return stage;
    }
}

TEST (RBJResponse, CookbookPassAndStopBandsWithQAtTheCorner)
{
    // At the corner, the cookbook low- and high-pass have magnitude Q, so Q 5 expects 5 at 1 kHz
    // within 0.005. The pass band reaches 1 at 0 Hz for the low-pass and at 24 kHz for the
    // high-pass, and the opposite end reaches 0.
    for (int type : { (int) RTRBJ::LowPass, (int) RTRBJ::HighPass })
        for (float q : { 0.5f, 0.7071f, 2.0f, 5.0f })
        {
            auto stage = makeRbj (type, 1000.0f, q);
            const auto h = BiquadTest::impulseResponse (*stage);
            const bool low = type == RTRBJ::LowPass;
            EXPECT_NEAR (magnitudeAt (h, 1000.0), q, 1e-3 * q) << "type " << type << " q " << q;
            EXPECT_NEAR (magnitudeAt (h, low ? 0.0 : fs / 2.0), 1.0, 1e-4) << "type " << type << " q " << q;
            EXPECT_NEAR (magnitudeAt (h, low ? fs / 2.0 : 0.0), 0.0, 1e-4) << "type " << type << " q " << q;
            // These points lie on both sides of the corner. The tolerance widens with Q because
            // the peak near the corner grows: it is 2e-4 for any Q up to 1 and 1e-3 for Q 5.
            for (double f : { 50.0, 300.0, 900.0, 1100.0, 4000.0, 12000.0 })
                EXPECT_NEAR (magnitudeAt (h, f), BiquadTest::designedMagnitude (low ? Shape::LowPass : Shape::HighPass, q, f, 1000.0, fs),
                             2e-4 * std::max (1.0, (double) q))
                    << "type " << type << " q " << q << " at " << f;
        }
}

TEST (RBJEdges, FlatAndSilentSettings)
{
    struct Case
    {
        const char* name;
        int type;
        float frequency;
        float gain;
    };
    // The gain is 1 where the stage must pass the noise unchanged and 0 where it must be silent. A
    // low-pass past 24 kHz passes everything, a high-pass there passes nothing, and at 0 Hz the
    // two swap. Type 3 is checked only for the silence and pass-through these cases expect.
    const Case cases[] = {
        { "low-pass beyond half the rate", RTRBJ::LowPass, 30000.0f, 1.0f },
        { "high-pass beyond half the rate", RTRBJ::HighPass, 30000.0f, 0.0f },
        { "low-pass at 0 Hz", RTRBJ::LowPass, 0.0f, 0.0f },
        { "high-pass at 0 Hz", RTRBJ::HighPass, 0.0f, 1.0f },
        { "type 3 at 1 kHz", 3, 1000.0f, 0.0f },
        { "type 3 beyond half the rate", 3, 30000.0f, 1.0f },
    };
    const auto signal = noise (700);
    for (const auto& c : cases)
    {
        auto stage = makeRbj (c.type, c.frequency);
        const auto out = runMono (*stage, signal, 256);
        for (size_t i = 0; i < signal.size(); ++i)
            ASSERT_NEAR (out[i], signal[i] * c.gain, 1e-6) << c.name << " sample " << i;
    }

    // With designVariant set to 1 and the frequency set again, the 1 kHz low-pass must output
    // exact zeros for the whole noise signal.
    auto variant = makeRbj (RTRBJ::LowPass, 1000.0f);
    variant->designVariant = 1;
    variant->setFrequency (1000.0f);
    for (float y : runMono (*variant, signal))
        ASSERT_EQ (y, 0.0f);
}

// A value that is no setting is not taken: the stage keeps, plays and
// reports the setting it has, and a later change starts from that setting.
TEST (RBJEdges, UnusableSettingsAreNotTaken)
{
    const auto signal = noise (500);
    // Builds a fresh high-pass at the given frequency with the default Q and runs the same noise
    // through it. A stage holding that setting must reproduce this output bit for bit.
    const auto played = [&signal] (float frequency) {
        auto reference = makeRbj (RTRBJ::HighPass, frequency);
        return runMono (*reference, signal);
    };
    // The linear gain for 6 dB, about 1.995. The stage's gain field holds the linear value, as the
    // 6 dB case shows.
    const double sixDb = std::pow (10.0, 6.0 / 20.0);
    struct Case
    {
        const char* name;
        std::function<void (RTRBJ&)> change;
        float frequency;  // what the stage plays and reports afterwards
        // The linear gain the stage should report afterwards; 1 means the starting gain was kept.
        double gain;
    };
    // 1000 dB would be a linear gain of 10^50, beyond the largest float of about 3.4e38. Minus
    // infinity dB would be a gain of 0. Both must leave the gain at 1.
    const Case cases[] = {
        { "Q 0", [] (RTRBJ& s) { s.setQ (0.0f); }, 2000.0f, 1.0 },
        { "negative Q", [] (RTRBJ& s) { s.setQ (-1.0f); }, 2000.0f, 1.0 },
        { "Q NaN", [] (RTRBJ& s) { s.setQ (notANumber); }, 2000.0f, 1.0 },
        { "Q infinite", [] (RTRBJ& s) { s.setQ (inf); }, 2000.0f, 1.0 },
        { "frequency NaN", [] (RTRBJ& s) { s.setFrequency (notANumber); }, 2000.0f, 1.0 },
        { "frequency NaN with a Q and a gain", [] (RTRBJ& s) { s.set (notANumber, 0.7071f, 0.0f); }, 2000.0f, 1.0 },
        // Only the value that is no setting is left out.
        { "negative Q with a frequency", [] (RTRBJ& s) { s.set (8000.0f, -1.0f); }, 8000.0f, 1.0 },
        { "Q 0 with a frequency and a gain", [] (RTRBJ& s) { s.set (8000.0f, 0.0f, 6.0f); }, 8000.0f, sixDb },
        { "gain NaN", [] (RTRBJ& s) { s.setGainDb (notANumber); }, 2000.0f, 1.0 },
        { "gain infinite", [] (RTRBJ& s) { s.set (8000.0f, 0.7071f, inf); }, 8000.0f, 1.0 },
        { "gain beyond single precision", [] (RTRBJ& s) { s.setGainDb (1000.0f); }, 2000.0f, 1.0 },
        { "gain of minus infinity", [] (RTRBJ& s) { s.setGainDb (-inf); }, 2000.0f, 1.0 },
    };
    for (const auto& c : cases)
    {
        auto stage = makeRbj (RTRBJ::HighPass, 2000.0f);
        c.change (*stage);
        // The output must equal the reference even in the 6 dB case, so for the high-pass the
        // stored gain does not change what is played.
        EXPECT_EQ (runMono (*stage, signal), played (c.frequency)) << c.name;
        EXPECT_EQ (stage->frequency.load(), c.frequency) << c.name;
        // No case here takes its Q, so the Q must still be the 0.7071 the stage was built with.
        EXPECT_EQ (stage->q.load(), 0.7071f) << c.name;
        EXPECT_NEAR (stage->gain.load(), c.gain, 1.0e-6) << c.name;

        // A later frequency change plays the new corner with the Q the stage kept.
        stage->setFrequency (5000.0f);
        // The stage already ran the noise once. reset clears what it kept from that run, so its
        // output can match the freshly built reference exactly.
        stage->reset();
        EXPECT_EQ (runMono (*stage, signal), played (5000.0f)) << c.name << ", then 5 kHz";
    }
}

TEST (RBJSettings, ParametersSettersAndBlockStart)
{
    // Not prepared yet, so the first checks use only the stored settings.
    RTRBJ stage (RTRBJ::LowPass, 1000.0f);
    EXPECT_EQ (stage.getNumParameters(), 3);
    // Every index reads back 1, including -1 and 100, which lie outside the three parameters.
    for (int index : { -1, 0, 1, 2, 3, 100 })
        EXPECT_EQ (stage.getParameter (index), 1.0f);
    // setParameter on index 0 leaves the frequency at 1000 Hz.
    stage.setParameter (0, 5000.0f);
    EXPECT_EQ (stage.frequency.load(), 1000.0f);

    stage.set (2000.0f, 1.5f, 6.0f);
    EXPECT_EQ (stage.frequency.load(), 2000.0f);
    EXPECT_EQ (stage.q.load(), 1.5f);
    EXPECT_NEAR (stage.gain.load(), std::pow (10.0, 6.0 / 20.0), 1e-6);
    // With two arguments, set changes frequency and Q; the gain from the call above is not checked
    // here.
    stage.set (3000.0f, 0.9f);
    EXPECT_EQ (stage.frequency.load(), 3000.0f);
    EXPECT_EQ (stage.q.load(), 0.9f);

    // Settings reach the coefficients at the start of a block.
    prepare (stage, fs, 1);
    // The coefficient as it stands after preparing. setFrequency alone must not change it; only
    // the next processed block may.
    const float designed = stage.b0;
    stage.setFrequency (6000.0f);
    EXPECT_EQ (stage.b0, designed);
    runMono (stage, std::vector<float> (4, 0.0f));
    EXPECT_NE (stage.b0, designed);
    // A type change also waits for a block. Afterwards the stage is in its Filter mode and b1 is
    // negative, as a high-pass biquad's b1 is; a low-pass's is positive.
    stage.setType (RTRBJ::HighPass);
    runMono (stage, std::vector<float> (4, 0.0f));
    EXPECT_EQ (stage.mode, RTRBJ::Filter);
    EXPECT_LT (stage.b1, 0.0f);
}

TEST (RBJChannels, NonReplacingMatchesInPlaceAndExtraChannelsPass)
{
    Stereo input (900);
    RTRBJ inPlace (RTRBJ::HighPass, 800.0f, 2.0f);
    RTRBJ copying (RTRBJ::HighPass, 800.0f, 2.0f);
    prepare (inPlace, fs, 2);
    prepare (copying, fs, 2);
    // Both stages start from the same settings and state, so the copying path must give the
    // in-place output exactly, channel for channel.
    const Stereo audio = runInPlace (inPlace, input, 128);
    EXPECT_EQ (runNonReplacing (copying, input, 128).data, audio.data);

    // This stage is prepared for one channel but fed two. Its second channel must come out as it
    // went in, both in place and non-replacing.
    RTRBJ mono (RTRBJ::LowPass, 800.0f);
    prepare (mono, fs, 1);
    const Stereo extra = runInPlace (mono, input, 128);
    EXPECT_EQ (extra.data[1], input.data[1]);
    EXPECT_EQ (runNonReplacing (mono, input, 128).data[1], input.data[1]);
}

// The constructor takes no value that is no setting either: in their place
// it puts 1 kHz and Q 0.7071, and the stage plays its type with them.
TEST (RBJEdges, ConstructorTakesNoValueThatIsNoSetting)
{
    const auto signal = noise (2000);
    struct Case
    {
        const char* name;
        float frequency, q;
        float expectedFrequency, expectedQ;
    };
    const Case cases[] = {
        { "Q 0", 2000.0f, 0.0f, 2000.0f, 0.7071f },
        { "negative Q", 2000.0f, -3.0f, 2000.0f, 0.7071f },
        { "Q NaN", 2000.0f, notANumber, 2000.0f, 0.7071f },
        { "Q infinite", 2000.0f, inf, 2000.0f, 0.7071f },
        { "frequency NaN", notANumber, 2.0f, 1000.0f, 2.0f },
    };
    for (const auto& c : cases)
    {
        // Each stage is compared with one built from the values the constructor is expected to
        // use. A NaN frequency becomes 1 kHz while its valid Q of 2 is kept.
        auto stage = makeRbj (RTRBJ::LowPass, c.frequency, c.q);
        auto reference = makeRbj (RTRBJ::LowPass, c.expectedFrequency, c.expectedQ);
        EXPECT_EQ (stage->frequency.load(), c.expectedFrequency) << c.name;
        EXPECT_EQ (stage->q.load(), c.expectedQ) << c.name;
        const auto out = runMono (*stage, signal);
        EXPECT_EQ (out, runMono (*reference, signal)) << c.name;
        // Rules out a trivial pass: if both stages merely copied the noise, the comparison above
        // would hold without showing any filtering.
        EXPECT_NE (out, signal) << c.name << ": the low-pass filters";
    }
}

} // namespace rbj_filter_test
} // namespace
