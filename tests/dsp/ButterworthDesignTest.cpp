/*
 * Checks the Butterworth cascade design against hand-worked coefficients, section counts,
 * closed-form magnitudes, worked response points, flat shelves, band edges outside the spectrum,
 * layout reuse, NaN handling and invalid input. Designed builds one design: it owns an analog
 * layout, a pole-zero layout and a section array, runs designCascade once and then evaluates the
 * resulting cascade in dB. closedFormDb gives the expected Butterworth magnitude from prewarped
 * frequencies, and the sweep test compares every filter type against it. Other tests call
 * designAnalogPrototype, designCascade, setCascadeLayout and setCoefficients directly to pin down
 * when work is kept, recomputed or replaced by identity sections.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "dsp/ButterworthDesign.h"
#include "tests/dsp/ButterworthTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace butterworth_design_test
{

using namespace Filter::Butter;
using FilterTest::pi;

namespace
{
    // Holds one finished design; the section vector has one slot more than sectionsFor reports.
    struct Designed
    {
        Designed (int type, int order, double sr, double f, double w, double g)
            : analog (order, type), digital (order), sections ((size_t) sectionsFor (type, order) + 1)
        {
            // Only the first numSections entries hold the design, and magnitudeDb evaluates just
            // those.
            numSections = designCascade (type, order, sr, f, w, g, analog, digital, sections.data(), (int) sections.size());
            sampleRate = sr;
        }

        double magnitudeDb (double hz) const
        {
            // cascadeResponse takes frequency as a fraction of the sample rate, so 0.5 is Nyquist,
            // as the odd-order check below uses.
            return FilterTest::db (std::abs (cascadeResponse (sections.data(), numSections, hz / sampleRate)));
        }

        AnalogLayout analog;
        PoleZeroLayout digital;
        std::vector<BiquadSection> sections;
        int numSections = 0;
        double sampleRate = 0.0;
    };

    // Closed-form Butterworth magnitudes with prewarped frequencies.
    double closedFormDb (int type, int order, double sr, double f, double w, double g, double hz)
    {
        // Both frequencies are prewarped with tan, as the bilinear design does, so lambda is the
        // analog prototype's normalised frequency and the power gain is 1 / (1 + lambda^(2n)).
        const double omega = std::tan (pi * hz / sr);
        const double corner = std::tan (pi * f / sr);
        double lambda = 0.0;
        switch (type)
        {
            case FilterType::LowPass:
            // At hz = f, lambda = 1 and the power is 1/2, which is the -3.0103 dB the worked tests
            // expect at the corner.
            case FilterType::LowShelf: lambda = omega / corner; break;
            case FilterType::HighPass:
            // Inverting lambda mirrors the response, so the attenuation is at low frequencies.
            case FilterType::HighShelf: lambda = corner / omega; break;
            default:
            {
                // Band edges are f (1 -/+ w/2), e.g. 750 and 1250 Hz for f = 1000, w = 0.5; lambda
                // is -1 at lo, +1 at hi and 0 at omega = sqrt (lo * hi).
                const double lo = std::tan (pi * (f - f * w / 2.0) / sr);
                const double hi = std::tan (pi * (f + f * w / 2.0) / sr);
                lambda = (omega * omega - lo * hi) / (omega * (hi - lo));
                // Inverting makes lambda infinite at the band centre, giving the notch, while it
                // stays +/-1 at the edges.
                if (type == FilterType::BandStop)
                    lambda = 1.0 / lambda;
            }
        }
        const double l2n = std::pow (std::abs (lambda), 2.0 * order);
        if (! FilterType::usesGain (type))
            return 10.0 * std::log10 (1.0 / (1.0 + l2n));
        // With a the linear amplitude, the power a (a + L) / (1 + a L) is a^2 (full g dB) at L =
        // 0, 1 (0 dB) as L grows, and a (g/2 dB) at L = 1; g = 6 gives 3 dB at the corner.
        const double a = std::pow (10.0, g / 20.0);
        return 10.0 * std::log10 (a * (a + l2n) / (1.0 + a * l2n));
    }
}

TEST (ButterworthDesign, WorkedLowPassCoefficients)
{
    // The corner at fs/4 makes tan (pi/4) = 1, so there is no frequency scaling: the denominator 2
    // + sqrt 2 gives b0 = 1/(2 + sqrt 2), b1 = 2 b0, a1 = 0 and a2 = (2 - sqrt 2)/(2 + sqrt 2).
    Designed d (FilterType::LowPass, 2, 48000.0, 12000.0, 0.0, 0.0);
    ASSERT_EQ (d.numSections, 1);
    const auto& s = d.sections[0];
    EXPECT_NEAR (s.a1, 0.0, 1e-15);
    EXPECT_NEAR (s.a2, 0.1715728752538099, 1e-15);
    EXPECT_NEAR (s.b0, 0.2928932188134524, 1e-15);
    EXPECT_NEAR (s.b1, 0.5857864376269049, 1e-15);
    EXPECT_NEAR (s.b2, 0.2928932188134524, 1e-15);
    EXPECT_EQ (s.a0, 1.0);

    // The first-order prototype 1/(s + 1) under the same unit scaling gives b0 = b1 = 1/2 and a1 =
    // 0, with both second-order terms exactly zero.
    Designed first (FilterType::LowPass, 1, 48000.0, 12000.0, 0.0, 0.0);
    ASSERT_EQ (first.numSections, 1);
    EXPECT_NEAR (first.sections[0].a1, 0.0, 1e-15);
    EXPECT_NEAR (first.sections[0].b0, 0.5, 1e-15);
    EXPECT_NEAR (first.sections[0].b1, 0.5, 1e-15);
    EXPECT_EQ (first.sections[0].a2, 0.0);
    EXPECT_EQ (first.sections[0].b2, 0.0);
}

TEST (ButterworthDesign, SectionCountsFollowTypeAndOrder)
{
    struct Row { int type, order, sections; };
    // Low-pass, high-pass and the two single shelves take ceil (order/2) sections (6 -> 3, 3 -> 2,
    // 5 -> 3); band-pass, band-stop and band-shelf take one section per order.
    for (auto r : { Row { FilterType::LowPass, 1, 1 }, Row { FilterType::LowPass, 6, 3 }, Row { FilterType::HighPass, 10, 5 },
                    Row { FilterType::HighPass, 3, 2 }, Row { FilterType::BandPass, 4, 4 }, Row { FilterType::BandStop, 3, 3 },
                    Row { FilterType::BandShelf, 15, 15 }, Row { FilterType::HighShelf, 2, 1 }, Row { FilterType::LowShelf, 5, 3 } })
    {
        Designed d (r.type, r.order, 48000.0, 1000.0, 0.3, 3.0);
        EXPECT_EQ (d.numSections, r.sections) << "type " << r.type << " order " << r.order;
        EXPECT_EQ (sectionsFor (r.type, r.order), r.sections);
        for (int k = 0; k < d.numSections; ++k)
            EXPECT_EQ (d.sections[(size_t) k].a0, 1.0);
    }
}

TEST (ButterworthDesign, MatchesClosedFormsForEveryType)
{
    struct Row { int type, order; double f, w, g; };
    const Row rows[] = {
        { FilterType::LowPass, 1, 3000.0, 0, 0 },    { FilterType::LowPass, 6, 1100.0, 0, 0 },
        { FilterType::LowPass, 7, 15000.0, 0, 0 },   { FilterType::HighPass, 10, 70.0, 0, 0 },
        { FilterType::HighPass, 3, 1000.0, 0, 0 },   { FilterType::HighPass, 6, 110.0, 0, 0 },
        { FilterType::BandPass, 4, 1000.0, 0.5, 0 }, { FilterType::BandPass, 3, 5000.0, 1.2, 0 },
        { FilterType::BandStop, 4, 1000.0, 0.5, 0 }, { FilterType::BandStop, 5, 9000.0, 0.3, 0 },
        { FilterType::LowShelf, 2, 633.0, 0, 6.0 },  { FilterType::LowShelf, 3, 200.0, 0, -10.0 },
        { FilterType::HighShelf, 2, 633.0, 0, 0.5 }, { FilterType::HighShelf, 2, 2816.5, 0, 13.0 },
        { FilterType::HighShelf, 5, 4000.0, 0, -7.0 }, { FilterType::BandShelf, 15, 180.0, 0.2, -4.0 },
        { FilterType::BandShelf, 3, 1700.0, 0.73529, 3.0 }, { FilterType::BandShelf, 4, 8000.0, 0.5, 8.0 },
    };
    for (const auto& r : rows)
    {
        Designed d (r.type, r.order, 48000.0, r.f, r.w, r.g);
        // The sweep steps up by 7 % from 10 Hz to just below Nyquist, about 115 points per row.
        for (double hz = 10.0; hz < 23900.0; hz *= 1.07)
        {
            const double expected = closedFormDb (r.type, r.order, 48000.0, r.f, r.w, r.g, hz);
            const double got = d.magnitudeDb (hz);
            // Below -120 dB only deep attenuation is required, not agreement with the closed form.
            if (expected > -120.0)
            {
                // The tolerance is 1e-6 dB plus 1e-6 of the expected value.
                EXPECT_NEAR (got, expected, 1e-6 + 1e-6 * std::abs (expected))
                    << "type " << r.type << " order " << r.order << " f " << r.f << " at " << hz << " Hz";
            }
            else
            {
                EXPECT_LT (got, -100.0);
            }
        }
    }
}

TEST (ButterworthDesign, WorkedMagnitudePoints)
{
    Designed lp (FilterType::LowPass, 5, 48000.0, 2000.0, 0, 0);
    EXPECT_NEAR (lp.magnitudeDb (2000.0), -3.0103, 1e-3);
    EXPECT_NEAR (lp.magnitudeDb (0.0), 0.0, 1e-9);

    Designed hp (FilterType::HighPass, 3, 48000.0, 1000.0, 0, 0);
    EXPECT_NEAR (hp.magnitudeDb (1000.0), -3.0103, 1e-3);
    // Odd order: the first-order section inverts the polarity at Nyquist.
    const auto nyq = cascadeResponse (hp.sections.data(), hp.numSections, 0.5);
    EXPECT_NEAR (nyq.real(), -1.0, 1e-9);
    EXPECT_NEAR (nyq.imag(), 0.0, 1e-9);

    Designed bp (FilterType::BandPass, 4, 48000.0, 1000.0, 0.5, 0);
    EXPECT_EQ (bp.numSections, 4);
    // Edges are 1000 (1 -/+ 0.25); the centre is only held to 0.01 dB because the response is
    // centred at the prewarped geometric mean, not at 1000 Hz.
    EXPECT_NEAR (bp.magnitudeDb (750.0), -3.0103, 1e-3);
    EXPECT_NEAR (bp.magnitudeDb (1250.0), -3.0103, 1e-3);
    EXPECT_NEAR (bp.magnitudeDb (1000.0), 0.0, 0.01);

    Designed bs (FilterType::BandStop, 4, 48000.0, 1000.0, 0.5, 0);
    EXPECT_NEAR (bs.magnitudeDb (750.0), -3.0103, 1e-3);
    EXPECT_NEAR (bs.magnitudeDb (1250.0), -3.0103, 1e-3);
    EXPECT_LT (bs.magnitudeDb (1000.0), -60.0);
    EXPECT_NEAR (bs.magnitudeDb (0.0), 0.0, 1e-6);
    EXPECT_NEAR (bs.magnitudeDb (24000.0), 0.0, 1e-6);
    // The notch sits at the prewarped geometric centre of the band edges.
    const double lo = std::tan (pi * 750.0 / 48000.0), hi = std::tan (pi * 1250.0 / 48000.0);
    // atan turns the prewarped geometric mean back into Hz; it lands near 968 Hz, below the
    // arithmetic centre.
    const double notch = std::atan (std::sqrt (lo * hi)) * 48000.0 / pi;
    EXPECT_LT (bs.magnitudeDb (notch), -200.0);
    EXPECT_LT (notch, 1000.0);

    Designed shelf (FilterType::BandShelf, 15, 48000.0, 180.0, 0.2, -4.0);
    EXPECT_EQ (shelf.numSections, 15);
    // Edges 180 (1 -/+ 0.1) = 162 and 198 Hz get half the -4 dB, and both ends of the spectrum
    // stay at 0 dB.
    EXPECT_NEAR (shelf.magnitudeDb (180.0), -4.0, 0.01);
    EXPECT_NEAR (shelf.magnitudeDb (162.0), -2.0, 0.01);
    EXPECT_NEAR (shelf.magnitudeDb (198.0), -2.0, 0.01);
    EXPECT_NEAR (shelf.magnitudeDb (10.0), 0.0, 0.01);
    EXPECT_NEAR (shelf.magnitudeDb (20000.0), 0.0, 0.01);

    Designed hs (FilterType::HighShelf, 2, 48000.0, 633.0, 0, 6.0);
    EXPECT_EQ (hs.numSections, 1);
    // Half the +6 dB at the corner, the full gain near Nyquist and none at DC; the low shelf below
    // mirrors this.
    EXPECT_NEAR (hs.magnitudeDb (633.0), 3.0, 0.01);
    EXPECT_NEAR (hs.magnitudeDb (23999.0), 6.0, 0.01);
    EXPECT_NEAR (hs.magnitudeDb (0.0), 0.0, 1e-9);

    Designed ls (FilterType::LowShelf, 2, 48000.0, 633.0, 0, 6.0);
    EXPECT_NEAR (ls.magnitudeDb (633.0), 3.0, 0.01);
    EXPECT_NEAR (ls.magnitudeDb (0.0), 6.0, 1e-9);
    EXPECT_NEAR (ls.magnitudeDb (24000.0), 0.0, 1e-9);
}

TEST (ButterworthDesign, FlatShelfHasEqualNumeratorAndDenominator)
{
    for (int type : { FilterType::LowShelf, FilterType::HighShelf, FilterType::BandShelf })
    {
        // At 0 dB the shelf gain a is 1, so each section's numerator must equal its denominator.
        Designed d (type, 5, 48000.0, 1000.0, 0.4, 0.0);
        for (int k = 0; k < d.numSections; ++k)
        {
            const auto& s = d.sections[(size_t) k];
            if (s.b2 == 0.0 && s.a2 == 0.0 && s.b1 == 1.0)
                continue; // first-order numerator -r + z^-1: flat by magnitude, checked below
            EXPECT_NEAR (s.b1, s.a1, 1e-12);
            EXPECT_NEAR (s.b2, s.a2, 1e-12);
        }
        // The skipped first-order sections are covered here: the whole cascade must be flat.
        for (double hz : { 10.0, 500.0, 1000.0, 5000.0, 20000.0 })
            EXPECT_NEAR (d.magnitudeDb (hz), 0.0, 1e-9);
    }
}

TEST (ButterworthDesign, BandEdgesOutsideTheSpectrumAreHeldInside)
{
    // Lower edge below 0 Hz and upper edge above Nyquist: still a usable design.
    Designed low (FilterType::BandPass, 2, 48000.0, 100.0, 3.0, 0.0);
    for (int k = 0; k < low.numSections; ++k)
        EXPECT_TRUE (std::isfinite (low.sections[(size_t) k].b0));
    for (double hz : { 1.0, 30.0, 100.0, 250.0, 1000.0 })
        EXPECT_LE (low.magnitudeDb (hz), 0.01) << hz;

    Designed high (FilterType::BandShelf, 3, 48000.0, 20000.0, 0.6, -6.0);
    for (int k = 0; k < high.numSections; ++k)
        EXPECT_TRUE (std::isfinite (high.sections[(size_t) k].a1));
    EXPECT_NEAR (high.magnitudeDb (20.0), 0.0, 0.01);
}

TEST (ButterworthDesign, PrototypeIsKeptOrRecomputedAsNeeded)
{
    AnalogLayout lp (6, FilterType::LowPass);
    designAnalogPrototype (lp, 6, 0.0);
    ASSERT_EQ (lp.count, 6);
    // The overwritten pole works as a marker: it survives only if the layout is kept rather than
    // recomputed.
    lp.pairs[0].pole1 = Complex (-0.5, 0.5); // marker
    designAnalogPrototype (lp, 6, 3.0);      // gain plays no part: kept
    EXPECT_EQ (lp.pairs[0].pole1, Complex (-0.5, 0.5));
    designAnalogPrototype (lp, 5, 0.0);
    EXPECT_EQ (lp.count, 5);
    EXPECT_NE (lp.pairs[0].pole1, Complex (-0.5, 0.5));

    AnalogLayout shelf (4, FilterType::HighShelf);
    designAnalogPrototype (shelf, 4, 6.0);
    shelf.pairs[0].pole1 = Complex (-0.5, 0.5);
    designAnalogPrototype (shelf, 4, 6.0);
    EXPECT_EQ (shelf.pairs[0].pole1, Complex (-0.5, 0.5));
    // For a shelf a gain change recomputes the prototype and records the new gainDb, while a
    // repeat of the same gain keeps it.
    designAnalogPrototype (shelf, 4, 6.5);
    EXPECT_NE (shelf.pairs[0].pole1, Complex (-0.5, 0.5));
    EXPECT_EQ (shelf.gainDb, 6.5);
}

TEST (ButterworthDesign, ReusedLayoutsDesignWhatFreshOnesDo)
{
    // A ramp designs into the same layouts step after step, keeping what has
    // not moved: every design must equal one made from scratch, to the bit.
    struct Setting { double f, w, g; };
    // The steps change gain only, frequency only, width only, make a large gain jump, and then
    // return to the first setting.
    const Setting walk[] = { { 180.0, 0.2, -4.0 }, { 180.0, 0.2, -3.5 }, { 150.0, 0.2, -3.5 },
                             { 150.0, 0.25, -3.5 }, { 150.0, 0.25, 9.0 }, { 180.0, 0.2, -4.0 } };
    for (int type : { FilterType::BandShelf, FilterType::BandPass, FilterType::HighShelf })
    {
        AnalogLayout analog (15, type);
        PoleZeroLayout digital (15);
        std::vector<BiquadSection> sections ((size_t) sectionsFor (type, 15));
        for (const auto& s : walk)
        {
            digital.count = 0;
            const int n = designCascade (type, 15, 48000.0, s.f, s.w, s.g, analog, digital, sections.data(),
                                         (int) sections.size());
            const Designed fresh (type, 15, 48000.0, s.f, s.w, s.g);
            ASSERT_EQ (n, fresh.numSections);
            for (int k = 0; k < n; ++k)
            {
                const auto& a = sections[(size_t) k];
                const auto& b = fresh.sections[(size_t) k];
                // Exact equality: reuse must not shift even the last bit.
                EXPECT_TRUE (a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2)
                    << "type " << type << " at " << s.f << " Hz, width " << s.w << ", " << s.g << " dB, section " << k;
            }
        }
    }
}

TEST (ButterworthDesign, NaNSectionBecomesIdentityOthersStay)
{
    PoleZeroLayout digital (2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    digital.count = 4;
    // Pair 0 has NaN poles; pair 1 has poles 0.5 +/- 0.2j, so a1 = -(0.5 + 0.5) = -1 and a2 = 0.25
    // + 0.04 = 0.29.
    digital.pairs[0] = { Complex (nan, 0.3), Complex (nan, -0.3), Complex (1.0, 0.0), Complex (1.0, 0.0) };
    digital.pairs[1] = { Complex (0.5, 0.2), Complex (0.5, -0.2), Complex (-1.0, 0.0), Complex (-1.0, 0.0) };
    digital.normalW = 0.0;
    digital.normalGain = 1.0;
    BiquadSection sections[2];
    ASSERT_EQ (setCascadeLayout (sections, 2, digital), 2);
    // The NaN pair becomes an identity section, and with normalGain 1 at normalW 0 the cascade
    // still has unit gain at DC.
    EXPECT_EQ (sections[0].a1, 0.0);
    EXPECT_EQ (sections[0].a2, 0.0);
    EXPECT_EQ (sections[0].b1, 0.0);
    EXPECT_NEAR (sections[1].a1, -1.0, 1e-12);
    EXPECT_NEAR (sections[1].a2, 0.29, 1e-12);
    EXPECT_NEAR (std::abs (cascadeResponse (sections, 2, 0.0)), 1.0, 1e-12);

    BiquadSection s;
    // A NaN coefficient also turns a single section into identity (b0 = 1, a1 = 0).
    s.setCoefficients (2.0, nan, 0.0, 1.0, 0.0, 0.0);
    EXPECT_EQ (s.b0, 1.0);
    EXPECT_EQ (s.a1, 0.0);
    // Reading the arguments as a0, a1, a2, b0, b1, b2, the stored a0 stays 2 while the others are
    // divided by it: a1 = 1/2 and b0 = 4/2.
    s.setCoefficients (2.0, 1.0, 0.5, 4.0, 2.0, 1.0);
    EXPECT_EQ (s.a0, 2.0);
    EXPECT_EQ (s.a1, 0.5);
    EXPECT_EQ (s.b0, 2.0);
}

TEST (ButterworthDesign, OrderBelowOneDesignsNothing)
{
    AnalogLayout analog (1, FilterType::LowPass);
    PoleZeroLayout digital (1);
    BiquadSection sections[1];
    // An order of zero, a negative order and a zero sample rate each yield no sections.
    EXPECT_EQ (designCascade (FilterType::LowPass, 0, 48000.0, 1000.0, 0.0, 0.0, analog, digital, sections, 1), 0);
    EXPECT_EQ (designCascade (FilterType::LowPass, -3, 48000.0, 1000.0, 0.0, 0.0, analog, digital, sections, 1), 0);
    EXPECT_EQ (designCascade (FilterType::LowPass, 1, 0.0, 1000.0, 0.0, 0.0, analog, digital, sections, 1), 0);
}

} // namespace butterworth_design_test
} // namespace
