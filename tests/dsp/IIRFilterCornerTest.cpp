#include "dsp/IIRFilter.h"
#include "tests/dsp/ButterworthTestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

// Every second-order stage moved from a 1 kHz corner to corners between
// 0.01 Hz and just above half the rate: what it plays is the filter asked for,
// or the flat rule of the nearer band edge where single precision holds no
// such filter, and never the 1 kHz filter it had before.

// This file's own names, apart from the other files of its test program.
namespace
{
namespace iir_filter_corner_test
{

using namespace FilterTest;
using Complex = std::complex<double>;

namespace
{
    enum class Shape { LowPass, HighPass, AllPass, BandPass, Notch, LowShelf, HighShelf };

    // The analog prototype of a shape as numerator and denominator
    // coefficients of s^2, s and 1 (shelves after the cookbook, A = sqrt (gain)).
    struct Prototype
    {
        double n2, n1, n0, d2, d1, d0;
    };

    Prototype prototypeOf (Shape shape, double q, double gain)
    {
        const double a = std::sqrt (gain), r = std::sqrt (a);
        switch (shape)
        {
            case Shape::LowPass: return { 0.0, 0.0, 1.0, 1.0, 1.0 / q, 1.0 };
            case Shape::HighPass: return { 1.0, 0.0, 0.0, 1.0, 1.0 / q, 1.0 };
            case Shape::AllPass: return { 1.0, -1.0 / q, 1.0, 1.0, 1.0 / q, 1.0 };
            case Shape::BandPass: return { 0.0, 1.0 / q, 0.0, 1.0, 1.0 / q, 1.0 };
            case Shape::Notch: return { 1.0, 0.0, 1.0, 1.0, 1.0 / q, 1.0 };
            case Shape::LowShelf: return { a, a * r / q, a * a, a, r / q, 1.0 };
            case Shape::HighShelf: return { a * a, a * r / q, a, 1.0, r / q, a };
        }
        return {};
    }

    // The digital filter the bilinear transform (corner prewarped) makes of
    // the prototype, evaluated in double precision: at f its response is the
    // prototype's at s = jW, W = tan (pi f / fs) / tan (pi fc / fs).
    Complex designedResponse (const Prototype& p, double f, double fc, double fs)
    {
        const Complex s (0.0, std::tan (pi * f / fs) / std::tan (pi * fc / fs));
        return (p.n2 * s * s + p.n1 * s + p.n0) / (p.d2 * s * s + p.d1 * s + p.d0);
    }

    constexpr double floatStep = std::numeric_limits<float>::epsilon();

    // How near the digital poles come to z = 1 and z = -1: 1 + a1 + a2 and
    // 1 - a1 + a2 of the normalised denominator (the squared distances of the
    // poles from those points).
    std::pair<double, double> poleMargins (const Prototype& p, double fc, double fs)
    {
        const double k = 1.0 / std::tan (pi * fc / fs);
        const double a0 = p.d2 * k * k + p.d1 * k + p.d0;
        return { 4.0 * p.d0 / a0, 4.0 * p.d2 * k * k / a0 };
    }

    // Single-precision coefficients fix the margin at the nearer of those
    // points only to within about one float epsilon, and with it the corner:
    // the corners in [lo, hi] are the ones a float design of fc cannot be
    // told from. Far from the band edges that is fc alone; near them it widens.
    std::pair<double, double> cornerSpread (const Prototype& p, double fc, double fs)
    {
        const bool nearZero = fc < fs / 4.0;
        const auto marginAt = [&] (double f) {
            const auto m = poleMargins (p, f, fs);
            return nearZero ? m.first : m.second;
        };
        // The frequency in (0, fs / 2) where the margin reaches 'target'; the
        // margin at z = 1 grows with the frequency, the one at z = -1 shrinks.
        const auto solve = [&] (double target) {
            double lo = 1.0e-12 * fs, hi = fs * (0.5 - 1.0e-12);
            for (int i = 0; i < 100; ++i)
            {
                const double mid = 0.5 * (lo + hi);
                ((marginAt (mid) < target) == nearZero ? lo : hi) = mid;
            }
            return 0.5 * (lo + hi);
        };
        const double margin = marginAt (fc);
        const double a = solve (margin - floatStep), b = solve (margin + floatStep);
        return { std::min ({ a, b, fc }), std::max ({ a, b, fc }) };
    }

    struct Variant
    {
        const char* name;
        Shape shape;
        double q;
        double gain;       // the shelf's gain
        double bandShare;  // a band boost: 1 + share x band-pass
        double atZero;     // flat gain of the edge rule at 0 Hz and below
        double atNyquist;  // flat gain of the edge rule at half the rate and above
        std::function<std::unique_ptr<FX>()> make;     // at 1 kHz
        std::function<void (FX&, float)> setCorner;
    };

    template <typename Stage>
    std::function<std::unique_ptr<FX>()> makeIIR (float q, float amount)
    {
        return [q, amount] { return std::make_unique<Stage> (1000.0f, q, amount); };
    }

    std::function<std::unique_ptr<FX>()> makeRBJ (int type, float q)
    {
        return [type, q] { return std::make_unique<RTRBJ> (type, 1000.0f, q); };
    }

    void setIIRCorner (FX& stage, float hz) { stage.setParameter (0, hz); }
    void setRBJCorner (FX& stage, float hz) { static_cast<RTRBJ&> (stage).setFrequency (hz); }

    Complex expectedResponse (const Variant& v, double f, double fc, double fs)
    {
        if (v.shape == Shape::BandPass && v.bandShare > 0.0)
            return 1.0 + v.bandShare * designedResponse (prototypeOf (Shape::BandPass, v.q, 1.0), f, fc, fs);
        return designedResponse (prototypeOf (v.shape, v.q, v.gain), f, fc, fs);
    }

    // A probe: a tone on an exact bin of the measuring window, so the tones
    // of one run do not leak into each other.
    struct Probe
    {
        double hz;
        std::vector<double> cosines, sines;  // cos (w n) and sin (w n) over the window
        Complex input;                       // the input's own bin
    };

    // All the probe tones of one corner, played at once after a settling
    // stretch, and the bins that measure them.
    struct ProbeSignal
    {
        ProbeSignal (double fc, double fs)
        {
            window = fs > 100000.0 ? 32768 : 8192;  // bins of about 5.5 Hz
            settle = window / 2;
            const double bin = fs / (double) window;
            std::vector<int> bins;
            const auto add = [&] (double hz) {
                const int k = (int) std::lround (hz / bin);
                if (k < 4 || hz > 0.45 * fs)
                    return;
                for (int other : bins)
                    if (std::abs (other - k) < 2)
                        return;
                bins.push_back (k);
            };
            // Two octaves either side of the corner and the corner itself,
            // then the lowest measurable tone, 1 kHz and the top of the band.
            for (double hz : { fc, fc / 4.0, fc * 4.0, 4.0 * bin, 1000.0, 0.45 * fs })
                add (hz);

            signal.assign (settle + window, 0.0f);
            for (size_t t = 0; t < bins.size(); ++t)
            {
                const double w = 2.0 * pi * bins[t] / (double) window;
                const double phase = 0.7 * (double) t * (double) t;  // keeps the peaks of the sum low
                for (size_t i = 0; i < signal.size(); ++i)
                    signal[i] += (float) (0.1 * std::cos (w * (double) i + phase));
            }
            for (int k : bins)
            {
                Probe p;
                p.hz = k * bin;
                const double w = 2.0 * pi * k / (double) window;
                p.cosines.resize (window);
                p.sines.resize (window);
                for (size_t n = 0; n < window; ++n)
                {
                    p.cosines[n] = std::cos (w * (double) n);
                    p.sines[n] = std::sin (w * (double) n);
                }
                p.input = measure (p, signal);
                probes.push_back (std::move (p));
            }
        }

        Complex measure (const Probe& p, const std::vector<float>& x) const
        {
            double re = 0.0, im = 0.0;
            const float* y = x.data() + settle;
            const double* c = p.cosines.data();
            const double* s = p.sines.data();
            for (size_t n = 0; n < window; ++n)
            {
                re += y[n] * c[n];
                im -= y[n] * s[n];
            }
            return { re, im };
        }

        size_t window = 0, settle = 0;
        std::vector<float> signal;
        std::vector<Probe> probes;
    };

    std::vector<float> cornersFor (double fs)
    {
        const auto nyquist = (float) (fs / 2.0);
        return { 0.01f, 0.5f, 1.0f, 2.0f, 3.0f, 5.0f, 8.0f, 12.0f, 20.0f, 50.0f, 200.0f, 1000.0f, 5000.0f,
                 (float) (fs / 4.0), (float) (0.45 * fs), nyquist - 20.0f, nyquist - 1.0f,
                 std::nextafter (nyquist, 0.0f), nyquist, std::nextafter (nyquist, 2.0f * nyquist) };
    }

    // What the probes heard from one stage at one corner.
    struct Hearing
    {
        bool edgeRule = true;  // the flat gain of the nearer edge at every probe
        bool design = true;    // the designed filter at every probe
        double beyondSpread = 0.0;   // dB outside the levels of the corners in the spread
        double againstCorner = 0.0;  // dB from the level of the exact corner
        std::string levels;
    };

    Hearing listen (const Variant& v, const ProbeSignal& probe, const std::vector<float>& out, double corner, double fs)
    {
        Hearing h;
        const bool outOfBand = corner >= fs / 2.0;
        h.design = ! outOfBand;
        const double edgeGain = corner < fs / 4.0 ? v.atZero : v.atNyquist;
        const auto prototype = prototypeOf (v.shape, v.q, v.gain);
        const auto [lo, hi] = outOfBand ? std::pair (0.0, 0.0) : cornerSpread (prototype, corner, fs);
        // Where single precision holds the corner well, the phase must match
        // as well (an all-pass shows nothing else).
        const bool sharp = hi - lo < 1.0e-3 * std::min (corner, fs / 2.0 - corner);
        std::ostringstream levels;
        for (const auto& p : probe.probes)
        {
            const Complex measured = probe.measure (p, out) / p.input;
            const double m = std::abs (measured);
            h.edgeRule = h.edgeRule && std::abs (measured - edgeGain) < 1.0e-4;
            levels << "\n  " << p.hz << " Hz: " << db (m) << " dB at " << std::arg (measured) * 180.0 / pi
                   << " degrees; edge rule " << db (edgeGain) << " dB";
            if (outOfBand)
                continue;

            // The designed level over the corners in the spread, and how near
            // the measured response (phase too) comes to one of them.
            const Complex exact = expectedResponse (v, p.hz, corner, fs);
            double lowest = std::abs (exact), highest = std::abs (exact), nearest = 1.0e9;
            for (int i = 0; i <= 32; ++i)
            {
                const Complex designed = expectedResponse (v, p.hz, lo + (hi - lo) * i / 32.0, fs);
                lowest = std::min (lowest, std::abs (designed));
                highest = std::max (highest, std::abs (designed));
                nearest = std::min (nearest, std::abs (measured - designed) / std::abs (designed));
            }
            levels << "; designed " << db (std::abs (exact)) << " dB at " << std::arg (exact) * 180.0 / pi
                   << " degrees (" << db (lowest) << " to " << db (highest) << " dB over the spread)";

            if (highest < 1.0e-3)  // below -60 dB: only a floor
            {
                h.design = h.design && m < 2.0e-3;
                continue;
            }
            const double outside = std::max (db (m) - db (highest), lowest < 1.0e-3 ? 0.0 : db (lowest) - db (m));
            h.beyondSpread = std::max (h.beyondSpread, outside);
            if (std::abs (exact) >= 1.0e-3)
                h.againstCorner = std::max (h.againstCorner, std::abs (db (m) - db (std::abs (exact))));
            h.design = h.design && outside <= 0.5 && (! sharp || nearest < 0.06);
        }
        h.levels = levels.str();
        return h;
    }
}

//==============================================================================
TEST (IIRCorners, EveryCornerPlaysTheRequestedFilterOrItsEdgeRule)
{
    const Variant variants[] = {
        { "low-pass", Shape::LowPass, 0.7071, 1.0, 0.0, 0.0, 1.0, makeIIR<RT_IIRLowPass> (0.7071f, 1.0f), setIIRCorner },
        { "high-pass", Shape::HighPass, 2.0, 1.0, 0.0, 1.0, 0.0, makeIIR<RT_IIRHighPass> (2.0f, 1.0f), setIIRCorner },
        { "all-pass", Shape::AllPass, 0.7071, 1.0, 0.0, 1.0, 1.0, makeIIR<RT_IIRAllPass> (0.7071f, 1.0f), setIIRCorner },
        { "band-pass", Shape::BandPass, 2.0, 1.0, 0.0, 0.0, 0.0, makeIIR<RT_IIRBand> (2.0f, 1.0f), setIIRCorner },
        { "notch", Shape::Notch, 2.0, 1.0, 0.0, 1.0, 1.0, makeIIR<RT_IIRBandBoostCut> (2.0f, -1.0f), setIIRCorner },
        { "band boost", Shape::BandPass, 1.0, 1.0, 0.5, 1.0, 1.0, makeIIR<RT_IIRBandBoostCut> (1.0f, 0.5f),
          setIIRCorner },
        { "low shelf +12 dB", Shape::LowShelf, 0.7071, 4.0, 0.0, 1.0, 4.0, makeIIR<RT_IIRLowShelf> (0.7071f, 4.0f),
          setIIRCorner },
        { "high shelf -12 dB", Shape::HighShelf, 0.7071, 0.25, 0.0, 0.25, 1.0,
          makeIIR<RT_IIRHighShelf> (0.7071f, 0.25f), setIIRCorner },
        { "RBJ low-pass", Shape::LowPass, 2.0, 1.0, 0.0, 0.0, 1.0, makeRBJ (RTRBJ::LowPass, 2.0f), setRBJCorner },
        { "RBJ high-pass", Shape::HighPass, 0.7071, 1.0, 0.0, 1.0, 0.0, makeRBJ (RTRBJ::HighPass, 0.7071f),
          setRBJCorner },
    };

    double worstBeyondSpread = 0.0, worstAgainstCorner = 0.0;
    for (double fs : { 44100.0, 48000.0, 192000.0 })
        for (float corner : cornersFor (fs))
        {
            const ProbeSignal probe (corner, fs);
            for (const auto& v : variants)
            {
                auto stage = v.make();
                prepare (*stage, fs, 1);
                v.setCorner (*stage, corner);
                const auto heard = listen (v, probe, runMono (*stage, probe.signal), corner, fs);

                // Where the poles come nearer to z = 1 or z = -1 than rounding
                // to single precision can resolve, only the edge rule is
                // right; within a few float epsilons of that either may be.
                const auto margins = poleMargins (prototypeOf (v.shape, v.q, v.gain), corner, fs);
                const double margin = std::min (margins.first, margins.second);
                const bool mustTakeEdge = (double) corner >= fs / 2.0 || margin < floatStep / 4.0;
                const bool mayTakeEdge = mustTakeEdge || margin < floatStep * 4.0;
                EXPECT_TRUE (mustTakeEdge ? heard.edgeRule : heard.design || (mayTakeEdge && heard.edgeRule))
                    << v.name << " at " << corner << " Hz, " << fs << " Hz rate"
                    << (mustTakeEdge ? " (edge rule)" : mayTakeEdge ? " (design or edge rule)" : "") << heard.levels;
                if (heard.design && ! heard.edgeRule)
                {
                    worstBeyondSpread = std::max (worstBeyondSpread, heard.beyondSpread);
                    worstAgainstCorner = std::max (worstAgainstCorner, heard.againstCorner);
                }
            }
        }
    std::cout << "worst level of a designed filter: " << worstBeyondSpread << " dB beyond the corners single "
              << "precision allows, " << worstAgainstCorner << " dB from the exact corner" << std::endl;
}

} // namespace iir_filter_corner_test
} // namespace
