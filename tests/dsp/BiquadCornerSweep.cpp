#include "tests/dsp/BiquadChecks.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

// The sweeps that set the second-order stages' thresholds, and a survey of
// ordinary settings. They take minutes, so they do not run with the suite:
//   scripts/sweep-biquad-corners.sh
// (or the test program with --gtest_also_run_disabled_tests and a filter on
// BiquadCornerSweep). Each prints a table.

// This file's own names, apart from the other files of its test program.
namespace
{
namespace biquad_corner_sweep
{

using BiquadChecks::Setting;
using A = Biquad::Arithmetic;
using S = Biquad::Shape;

namespace
{
    // Runs job (i) for i below count on every core.
    void inParallel (size_t count, const std::function<void (size_t)>& job)
    {
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < std::max (1u, std::thread::hardware_concurrency()); ++t)
            threads.emplace_back ([&] {
                for (size_t i; (i = next++) < count;)
                    job (i);
            });
        for (auto& thread : threads)
            thread.join();
    }

    struct Family
    {
        S shape;
        A arithmetic;
        std::vector<float> gains;
    };

    const Family families[] = {
        { S::lowPass, A::transposedForm, { 1.0f } },
        { S::highPass, A::transposedForm, { 1.0f } },
        { S::bandPass, A::transposedForm, { 1.0f } },
        { S::notch, A::transposedForm, { 1.0f } },
        { S::allPass, A::transposedForm, { 1.0f } },
        { S::lowShelf, A::transposedForm, { 0.25f, 0.5f, 2.0f, 4.0f } },
        { S::highShelf, A::transposedForm, { 0.25f, 0.5f, 2.0f, 4.0f } },
        { S::lowPass, A::directForm, { 1.0f } },
        { S::highPass, A::directForm, { 1.0f } },
    };

    // One sweep: a shape, gain, Q and rate, and where its plain design
    // passes the checks on 1/24-octave steps towards either edge.
    struct Sweep
    {
        S shape;
        A arithmetic;
        float gain, q;
        double sampleRate;
        // The lowest corner from which every corner up to a quarter of the
        // rate passes, and the smallest distance from half the rate from
        // which every one out to a quarter passes (Hz); what failed beyond.
        double lowest = 0.0, nearest = 0.0;
        std::string failedBelow, failedAbove;
    };

    // The sweeps of one shape in one arithmetic.
    std::vector<const Sweep*> familyOf (const std::vector<Sweep>& all, S shape, A arithmetic)
    {
        std::vector<const Sweep*> family;
        for (const auto& s : all)
            if (s.shape == shape && s.arithmetic == arithmetic)
                family.push_back (&s);
        return family;
    }

    Setting settingOf (const Sweep& s, double corner)
    {
        return { s.shape, s.arithmetic, s.q, s.gain, (float) corner, s.sampleRate };
    }

    void run (Sweep& s)
    {
        const double quarter = s.sampleRate / 4.0;
        for (const bool low : { true, false })
        {
            double passed = quarter;
            for (int k = 0;; ++k)
            {
                const double distance = quarter * std::pow (2.0, -k / 24.0);
                if (distance < 0.5)
                    break;
                const auto setting = settingOf (s, low ? distance : s.sampleRate / 2.0 - distance);
                const auto verdict = BiquadChecks::judgePlain (setting);
                if (! verdict.passes())
                {
                    (low ? s.failedBelow : s.failedAbove) = setting.describe() + ": " + verdict.detail;
                    break;
                }
                passed = low ? (double) setting.corner : s.sampleRate / 2.0 - (double) setting.corner;
            }
            (low ? s.lowest : s.nearest) = passed;
        }
    }

    std::vector<Sweep> sweeps()
    {
        std::vector<Sweep> all;
        for (const auto& family : families)
            for (const float gain : family.gains)
                for (const float q : { 0.7071f, 2.0f })
                    for (const double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
                        all.push_back ({ family.shape, family.arithmetic, gain, q, fs, 0.0, 0.0, {}, {} });
        return all;
    }

    Biquad::Limits limitsOf (const Sweep& s, const Biquad::Thresholds& thresholds)
    {
        return Biquad::cornerLimits (s.shape, s.arithmetic, s.q, s.gain, 1.0, s.sampleRate, thresholds);
    }

    // How a range lies against the sweep: the lowest corner taken over the
    // lowest that passes, and the same for the distance from half the rate.
    std::pair<double, double> ratiosOf (const Sweep& s, const Biquad::Limits& limits)
    {
        return { limits.lowest * s.sampleRate / s.lowest, (0.5 - limits.highest) * s.sampleRate / s.nearest };
    }

    // How much room the worst of a family's sweeps has on one side, on the
    // worse side of the ratios 1 and 1.5; a range that takes a corner below
    // the sweep's (a ratio under 1) costs three times as much.
    double roomOf (const std::vector<const Sweep*>& family, const Biquad::Thresholds& t, bool towardsZero)
    {
        double room = 1.0e9;
        for (const auto* s : family)
        {
            const auto [low, high] = ratiosOf (*s, limitsOf (*s, t));
            const double ratio = towardsZero ? low : high;
            room = std::min (room, std::min (3.0 * std::log (ratio), std::log (1.5 / ratio)));
        }
        return room;
    }

    // The thresholds whose limits lie best against the sweeps of a family,
    // one side at a time: the best of a scatter of candidates, each refined
    // one threshold at a time in ever finer steps (all in decades).
    Biquad::Thresholds fit (const std::vector<const Sweep*>& family)
    {
        using Logs = std::array<double, 4>;
        const auto sideOf = [] (const Logs& l) {
            return Biquad::Thresholds::Side { std::pow (10.0, l[0]), std::pow (10.0, l[1]), std::pow (10.0, l[2]),
                                              std::pow (10.0, l[3]) };
        };
        Biquad::Thresholds fitted = Biquad::thresholdsOf (family.front()->shape, family.front()->arithmetic);
        for (const bool towardsZero : { true, false })
        {
            auto& side = towardsZero ? fitted.towardsZero : fitted.towardsNyquist;
            const auto roomWith = [&] (const Logs& l) {
                auto t = fitted;
                (towardsZero ? t.towardsZero : t.towardsNyquist) = sideOf (l);
                return roomOf (family, t, towardsZero);
            };
            // A scatter of candidates; the twenty best are refined.
            std::vector<std::pair<double, Logs>> candidates;
            uint32_t seed = 1;
            for (int i = 0; i < 20000; ++i)
            {
                Logs l;
                for (auto& v : l)
                {
                    seed = seed * 1664525u + 1013904223u;
                    v = -4.5 + 5.5 * (double) (seed >> 8) / (double) (1u << 24);
                }
                candidates.push_back ({ roomWith (l), l });
            }
            std::partial_sort (candidates.begin(), candidates.begin() + 20, candidates.end(),
                               [] (const auto& x, const auto& y) { return x.first > y.first; });
            Logs best {};
            double bestRoom = -1.0e9;
            for (size_t k = 0; k < 20; ++k)
            {
                auto [room, l] = candidates[k];
                for (const double step : { 0.3, 0.1, 0.03, 0.01, 0.003 })
                    for (bool better = true; better;)
                    {
                        better = false;
                        for (size_t c = 0; c < l.size(); ++c)
                            for (const double sign : { -1.0, 1.0 })
                            {
                                auto tried = l;
                                tried[c] += sign * step;
                                if (const double r = roomWith (tried); r > room)
                                {
                                    room = r;
                                    l = tried;
                                    better = true;
                                }
                            }
                    }
                if (room > bestRoom)
                {
                    bestRoom = room;
                    best = l;
                }
            }
            // Each threshold then goes to the middle (in decades) of the
            // values that keep nearly all of that room: a threshold that
            // binds nowhere in the sweeps keeps well clear of binding.
            for (size_t c = 0; c < best.size(); ++c)
            {
                const auto reach = [&] (double direction) {
                    double inside = best[c], outside = best[c] + direction * 6.0;
                    for (int i = 0; i < 30; ++i)
                    {
                        auto tried = best;
                        tried[c] = 0.5 * (inside + outside);
                        (roomWith (tried) >= bestRoom - 0.01 ? inside : outside) = tried[c];
                    }
                    return inside;
                };
                best[c] = 0.5 * (reach (-1.0) + std::min (reach (1.0), 1.5));
            }
            side = sideOf (best);
        }
        return fitted;
    }

    const char* nameOf (S shape, A arithmetic)
    {
        if (arithmetic == A::directForm)
            return shape == S::highPass ? "RBJ high-pass" : "RBJ low-pass";
        static const char* const names[] = { "low-pass", "high-pass", "band-pass", "notch", "all-pass", "low shelf", "high shelf" };
        return names[(int) shape];
    }
}

// Sweeps every shape (shelves at -12, -6, +6 and +12 dB) at Q 0.7071 and 2,
// at 44.1, 48, 96 and 192 kHz, towards both edges, and prints for each where the plain
// design stops passing, where the stage's range ends, and the ratio of the
// two; then the thresholds that would lay each family's limits best.
TEST (BiquadCornerSweep, DISABLED_WhereThePlainDesignsFailAndTheThresholdsThatFollow)
{
    auto all = sweeps();
    inParallel (all.size(), [&all] (size_t i) { run (all[i]); });

    std::printf ("%-14s %6s %5s %4s | %9s %9s %5s | %9s %9s %5s\n", "shape", "gain", "Q", "kHz", "passes", "taken", "ratio",
                 "passes", "taken", "ratio");
    for (const auto& s : all)
    {
        const auto limits = limitsOf (s, Biquad::thresholdsOf (s.shape, s.arithmetic));
        const auto [low, high] = ratiosOf (s, limits);
        std::printf ("%-14s %+6.1f %5.3g %4.0f | %9.2f %9.2f %5.2f | %9.2f %9.2f %5.2f\n", nameOf (s.shape, s.arithmetic),
                     20.0 * std::log10 (s.gain), s.q, s.sampleRate / 1000.0, s.lowest, limits.lowest * s.sampleRate, low,
                     s.sampleRate / 2.0 - s.nearest, limits.highest * s.sampleRate, high);
        std::printf ("    below: %s\n    above: %s\n", s.failedBelow.c_str(), s.failedAbove.c_str());
    }

    std::vector<std::pair<S, A>> names;
    for (const auto& family : families)
        names.push_back ({ family.shape, family.arithmetic });
    std::vector<Biquad::Thresholds> fitted (names.size());
    inParallel (names.size(), [&] (size_t i) { fitted[i] = fit (familyOf (all, names[i].first, names[i].second)); });
    std::printf ("\nthresholds { tones, lows, voices, edges } fitted, and the ratios they give\n");
    for (size_t i = 0; i < names.size(); ++i)
    {
        const auto now = Biquad::thresholdsOf (names[i].first, names[i].second);
        double lowest = 1.0e9, highest = 0.0;
        for (const auto* s : familyOf (all, names[i].first, names[i].second))
        {
            const auto limits = limitsOf (*s, fitted[i]);
            const auto [low, high] = ratiosOf (*s, limits);
            lowest = std::min ({ lowest, low, high });
            highest = std::max ({ highest, low, high });
            std::printf ("    %+5.1f dB Q %5.3g %3.0f kHz: from %9.2f Hz (passes from %9.2f, %.2f), to %9.2f Hz "
                         "(passes to %9.2f, %.2f)\n",
                         20.0 * std::log10 (s->gain), s->q, s->sampleRate / 1000.0, limits.lowest * s->sampleRate, s->lowest,
                         low, limits.highest * s->sampleRate, s->sampleRate / 2.0 - s->nearest, high);
        }
        const auto print = [] (const Biquad::Thresholds::Side& t) {
            std::printf ("{ %.3g, %.3g, %.3g, %.3g }", t.tones, t.lows, t.voices, t.edges);
        };
        std::printf ("%-14s ratios %.2f to %.2f with\n    towards 0 Hz ", nameOf (names[i].first, names[i].second), lowest,
                     highest);
        print (fitted[i].towardsZero);
        std::printf (" (now ");
        print (now.towardsZero);
        std::printf (")\n    towards half the rate ");
        print (fitted[i].towardsNyquist);
        std::printf (" (now ");
        print (now.towardsNyquist);
        std::printf (")\n");
    }
}

// Ordinary settings at 44.1, 48, 96 and 192 kHz: high-pass 10 to 120 Hz,
// low-pass 20 to 200 Hz, low shelves of -12, -6, +6 and +12 dB at 30, 60 and
// 100 Hz, 50 and 60 Hz notches and bands, at Q 0.7071 and 2, through the
// library's IIR stages and the RBJ stage's low-pass and high-pass. Prints how
// many each stage refuses (plays its edge rule), in how many of those the
// plain design would pass every check, and how many it takes that fail.
TEST (BiquadCornerSweep, DISABLED_OrdinarySettings)
{
    struct Kind
    {
        S shape;
        A arithmetic;
        float gain;
        std::vector<float> corners;
    };
    const std::vector<Kind> kinds = {
        { S::highPass, A::transposedForm, 1.0f, { 10.0f, 20.0f, 30.0f, 40.0f, 60.0f, 80.0f, 120.0f } },
        { S::lowPass, A::transposedForm, 1.0f, { 20.0f, 40.0f, 60.0f, 80.0f, 120.0f, 200.0f } },
        { S::lowShelf, A::transposedForm, 0.25f, { 30.0f, 60.0f, 100.0f } },
        { S::lowShelf, A::transposedForm, 0.5f, { 30.0f, 60.0f, 100.0f } },
        { S::lowShelf, A::transposedForm, 2.0f, { 30.0f, 60.0f, 100.0f } },
        { S::lowShelf, A::transposedForm, 4.0f, { 30.0f, 60.0f, 100.0f } },
        { S::notch, A::transposedForm, 1.0f, { 50.0f, 60.0f } },
        { S::bandPass, A::transposedForm, 1.0f, { 50.0f, 60.0f } },
        { S::highPass, A::directForm, 1.0f, { 10.0f, 20.0f, 30.0f, 40.0f, 60.0f, 80.0f, 120.0f } },
        { S::lowPass, A::directForm, 1.0f, { 20.0f, 40.0f, 60.0f, 80.0f, 120.0f, 200.0f } },
    };
    std::vector<Setting> settings;
    for (const auto& kind : kinds)
        for (const float corner : kind.corners)
            for (const float q : { 0.7071f, 2.0f })
                for (const double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
                    settings.push_back ({ kind.shape, kind.arithmetic, q, kind.gain, corner, fs });

    struct Outcome
    {
        bool taken, plainPasses, stagePasses, belowAFault;
    };
    std::vector<Outcome> outcomes (settings.size());
    inParallel (settings.size(), [&] (size_t i) {
        const auto& s = settings[i];
        const auto stage = BiquadChecks::stageOf (s, s.shape == S::notch ? -1.0f : s.gain);
        const auto k = BiquadChecks::coefficientsOf (*stage, s.arithmetic);
        auto& o = outcomes[i];
        o.taken = k == BiquadChecks::playedOf (s);
        o.plainPasses = BiquadChecks::judgePlain (s).passes();
        // A refused corner whose plain design passes: does a corner between
        // it and the range fail (so faults begin above it)?
        o.belowAFault = false;
        if (! o.taken && o.plainPasses)
        {
            const auto limits = Biquad::cornerLimits (s.shape, s.arithmetic, s.q, s.gain, 1.0, s.sampleRate);
            for (double f = s.corner * std::pow (2.0, 1.0 / 24.0); f < limits.lowest * s.sampleRate && ! o.belowAFault;
                 f *= std::pow (2.0, 1.0 / 24.0))
            {
                auto above = s;
                above.corner = (float) f;
                o.belowAFault = ! BiquadChecks::judgePlain (above).passes();
            }
        }
        o.stagePasses = ! o.taken || BiquadChecks::judge (s, k, BiquadChecks::playerOf (*stage)).passes();
    });

    size_t refused = 0, refusedButPasses = 0, takenButFails = 0, plainFails = 0, belowAFault = 0;
    for (size_t i = 0; i < settings.size(); ++i)
    {
        const auto& o = outcomes[i];
        refused += o.taken ? 0 : 1;
        refusedButPasses += ! o.taken && o.plainPasses ? 1 : 0;
        takenButFails += o.taken && ! o.stagePasses ? 1 : 0;
        plainFails += o.plainPasses ? 0 : 1;
        belowAFault += o.belowAFault ? 1 : 0;
        std::printf ("%-50s %s%s%s\n", settings[i].describe().c_str(), o.taken ? "taken" : "refused",
                     o.plainPasses ? "" : ", the plain design fails", o.belowAFault ? ", a corner above it fails" : "");
    }
    std::printf ("%zu settings: %zu refused, in %zu of them the plain design passes every check (%zu of those lie below a "
                 "corner that fails); %zu taken that fail; the plain design fails in %zu\n",
                 settings.size(), refused, refusedButPasses, belowAFault, takenButFails, plainFails);
}

} // namespace biquad_corner_sweep
} // namespace
