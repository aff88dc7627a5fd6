#include "dsp/BiquadDesign.h"
#include "tests/dsp/BiquadTestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <complex>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

// The double-precision designs, the bound on what single-precision rounding
// adds to them, and the range of corners that bound leaves to each shape.

// This file's own names, apart from the other files of its test program.
namespace
{
namespace biquad_design_test
{

using BiquadTest::Shape;
using FilterTest::pi;

namespace
{
    constexpr double halfEpsilon = std::numeric_limits<float>::epsilon() / 2.0;

    struct Case
    {
        const char* name;
        Biquad::Shape shape;
        Biquad::Arithmetic arithmetic;
        double gain;
    };

    const Case cases[] = {
        { "low-pass", Biquad::Shape::lowPass, Biquad::Arithmetic::transposedForm, 1.0 },
        { "high-pass", Biquad::Shape::highPass, Biquad::Arithmetic::transposedForm, 1.0 },
        { "band-pass", Biquad::Shape::bandPass, Biquad::Arithmetic::transposedForm, 1.0 },
        { "notch", Biquad::Shape::notch, Biquad::Arithmetic::transposedForm, 1.0 },
        { "all-pass", Biquad::Shape::allPass, Biquad::Arithmetic::transposedForm, 1.0 },
        { "low shelf -12 dB", Biquad::Shape::lowShelf, Biquad::Arithmetic::transposedForm, 0.25 },
        { "high shelf +18 dB", Biquad::Shape::highShelf, Biquad::Arithmetic::transposedForm, 8.0 },
        { "cookbook low-pass", Biquad::Shape::lowPass, Biquad::Arithmetic::directForm, 1.0 },
        { "cookbook high-pass", Biquad::Shape::highPass, Biquad::Arithmetic::directForm, 1.0 },
    };
}

// The designs are the bilinear transforms of their analog prototypes.
TEST (BiquadDesigns, MatchTheirAnalogPrototypes)
{
    struct Shapes
    {
        Shape shape;
        Biquad::Coefficients (*make) (double, double, double);
    };
    for (const Shapes s : { Shapes { Shape::LowPass, &Biquad::lowPass }, Shapes { Shape::HighPass, &Biquad::highPass },
                            Shapes { Shape::BandPass, &Biquad::bandPass }, Shapes { Shape::Notch, &Biquad::notch },
                            Shapes { Shape::AllPass, &Biquad::allPass } })
        for (const double q : { 0.3, 0.7071, 4.0 })
        {
            const auto d = s.make (48000.0, 1200.0, q);
            for (const double f : { 30.0, 600.0, 1200.0, 2400.0, 20000.0 })
            {
                const auto z1 = std::polar (1.0, -2.0 * pi * f / 48000.0);
                const auto played = (d.b0 + (d.b1 + d.b2 * z1) * z1) / (1.0 + (d.a1 + d.a2 * z1) * z1);
                const auto expected = BiquadTest::designedResponse (BiquadTest::prototypeOf (s.shape, q), f, 1200.0, 48000.0);
                EXPECT_NEAR (std::abs (played - expected), 0.0, 1.0e-9) << (int) s.shape << " Q " << q << " at " << f;
            }
        }
    // The shelves, cutting and boosting.
    for (const double gain : { 0.25, 4.0 })
        for (const double q : { 0.7071, 2.0 })
            for (const auto& [shape, design] : { std::pair { Shape::LowShelf, Biquad::lowShelf (48000.0, 1200.0, q, gain) },
                                                 std::pair { Shape::HighShelf, Biquad::highShelf (48000.0, 1200.0, q, gain) } })
                for (const double f : { 30.0, 600.0, 1200.0, 2400.0, 20000.0 })
                {
                    const auto z1 = std::polar (1.0, -2.0 * pi * f / 48000.0);
                    const auto played = (design.b0 + (design.b1 + design.b2 * z1) * z1) / (1.0 + (design.a1 + design.a2 * z1) * z1);
                    const auto expected = BiquadTest::designedResponse (BiquadTest::prototypeOf (shape, q, gain), f, 1200.0, 48000.0);
                    EXPECT_NEAR (std::abs (played - expected), 0.0, 1.0e-9) << (int) shape << " gain " << gain << " at " << f;
                }
    // The cookbook's low-pass and high-pass for a Q are the same filters.
    const double w = 2.0 * pi * 1200.0 / 48000.0, alpha = std::sin (w) / (2.0 * 2.0);
    for (const auto& [cookbook, bilinear] : { std::pair { Biquad::cookbookLowPass (w, alpha), Biquad::lowPass (48000.0, 1200.0, 2.0) },
                                              std::pair { Biquad::cookbookHighPass (w, alpha), Biquad::highPass (48000.0, 1200.0, 2.0) } })
    {
        EXPECT_NEAR (cookbook.b0, bilinear.b0, 1.0e-12);
        EXPECT_NEAR (cookbook.b1, bilinear.b1, 1.0e-12);
        EXPECT_NEAR (cookbook.a1, bilinear.a1, 1.0e-12);
        EXPECT_NEAR (cookbook.a2, bilinear.a2, 1.0e-12);
    }
}

// The rounding bounds and the highest gain against closed forms: with
// k = cot (pi f / fs), a low-pass of Q below 0.7071 has both bounds
// eps/2 (1 + k^2), a high-pass eps k^2 for its resonance and eps/2 k^2 at
// its edges (each an exact sum of the coefficients' sizes over the
// denominator's value at 0 Hz, where it is smallest); a resonant low-pass
// peaks at Q / sqrt (1 - 1 / 4Q^2).
TEST (BiquadRounding, ClosedFormsOfTheLowPassAndHighPass)
{
    for (const double share : { 1.0e-5, 1.0e-4, 1.0e-3, 0.01, 0.05 })
        for (const double q : { 0.3, 0.5, 0.65 })
        {
            const double k = 1.0 / std::tan (pi * share);
            const auto low = Biquad::roundingOf (Biquad::lowPass (1.0, share, q));
            const auto high = Biquad::roundingOf (Biquad::highPass (1.0, share, q));
            EXPECT_NEAR (low.resonance / (halfEpsilon * (1.0 + k * k)), 1.0, 1.0e-6) << share << " Q " << q;
            EXPECT_NEAR (low.edges / (halfEpsilon * (1.0 + k * k)), 1.0, 1.0e-6) << share << " Q " << q;
            EXPECT_NEAR (high.resonance / (halfEpsilon * 2.0 * k * k), 1.0, 1.0e-6) << share << " Q " << q;
            EXPECT_NEAR (high.edges / (halfEpsilon * k * k), 1.0, 1.0e-6) << share << " Q " << q;
        }
    for (const double q : { 1.0, 2.0, 10.0 })
        for (const double share : { 1.0e-4, 0.02, 0.3 })
            EXPECT_NEAR (Biquad::highestGain (Biquad::lowPass (1.0, share, q)), q / std::sqrt (1.0 - 0.25 / (q * q)), 1.0e-6 * q)
                << share << " Q " << q;
    // A resonance far above the edges: a notch of Q 20 at 60 Hz, 48 kHz is
    // bounded by its poles near the circle, not by 0 Hz.
    const auto notch = Biquad::roundingOf (Biquad::notch (48000.0, 60.0, 20.0));
    EXPECT_GT (notch.resonance, 10.0 * notch.edges);
    // Poles on or outside the unit circle: no bound at all.
    for (const Biquad::Coefficients unstable : { Biquad::Coefficients { 1.0, 0.0, 0.0, -2.0, 1.0 },
                                                 Biquad::Coefficients { 1.0, 0.0, 0.0, 0.0, 1.5 } })
    {
        EXPECT_TRUE (std::isinf (Biquad::roundingOf (unstable).resonance));
        EXPECT_TRUE (std::isinf (Biquad::roundingOf (unstable).edges));
    }
}

// A part of the band's resonance bound takes the highest gain and the
// smallest denominator within that part only: against a dense grid of the
// response, for parts near 0 Hz, in the middle and near half the rate.
TEST (BiquadRounding, APartOfTheBandHoldsItsOwnExtremes)
{
    const Biquad::Coefficients designs[] = { Biquad::highPass (48000.0, 100.0, 2.0), Biquad::lowPass (48000.0, 23000.0, 3.0),
                                             Biquad::notch (192000.0, 60.0, 0.7071), Biquad::lowShelf (48000.0, 50.0, 0.7071, 0.25) };
    const std::pair<double, double> parts[] = { { 0.0, 20.0 / 48000.0 }, { 30.0 / 48000.0, 80.0 / 48000.0 },
                                                { 80.0 / 48000.0, 20000.0 / 48000.0 }, { 0.2, 0.3 }, { 20000.0 / 48000.0, 0.5 } };
    for (const auto& d : designs)
        for (const auto& [from, to] : parts)
        {
            double highest = 0.0, smallest = 1.0e300;
            for (int i = 0; i <= 20000; ++i)
            {
                const double share = from + (to - from) * i / 20000.0;
                const auto z1 = std::polar (1.0, -2.0 * pi * share);
                const auto a = 1.0 + (d.a1 + d.a2 * z1) * z1;
                highest = std::max (highest, std::abs ((d.b0 + (d.b1 + d.b2 * z1) * z1) / a));
                smallest = std::min (smallest, std::abs (a));
            }
            const double expected = halfEpsilon * (std::abs (d.b0) + std::abs (d.b1) + std::abs (d.b2)
                                                   + highest * (1.0 + std::abs (d.a1) + std::abs (d.a2))) / smallest;
            EXPECT_NEAR (Biquad::resonanceOver (d, from, to) / expected, 1.0, 1.0e-3) << from << " to " << to;
        }
    // The whole band's is the resonance bound itself.
    for (const auto& d : designs)
        EXPECT_NEAR (Biquad::resonanceOver (d, 0.0, 0.5) / Biquad::roundingOf (d).resonance, 1.0, 1.0e-12);
}

// The corners a design is taken at in single precision form one range at
// each rate, which moves smoothly with Q, gain and rate; a Q far beyond any
// use leaves no range. Where a part of the band holds a limit, the limit goes
// as a high power of Q: a 1 % step in Q (or in the rate) moves it by up to
// 8 %.
TEST (BiquadLimits, OneRangeWhoseLimitsMoveSmoothlyWithTheSettings)
{
    // Walks one setting in 1 % steps from 'first' to 'last': a range at
    // every step, and each step moves either limit by at most 'most'.
    const auto walk = [] (const std::string& name, double first, double last, double most,
                          const std::function<Biquad::Limits (double)>& limitsAt) {
        double lastLowest = 0.0, lastHighest = 0.0;
        for (double value = first; value < last; value *= 1.01)
        {
            const auto limits = limitsAt (value);
            const auto where = (std::ostringstream() << name << " at " << value).str();
            ASSERT_FALSE (limits.empty) << where;
            ASSERT_LT (limits.lowest, limits.highest) << where;
            if (lastLowest > 0.0)
            {
                EXPECT_NEAR (limits.lowest / lastLowest, 1.0, most) << where;
                EXPECT_NEAR ((0.5 - limits.highest) / (0.5 - lastHighest), 1.0, most) << where;
            }
            lastLowest = limits.lowest;
            lastHighest = limits.highest;
        }
    };
    using A = Biquad::Arithmetic;
    for (const auto& c : cases)
    {
        // Q from 0.1 to 20 at 48 and 192 kHz.
        for (const double fs : { 48000.0, 192000.0 })
            walk (std::string (c.name) + ", Q, " + std::to_string (fs) + " Hz", 0.1, 20.0, 0.08,
                  [&] (double q) { return Biquad::cornerLimits (c.shape, c.arithmetic, q, c.gain, 1.0, fs); });
        // The double-precision range, Q from 0.1 to 30: smooth too, far out
        // where the bounds are worked out at the edge of what double
        // precision resolves.
        walk (std::string (c.name) + ", Q in double precision", 0.1, 30.0, 0.2,
              [&] (double q) { return Biquad::doublePrecisionLimits (c.shape, c.arithmetic, q, c.gain, 1.0, 48000.0); });
        // The rate from 22.05 to 384 kHz, a little faster where the voices'
        // part of the band stops following the rate, at 44.4 kHz.
        for (const double q : { 0.7071, 2.0 })
            walk (std::string (c.name) + ", rate, Q " + std::to_string (q), 22050.0, 384000.0, 0.1,
                  [&] (double fs) { return Biquad::cornerLimits (c.shape, c.arithmetic, q, c.gain, 1.0, fs); });
    }
    // A shelf's gain, through 0 dB.
    for (const auto shape : { Biquad::Shape::lowShelf, Biquad::Shape::highShelf })
        walk ("shelf gain", 0.1, 10.0, 0.07,
              [&] (double gain) { return Biquad::cornerLimits (shape, A::transposedForm, 0.7071, gain, 1.0, 48000.0); });

    // A post-mix that raises the filtered signal narrows the range.
    const auto plain = Biquad::cornerLimits (Biquad::Shape::bandPass, Biquad::Arithmetic::transposedForm, 2.0, 1.0, 1.0, 48000.0);
    const auto raised = Biquad::cornerLimits (Biquad::Shape::bandPass, Biquad::Arithmetic::transposedForm, 2.0, 1.0, 4.0, 48000.0);
    EXPECT_GT (raised.lowest, plain.lowest);
    EXPECT_LT (raised.highest, plain.highest);
    EXPECT_EQ (Biquad::cornerLimits (Biquad::Shape::bandPass, Biquad::Arithmetic::transposedForm, 2.0, 1.0, 0.5, 48000.0).lowest, plain.lowest);

    const auto none = Biquad::cornerLimits (Biquad::Shape::lowPass, Biquad::Arithmetic::transposedForm, 1.0e6, 1.0, 1.0, 48000.0);
    EXPECT_TRUE (none.empty);
    EXPECT_FALSE (none.takes (none.lowest));
    EXPECT_TRUE (none.isBelow (none.lowest * 0.5));
    EXPECT_FALSE (none.isBelow (none.lowest * 1.5));
}

// Settings far beyond any use give finite limits in order, or no range:
// never a value that is not a number, whatever the rate.
TEST (BiquadLimits, SettingsFarBeyondUseGiveARangeOrNone)
{
    using S = Biquad::Shape;
    for (const auto shape : { S::lowPass, S::highPass, S::bandPass, S::notch, S::allPass, S::lowShelf, S::highShelf })
        for (const auto arithmetic : { Biquad::Arithmetic::transposedForm, Biquad::Arithmetic::directForm })
            for (const double q : { 0.01, 0.7071, 1000.0 })
                for (const double gain : { 1.0e-4, 1.0, 1.0e4 })
                    for (const double filteredGain : { 1.0, 1.0e3 })
                        for (const double fs : { 100.0, 8000.0, 44100.0, 768000.0 })
                        {
                            const auto l = Biquad::cornerLimits (shape, arithmetic, q, gain, filteredGain, fs);
                            const auto where = (std::ostringstream() << (int) shape << " Q " << q << " gain " << gain << " x"
                                                                     << filteredGain << " at " << fs)
                                                   .str();
                            ASSERT_TRUE (std::isfinite (l.lowest) && std::isfinite (l.highest)) << where;
                            ASSERT_TRUE (l.lowest > 0.0 && l.highest < 0.5) << where;
                            ASSERT_TRUE (l.empty ? l.lowest == l.highest : l.lowest < l.highest) << where;
                        }
}

// The double-precision range holds the single-precision one and reaches
// corners far below and far above any in use; a stage's corner range tells
// each corner's arithmetic from the two: single precision inside the first,
// double precision beyond it inside the second, the edge rules beyond both.
TEST (BiquadLimits, DoublePrecisionReachesFarBeyondSinglePrecision)
{
    for (const auto& c : cases)
        for (const double q : { 0.5, 0.7071, 2.0, 10.0, 30.0 })
            for (const double fs : { 44100.0, 48000.0, 192000.0 })
            {
                const auto where = (std::ostringstream() << c.name << " Q " << q << " at " << fs).str();
                const auto single = Biquad::cornerLimits (c.shape, c.arithmetic, q, c.gain, 1.0, fs);
                const auto wide = Biquad::doublePrecisionLimits (c.shape, c.arithmetic, q, c.gain, 1.0, fs);
                ASSERT_FALSE (wide.empty) << where;
                EXPECT_LT (wide.lowest * fs, 0.5) << where;
                EXPECT_LT ((0.5 - wide.highest) * fs, 0.5) << where;
                if (single.empty)
                    continue;
                EXPECT_LT (wide.lowest, single.lowest / 100.0) << where;
                EXPECT_LT (0.5 - wide.highest, (0.5 - single.highest) / 100.0) << where;

                Biquad::CornerRange range;
                using P = Biquad::Playing;
                const std::pair<double, P> corners[] = {
                    { single.lowest * 1.001, P::singlePrecision }, { single.highest / 1.0001, P::singlePrecision },
                    { single.lowest / 1.001, P::doublePrecision }, { wide.lowest * 1.001, P::doublePrecision },
                    { 0.5 - (0.5 - single.highest) / 1.001, P::doublePrecision },
                    { wide.lowest / 1.001, P::ruleOfZero }, { 0.5 - (0.5 - wide.highest) / 1.001, P::ruleOfNyquist },
                };
                for (const auto& [share, playing] : corners)
                    EXPECT_EQ (range.playing (share, c.shape, c.arithmetic, q, c.gain, 1.0, fs), playing)
                        << where << ", a corner at " << share * fs << " Hz";
            }
}

// The double-precision range a stage keeps follows its settings too: a corner
// beyond the range of a +12 dB low shelf lies inside that of a -12 dB one.
TEST (BiquadLimits, CornerRangeFollowsTheSettingsInDoublePrecision)
{
    using S = Biquad::Shape;
    using A = Biquad::Arithmetic;
    const double fs = 48000.0;
    const double boosted = Biquad::doublePrecisionLimits (S::lowShelf, A::transposedForm, 0.7071, 4.0, 1.0, fs).lowest;
    const double cut = Biquad::doublePrecisionLimits (S::lowShelf, A::transposedForm, 0.7071, 0.25, 1.0, fs).lowest;
    ASSERT_LT (cut, boosted / 1.5);
    const double share = std::sqrt (cut * boosted);
    Biquad::CornerRange range;
    for (const double gain : { 4.0, 0.25, 4.0 })
        EXPECT_EQ (range.playing (share, S::lowShelf, A::transposedForm, 0.7071, gain, 1.0, fs),
                   gain > 1.0 ? Biquad::Playing::ruleOfZero : Biquad::Playing::doublePrecision)
            << "gain " << gain;
}

// The range a stage keeps follows every one of its settings alone: shape,
// arithmetic, Q, gain, the gain after the filter and the rate.
TEST (BiquadLimits, CornerRangeFollowsEachSetting)
{
    using S = Biquad::Shape;
    using A = Biquad::Arithmetic;
    struct Step
    {
        const char* name;
        S shape;
        A arithmetic;
        double q, gain, filteredGain;
        double sampleRate = 48000.0;
    };
    const Step steps[] = {
        { "start", S::lowShelf, A::transposedForm, 0.7071, 4.0, 1.0 },
        { "gain", S::lowShelf, A::transposedForm, 0.7071, 0.25, 1.0 },
        { "gain after the filter", S::lowShelf, A::transposedForm, 0.7071, 0.25, 8.0 },
        { "Q", S::lowShelf, A::transposedForm, 3.0, 0.25, 8.0 },
        { "shape", S::highShelf, A::transposedForm, 3.0, 0.25, 8.0 },
        { "arithmetic", S::highPass, A::transposedForm, 3.0, 1.0, 1.0 },
        { "arithmetic", S::highPass, A::directForm, 3.0, 1.0, 1.0 },
        { "rate", S::highPass, A::directForm, 3.0, 1.0, 1.0, 22050.0 },
        { "back to the start", S::lowShelf, A::transposedForm, 0.7071, 4.0, 1.0 },
    };
    Biquad::CornerRange range;
    double lastLowest = 0.0;
    for (const auto& step : steps)
    {
        const auto expected = Biquad::cornerLimits (step.shape, step.arithmetic, step.q, step.gain, step.filteredGain, step.sampleRate);
        const auto& got = range.limits (step.shape, step.arithmetic, step.q, step.gain, step.filteredGain, step.sampleRate);
        EXPECT_EQ (got.lowest, expected.lowest) << step.name;
        EXPECT_EQ (got.highest, expected.highest) << step.name;
        EXPECT_NE (got.lowest, lastLowest) << step.name << " moves the range";
        lastLowest = got.lowest;
    }
}

} // namespace biquad_design_test
} // namespace
