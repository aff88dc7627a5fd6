#include "tests/dsp/BiquadChecks.h"
#include "tests/dsp/reference/BiquadFaultLines.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The sweeps that set the second-order stages' thresholds, and a survey of
// ordinary settings. A stage plays a design in single precision inside its
// range of corners and the same design in double precision outside it, so
// the thresholds only choose the arithmetic: a range must keep clear of every
// corner where single precision plainly fails, and of the corners a glide
// makes fail, while reaching as far as it safely can. They take minutes, so
// they do not run with the suite:
//   scripts/sweep-biquad-corners.sh
// (or the test program with --gtest_also_run_disabled_tests and a filter on
// BiquadCornerSweep). In order:
// - WhereThePlainDesignsFail sweeps every shape over a wide grid of settings,
//   prints where each stops failing plainly, and writes the table
//   tests/dsp/reference/BiquadFaultLines.h;
// - Glides measures, on part of that grid, where a corner moving every block
//   stops failing, against that table;
// - ThresholdsThatKeepTheMargins fits the thresholds to that table and the
//   margins the glides need, and prints them as thresholdsOf's body;
// - OrdinarySettings surveys the settings people use.

// This file's own names, apart from the other files of its test program.
namespace
{
namespace biquad_corner_sweep
{

using BiquadChecks::Setting;
using FaultLine = BiquadFaultLines::Row;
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

    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    bool isShelf (S shape) { return shape == S::lowShelf || shape == S::highShelf; }

    float gainOfDb (double db) { return (float) std::pow (10.0, db / 20.0); }
    double dbOf (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-30)); }

    struct Family
    {
        S shape;
        A arithmetic;
    };

    const Family families[] = {
        { S::lowPass, A::transposedForm },  { S::highPass, A::transposedForm }, { S::bandPass, A::transposedForm },
        { S::notch, A::transposedForm },    { S::allPass, A::transposedForm },  { S::lowShelf, A::transposedForm },
        { S::highShelf, A::transposedForm }, { S::lowPass, A::directForm },     { S::highPass, A::directForm },
    };

    const char* nameOf (S shape, A arithmetic)
    {
        if (arithmetic == A::directForm)
            return shape == S::highPass ? "RBJ high-pass" : "RBJ low-pass";
        static const char* const names[] = { "low-pass", "high-pass", "band-pass", "notch", "all-pass", "low shelf", "high shelf" };
        return names[(int) shape];
    }

    // The wide grid: Q 0.5 to 10 (the band-pass and the notch also 20 and
    // 30), shelves from -18 to +18 dB, at 44.1, 48, 96 and 192 kHz.
    std::vector<float> qsOf (S shape)
    {
        std::vector<float> qs { 0.5f, 0.7071f, 1.0f, 2.0f, 4.0f, 10.0f };
        if (shape == S::bandPass || shape == S::notch)
            qs.insert (qs.end(), { 20.0f, 30.0f });
        return qs;
    }

    std::vector<float> gainsOf (S shape)
    {
        if (! isShelf (shape))
            return { 1.0f };
        std::vector<float> gains;
        for (const double db : { -18.0, -12.0, -6.0, -3.0, 3.0, 6.0, 12.0, 18.0 })
            gains.push_back (gainOfDb (db));
        return gains;
    }

    constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

    // The settings the thresholds were first fitted to (Q 0.7071 and 2,
    // shelves at -12, -6, +6 and +12 dB), to tell them from the wider grid.
    bool inTheOldFit (float q, float gain)
    {
        const double db = std::abs (dbOf (gain));
        return (q == 0.7071f || q == 2.0f) && (db < 0.1 || std::abs (db - 6.0) < 0.1 || std::abs (db - 12.0) < 0.1);
    }

    //==========================================================================
    // The static sweep.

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
        // A side that passes every corner swept keeps the last (less than
        // 0.52 Hz from its edge); one that fails at a quarter of the rate
        // already has half the rate.
        double lowest = 0.0, nearest = 0.0;
        std::string failedBelow, failedAbove;
        double secondsBelow = 0.0, secondsAbove = 0.0;  // what each side took
    };

    Setting settingOf (const Sweep& s, double corner)
    {
        return { s.shape, s.arithmetic, s.q, s.gain, (float) corner, s.sampleRate };
    }

    void run (Sweep& s, bool low)
    {
        const auto start = std::chrono::steady_clock::now();
        const double quarter = s.sampleRate / 4.0;
        double passed = s.sampleRate / 2.0;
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
        (low ? s.secondsBelow : s.secondsAbove) = secondsSince (start);
    }

    std::vector<Sweep> sweeps()
    {
        std::vector<Sweep> all;
        for (const auto& family : families)
            for (const float gain : gainsOf (family.shape))
                for (const float q : qsOf (family.shape))
                    for (const double fs : rates)
                        all.push_back ({ family.shape, family.arithmetic, gain, q, fs, 0.0, 0.0, {}, {} });
        return all;
    }

    // A number as a C++ literal that reads back as the same value.
    std::string literalOf (double value, bool single)
    {
        char text[40];
        std::snprintf (text, sizeof (text), single ? "%.9g" : "%.10g", value);
        std::string literal = text;
        if (literal.find_first_of (".e") == std::string::npos)
            literal += ".0";
        return single ? literal + "f" : literal;
    }

    std::string faultLinesPath() { return std::string (SV_SOURCE_DIR) + "/tests/dsp/reference/BiquadFaultLines.h"; }

    // Writes the sweeps as the table the other sweeps and the tests read.
    void writeFaultLines (const std::vector<Sweep>& all)
    {
        static const char* const shapes[] = { "lowPass", "highPass", "bandPass", "notch", "allPass", "lowShelf", "highShelf" };
        FILE* file = std::fopen (faultLinesPath().c_str(), "w");
        ASSERT_NE (file, nullptr) << faultLinesPath();
        std::fprintf (file, R"(// Generated by the disabled test BiquadCornerSweep.WhereThePlainDesignsFail
// (tests/dsp/BiquadCornerSweep.cpp); make it again with
// scripts/sweep-biquad-corners.sh. Do not edit.
//
// Where each second-order setting's plain single-precision arithmetic stops
// failing: corners on 1/24-octave steps from a quarter of the rate towards
// each edge, judged by BiquadChecks::judgePlain against the same design in
// double precision. 'passesFrom' is the lowest corner from which every
// corner up to a quarter of the rate passes, 'passesToWithin' the smallest
// distance from half the rate from which every corner out to a quarter
// passes (Hz); the next step out failed. A side that passed every corner
// swept keeps the last (less than 0.52 Hz from its edge); a side that failed
// at a quarter of the rate already has half the rate.
#pragma once

#include "dsp/BiquadDesign.h"

namespace BiquadFaultLines
{
struct Row
{
    Biquad::Shape shape;
    Biquad::Arithmetic arithmetic;
    float q;
    float gain;  // linear; 1 but for shelves
    double sampleRate;
    double passesFrom, passesToWithin;  // Hz
};

inline constexpr Row rows[] = {
)");
        for (const auto& s : all)
            std::fprintf (file, "    { Biquad::Shape::%s, Biquad::Arithmetic::%s, %s, %s, %s, %s, %s },\n", shapes[(int) s.shape],
                          s.arithmetic == A::directForm ? "directForm" : "transposedForm", literalOf (s.q, true).c_str(),
                          literalOf (s.gain, true).c_str(), literalOf (s.sampleRate, false).c_str(),
                          literalOf (s.lowest, false).c_str(), literalOf (s.nearest, false).c_str());
        std::fprintf (file, "};\n}\n");
        std::fclose (file);
    }

    //==========================================================================
    // The stored table, and what a range makes of it.

    // The table's row of a setting, or none.
    const FaultLine* faultLineOf (S shape, A arithmetic, float q, float gain, double sampleRate)
    {
        for (const auto& row : BiquadFaultLines::rows)
            if (row.shape == shape && row.arithmetic == arithmetic && row.q == q && row.gain == gain && row.sampleRate == sampleRate)
                return &row;
        return nullptr;
    }

    std::vector<const FaultLine*> familyOf (S shape, A arithmetic)
    {
        std::vector<const FaultLine*> family;
        for (const auto& row : BiquadFaultLines::rows)
            if (row.shape == shape && row.arithmetic == arithmetic)
                family.push_back (&row);
        return family;
    }

    // A side's fault line: how far from its edge plain failure ends (Hz).
    double lineOf (const FaultLine& row, bool towardsZero) { return towardsZero ? row.passesFrom : row.passesToWithin; }

    // How far from its edge the corner lay that the sweep found failing on
    // a side (0 where none did).
    double failedAtOf (const FaultLine& row, bool towardsZero)
    {
        const double line = lineOf (row, towardsZero);
        if (line >= row.sampleRate / 2.0)
            return row.sampleRate / 4.0;
        const double failed = line * std::pow (2.0, -1.0 / 24.0);
        return failed < 0.5 ? 0.0 : failed;
    }

    Biquad::Limits limitsOf (const FaultLine& row, const Biquad::Thresholds& thresholds)
    {
        return Biquad::cornerLimits (row.shape, row.arithmetic, row.q, row.gain, 1.0, row.sampleRate, thresholds);
    }

    // How far from a side's edge a range ends (Hz); an empty range, where
    // its limits meet.
    double reachOf (const FaultLine& row, const Biquad::Limits& limits, bool towardsZero)
    {
        return towardsZero ? limits.lowest * row.sampleRate : (0.5 - limits.highest) * row.sampleRate;
    }

    // A range takes a corner the sweep found failing on a side.
    bool takesAFault (const FaultLine& row, const Biquad::Limits& limits, bool towardsZero)
    {
        const double failedAt = failedAtOf (row, towardsZero);
        return ! limits.empty && failedAt > 0.0 && reachOf (row, limits, towardsZero) <= failedAt * (1.0 + 1.0e-6);
    }

    // A range keeps at least 'margin' times as far from a side's edge as
    // plain failure ends there; an empty range takes no corner at all.
    bool keeps (const FaultLine& row, const Biquad::Limits& limits, bool towardsZero, double margin)
    {
        return limits.empty || reachOf (row, limits, towardsZero) >= margin * lineOf (row, towardsZero);
    }

    //==========================================================================
    // Glides.

    // One glide: a setting whose corner moves towards one edge, a new corner
    // every block, exponentially over 5 s from 16 times the static fault
    // line's distance from that edge (at most a quarter of the rate) to half
    // of it, under the voice with a DC offset of -40 dBFS. Single precision
    // (the maker's coefficients each block, the stage's arithmetic with its
    // state carried on) against the same designs in double precision with
    // double state in the same form.
    struct Glide
    {
        S shape;
        A arithmetic;
        float q, gain;
        double sampleRate;
        bool towardsZero;
        double line = 0.0;  // the static fault line, Hz from the edge
        // The outermost distance from the edge (Hz) at which a block after
        // the first 0.5 s is off by more than -40 dB of the program, 0 if
        // none is; 'atOnce' when that was the first block judged. And the
        // worst block after the first 0.5 s, re the program's RMS.
        double glideLine = 0.0, worst = 0.0;
        bool atOnce = false;
    };

    void play (Glide& g)
    {
        constexpr size_t block = 256;
        const double fs = g.sampleRate;
        const auto& voice = BiquadChecks::voiceAt (fs);
        const auto blocks = (size_t) std::lround (5.0 * fs / (double) block);
        const auto judgedFrom = (size_t) std::ceil (0.5 * fs / (double) block);
        const double from = std::min (16.0 * g.line, fs / 4.0), to = 0.5 * g.line;
        juce::SingleThreadedIIRFilter transposed;
        float w1 = 0.0f, w2 = 0.0f;  // the direct form's state
        BiquadChecks::DoublePrecisionForm exact { g.arithmetic };
        std::array<float, block> x {}, y {};
        size_t n = 0;
        for (size_t b = 0; b < blocks; ++b)
        {
            const double distance = from * std::pow (to / from, (double) b / (double) (blocks - 1));
            const Setting s { g.shape, g.arithmetic, g.q, g.gain, (float) (g.towardsZero ? distance : fs / 2.0 - distance), fs };
            const auto k = BiquadChecks::playedOf (s);
            const auto d = BiquadChecks::designOf (s);
            for (size_t i = 0; i < block; ++i, ++n)
                x[i] = voice[n % voice.size()] + 0.01f;
            double squares = 0.0;
            if (g.arithmetic == A::directForm)
                for (size_t i = 0; i < block; ++i)
                {
                    // RTRBJ's step, offset 0; then the same in double precision.
                    const float w = (x[i] - k[4] * w2) - k[3] * w1;
                    const float out = k[0] * w + k[1] * w1 + k[2] * w2;
                    w2 = w1;
                    w1 = w;
                    const double e = (double) out - exact.step (d, x[i]);
                    squares += e * e;
                }
            else
            {
                juce::IIRCoefficients c;
                std::copy (k.begin(), k.end(), c.coefficients);
                transposed.setCoefficients (c);
                y = x;
                transposed.processSamples (y.data(), (int) block);
                for (size_t i = 0; i < block; ++i)
                {
                    const double e = (double) y[i] - exact.step (d, x[i]);
                    squares += e * e;
                }
            }
            const double error = std::sqrt (squares / (double) block) / BiquadChecks::voiceRms;
            if (b < judgedFrom)
                continue;
            g.worst = std::isfinite (error) ? std::max (g.worst, error) : HUGE_VAL;
            if (! (error <= 0.01) && g.glideLine == 0.0)
            {
                g.glideLine = distance;
                g.atOnce = b == judgedFrom;
            }
        }
    }

    std::vector<Glide> glides()
    {
        std::vector<Glide> all;
        for (const auto& family : families)
        {
            std::vector<float> qs { 0.7071f, 2.0f, 10.0f };
            if (family.shape == S::bandPass || family.shape == S::notch)
                qs.push_back (30.0f);
            std::vector<float> gains { 1.0f };
            if (isShelf (family.shape))
            {
                gains.clear();
                for (const double db : { -18.0, -12.0, -6.0, 6.0, 12.0, 18.0 })
                    gains.push_back (gainOfDb (db));
            }
            for (const float gain : gains)
                for (const float q : qs)
                    for (const double fs : { 48000.0, 192000.0 })
                        all.push_back ({ family.shape, family.arithmetic, q, gain, fs, true });
        }
        // Towards half the rate, a few (Q 0.7071 and 10, shelves at -12 and
        // +12 dB): the voice lies far below those corners.
        for (const auto& family : families)
            for (const float gain : isShelf (family.shape) ? std::vector<float> { gainOfDb (-12.0), gainOfDb (12.0) }
                                                            : std::vector<float> { 1.0f })
                for (const float q : { 0.7071f, 10.0f })
                    for (const double fs : { 48000.0, 192000.0 })
                        all.push_back ({ family.shape, family.arithmetic, q, gain, fs, false });
        return all;
    }

    // The margin each family's range keeps from its static fault line, for
    // glides: the largest ratio of a glide's fault line to the static one in
    // the family (DISABLED_Glides), with about 15 percent to spare, and at
    // least 1.5 (the static lines lie on 1/24-octave steps, and settings fall
    // between the grid's). The glides put the high-pass at 1.91, the high
    // shelf at 1.78 and every other family at 1.52 or less. The low shelf
    // and the RBJ high-pass keep room for larger ratios measured in other
    // ways (2.9 for a +12 dB low shelf at Q 0.7071 and 192 kHz, 2.54 for the
    // RBJ high-pass at 192 kHz).
    double marginOf (S shape, A arithmetic)
    {
        if (arithmetic == A::directForm)
            return shape == S::highPass ? 2.9 : 1.5;
        switch (shape)
        {
            case S::highPass: return 2.2;
            case S::lowShelf: return 3.3;
            case S::highShelf: return 2.05;
            case S::lowPass:
            case S::bandPass:
            case S::notch:
            case S::allPass: return 1.5;
        }
        return 1.5;
    }

    //==========================================================================
    // The fit.

    using Logs = std::array<double, 4>;

    Biquad::Thresholds::Side sideOf (const Logs& l)
    {
        return { std::pow (10.0, l[0]), std::pow (10.0, l[1]), std::pow (10.0, l[2]), std::pow (10.0, l[3]) };
    }

    Biquad::Thresholds::Side& sideIn (Biquad::Thresholds& t, bool towardsZero) { return towardsZero ? t.towardsZero : t.towardsNyquist; }

    // What a side's limits cost over a family: the mean log of how far each
    // range ends over where it must end at the least (the margin times the
    // fault line), so a range reaches as far as it may; one that ends short
    // of that costs many times more. An empty range costs what one ending
    // where its limits meet would, but nothing where every range must be
    // empty. A side that the sweep never saw fail only counts if short.
    double costOf (const std::vector<const FaultLine*>& family, const Biquad::Thresholds& t, bool towardsZero, double margin)
    {
        double sum = 0.0;
        size_t counted = 0;
        for (const auto* row : family)
        {
            const auto limits = limitsOf (*row, t);
            double ratio = reachOf (*row, limits, towardsZero) / (margin * lineOf (*row, towardsZero));
            if (limits.empty)
                ratio = std::max (ratio, 1.0);
            const double log = std::log (std::max (ratio, 1.0e-30));
            const bool failed = failedAtOf (*row, towardsZero) > 0.0;
            sum += log >= 0.0 ? (failed ? log : 0.0) : -30.0 * log;
            counted += failed ? 1 : 0;
        }
        return sum / (double) std::max<size_t> (counted, 1);
    }

    bool everyRowKeeps (const std::vector<const FaultLine*>& family, const Biquad::Thresholds& t, bool towardsZero, double margin)
    {
        return std::all_of (family.begin(), family.end(),
                            [&] (const FaultLine* row) { return keeps (*row, limitsOf (*row, t), towardsZero, margin); });
    }

    // A threshold as printed: three significant digits, rounded down (a
    // lower threshold only narrows a range).
    double printedOf (double threshold)
    {
        const double unit = std::pow (10.0, std::floor (std::log10 (threshold)) - 2.0);
        char text[40];
        std::snprintf (text, sizeof (text), "%.3g", std::floor (threshold / unit * (1.0 + 1.0e-12)) * unit);
        return std::strtod (text, nullptr);
    }

    // The thresholds of a family that keep every row of the sweep at least
    // the margin clear of its fault lines and, among those, reach furthest:
    // for each side, the best of a scatter of candidates, each refined one
    // threshold at a time in ever finer steps (all in decades); a threshold
    // that binds nowhere goes to the middle of the values that cost no more;
    // then the side's four scale down together, as little as keeps every
    // row clear (the limits only move away from the edge as they do).
    Biquad::Thresholds fit (const std::vector<const FaultLine*>& family, double margin)
    {
        Biquad::Thresholds fitted = Biquad::thresholdsOf (family.front()->shape, family.front()->arithmetic);
        for (const bool towardsZero : { true, false })
        {
            const auto costWith = [&] (const Logs& l) {
                auto t = fitted;
                sideIn (t, towardsZero) = sideOf (l);
                return costOf (family, t, towardsZero, margin);
            };
            // Today's thresholds and a scatter of candidates; the twenty best
            // are refined.
            std::vector<std::pair<double, Logs>> candidates;
            {
                const auto& now = sideIn (fitted, towardsZero);
                const Logs l { std::log10 (now.tones), std::log10 (now.lows), std::log10 (now.voices), std::log10 (now.edges) };
                candidates.push_back ({ costWith (l), l });
            }
            uint32_t seed = 1;
            for (int i = 0; i < 20000; ++i)
            {
                Logs l;
                for (auto& v : l)
                {
                    seed = seed * 1664525u + 1013904223u;
                    v = -5.0 + 6.0 * (double) (seed >> 8) / (double) (1u << 24);
                }
                candidates.push_back ({ costWith (l), l });
            }
            std::partial_sort (candidates.begin(), candidates.begin() + 20, candidates.end(),
                               [] (const auto& x, const auto& y) { return x.first < y.first; });
            Logs best {};
            double bestCost = 1.0e300;
            for (size_t k = 0; k < 20; ++k)
            {
                auto [cost, l] = candidates[k];
                for (const double step : { 0.3, 0.1, 0.03, 0.01, 0.003 })
                    for (bool better = true; better;)
                    {
                        better = false;
                        for (size_t c = 0; c < l.size(); ++c)
                            for (const double sign : { -1.0, 1.0 })
                            {
                                auto tried = l;
                                tried[c] += sign * step;
                                if (const double tc = costWith (tried); tc < cost)
                                {
                                    cost = tc;
                                    l = tried;
                                    better = true;
                                }
                            }
                    }
                if (cost < bestCost)
                {
                    bestCost = cost;
                    best = l;
                }
            }
            for (size_t c = 0; c < best.size(); ++c)
            {
                const auto reach = [&] (double direction) {
                    double inside = best[c], outside = best[c] + direction * 6.0;
                    for (int i = 0; i < 30; ++i)
                    {
                        auto tried = best;
                        tried[c] = 0.5 * (inside + outside);
                        (costWith (tried) <= bestCost + 1.0e-4 ? inside : outside) = tried[c];
                    }
                    return inside;
                };
                best[c] = 0.5 * (reach (-1.0) + std::min (reach (1.0), 1.5));
            }
            sideIn (fitted, towardsZero) = sideOf (best);
        }

        // The scale-down, for each side: by bisection on the scale, then
        // checked again as printed.
        for (const bool towardsZero : { true, false })
        {
            const auto original = sideIn (fitted, towardsZero);
            const auto scaled = [&] (double scale) {
                auto t = fitted;
                auto& side = sideIn (t, towardsZero);
                side = { printedOf (original.tones * scale), printedOf (original.lows * scale),
                         printedOf (original.voices * scale), printedOf (original.edges * scale) };
                return t;
            };
            double kept = 1.0, fails = 1.0e-6;
            if (! everyRowKeeps (family, scaled (1.0), towardsZero, margin))
            {
                kept = 1.0e-6;
                fails = 1.0;
                for (int i = 0; i < 40; ++i)
                {
                    const double between = std::sqrt (kept * fails);
                    (everyRowKeeps (family, scaled (between), towardsZero, margin) ? kept : fails) = between;
                }
            }
            fitted = scaled (kept);
        }
        return fitted;
    }

    void printSide (const Biquad::Thresholds::Side& t)
    {
        std::printf ("{ %.3g, %.3g, %.3g, %.3g }", t.tones, t.lows, t.voices, t.edges);
    }

    std::string bodyOf (const Biquad::Thresholds& t)
    {
        char text[200];
        std::snprintf (text, sizeof (text), "{ { %.3g, %.3g, %.3g, %.3g }, { %.3g, %.3g, %.3g, %.3g } }", t.towardsZero.tones,
                       t.towardsZero.lows, t.towardsZero.voices, t.towardsZero.edges, t.towardsNyquist.tones,
                       t.towardsNyquist.lows, t.towardsNyquist.voices, t.towardsNyquist.edges);
        return text;
    }
}

// Sweeps every shape over the wide grid (Q 0.5 to 10, the band-pass and the
// notch also 20 and 30, shelves at -18, -12, -6, -3, +3, +6, +12 and +18 dB,
// at 44.1, 48, 96 and 192 kHz) towards both edges, prints for each where the
// plain design stops failing, what failed beyond and where today's range
// ends, and writes the table tests/dsp/reference/BiquadFaultLines.h.
TEST (BiquadCornerSweep, DISABLED_WhereThePlainDesignsFail)
{
    const auto start = std::chrono::steady_clock::now();
    auto all = sweeps();
    // Each side of a sweep is one job; the highest rates take longest, so
    // they go first.
    std::vector<std::pair<size_t, bool>> jobs;
    for (const double fs : { 192000.0, 96000.0, 48000.0, 44100.0 })
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].sampleRate == fs)
                for (const bool low : { true, false })
                    jobs.push_back ({ i, low });
    inParallel (jobs.size(), [&] (size_t j) { run (all[jobs[j].first], jobs[j].second); });

    std::printf ("%-14s %6s %5s %4s | %9s %9s %5s | %9s %9s %5s | %6s\n", "shape", "gain", "Q", "kHz", "passes", "taken",
                 "ratio", "within", "taken", "ratio", "s");
    for (const auto& s : all)
    {
        const auto limits = Biquad::cornerLimits (s.shape, s.arithmetic, s.q, s.gain, 1.0, s.sampleRate);
        const double taken = limits.lowest * s.sampleRate, takenWithin = (0.5 - limits.highest) * s.sampleRate;
        std::printf ("%-14s %+6.1f %5.3g %4.0f | %9.2f %9.2f %5.2f | %9.2f %9.2f %5.2f | %6.1f%s\n",
                     nameOf (s.shape, s.arithmetic), dbOf (s.gain), s.q, s.sampleRate / 1000.0, s.lowest, taken,
                     taken / s.lowest, s.nearest, takenWithin, takenWithin / s.nearest, s.secondsBelow + s.secondsAbove, limits.empty ? " empty" : "");
        std::printf ("    below: %s\n    above: %s\n", s.failedBelow.c_str(), s.failedAbove.c_str());
    }
    writeFaultLines (all);
    std::printf ("%zu settings swept in %.0f s; written to %s\n", all.size(), secondsSince (start), faultLinesPath().c_str());
}

// Glides over part of the grid (every shape at Q 0.7071, 2 and 10, the
// band-pass and the notch also 30, shelves at -18, -12, -6, +6, +12 and
// +18 dB, at 48 and 192 kHz, towards either edge), against the stored
// table's static fault lines: prints each glide's fault line, the static
// one, their ratio and the worst block, then each family's largest ratio.
TEST (BiquadCornerSweep, DISABLED_Glides)
{
    const auto start = std::chrono::steady_clock::now();
    auto all = glides();
    for (auto& g : all)
    {
        const auto* row = faultLineOf (g.shape, g.arithmetic, g.q, g.gain, g.sampleRate);
        ASSERT_NE (row, nullptr) << nameOf (g.shape, g.arithmetic) << " Q " << g.q << " is not in the table";
        g.line = lineOf (*row, g.towardsZero);
    }
    inParallel (all.size(), [&all] (size_t i) { play (all[i]); });

    std::printf ("%-14s %6s %5s %4s %-9s | %9s %9s %6s | %8s\n", "shape", "gain", "Q", "kHz", "towards", "static",
                 "glide", "ratio", "worst");
    std::map<std::pair<int, int>, double> largest;
    for (const auto& g : all)
    {
        const double ratio = g.glideLine / g.line;
        auto& family = largest[{ (int) g.shape, (int) g.arithmetic }];
        family = std::max (family, ratio);
        if (g.glideLine > 0.0)
            std::printf ("%-14s %+6.1f %5.3g %4.0f %-9s | %9.2f %9.2f %s%5.2f | %+8.1f dB\n", nameOf (g.shape, g.arithmetic),
                         dbOf (g.gain), g.q, g.sampleRate / 1000.0, g.towardsZero ? "0 Hz" : "half", g.line, g.glideLine,
                         g.atOnce ? ">" : " ", ratio, dbOf (g.worst));
        else
            std::printf ("%-14s %+6.1f %5.3g %4.0f %-9s | %9.2f %9s %6s | %+8.1f dB\n", nameOf (g.shape, g.arithmetic),
                         dbOf (g.gain), g.q, g.sampleRate / 1000.0, g.towardsZero ? "0 Hz" : "half", g.line, "-", "-",
                         dbOf (g.worst));
    }
    std::printf ("\nthe largest ratio of a glide's fault line to the static one, and the margin the fit keeps\n");
    for (const auto& family : families)
        std::printf ("%-14s %5.2f  margin %.2f\n", nameOf (family.shape, family.arithmetic),
                     largest[{ (int) family.shape, (int) family.arithmetic }], marginOf (family.shape, family.arithmetic));
    std::printf ("%zu glides in %.1f s\n", all.size(), secondsSince (start));
}

// Fits the thresholds to the stored table and each family's margin, and
// prints them as thresholdsOf's body; then, before (today's thresholds) and
// after, the limits of every family at Q 0.7071 and 2 at 48 and 192 kHz with
// the fault lines, how many rows' ranges take a corner found failing (those
// of the first fit, Q 0.7071 and 2 with shelves at +-6 and +-12 dB, apart
// from the rest), and how far inside its fault lines each family's ranges
// end at the most.
TEST (BiquadCornerSweep, DISABLED_ThresholdsThatKeepTheMargins)
{
    const auto start = std::chrono::steady_clock::now();
    constexpr size_t count = std::size (families);
    std::array<Biquad::Thresholds, count> before, after;
    for (size_t i = 0; i < count; ++i)
        before[i] = Biquad::thresholdsOf (families[i].shape, families[i].arithmetic);
    inParallel (count, [&] (size_t i) {
        const auto& f = families[i];
        after[i] = fit (familyOf (f.shape, f.arithmetic), marginOf (f.shape, f.arithmetic));
    });

    std::printf ("thresholds { tones, lows, voices, edges }, towards 0 Hz and towards half the rate:\n\n");
    std::printf ("        if (arithmetic == Arithmetic::directForm)\n"
                 "            return shape == Shape::highPass ? Thresholds %s\n"
                 "                                            : Thresholds %s;\n"
                 "        switch (shape)\n        {\n",
                 bodyOf (after[8]).c_str(), bodyOf (after[7]).c_str());
    static const char* const cases[] = { "lowPass", "highPass", "bandPass", "notch", "allPass", "lowShelf", "highShelf" };
    for (size_t i = 0; i < 7; ++i)
        std::printf ("            case Shape::%s: return %s;\n", cases[i], bodyOf (after[i]).c_str());
    std::printf ("        }\n        return {};\n\n");
    for (size_t i = 0; i < count; ++i)
    {
        std::printf ("%-14s margin %.2f, before ", nameOf (families[i].shape, families[i].arithmetic),
                     marginOf (families[i].shape, families[i].arithmetic));
        printSide (before[i].towardsZero);
        std::printf (" ");
        printSide (before[i].towardsNyquist);
        std::printf ("\n");
    }

    // Limits in Hz: the lowest corner taken and how close to half the rate
    // the highest comes ('-' for an empty range).
    const auto limitText = [] (const FaultLine& row, const Biquad::Limits& limits) {
        char text[40];
        if (limits.empty)
            std::snprintf (text, sizeof (text), "%9s %9s", "-", "-");
        else
            std::snprintf (text, sizeof (text), "%9.2f %9.2f", reachOf (row, limits, true), reachOf (row, limits, false));
        return std::string (text);
    };
    std::printf ("\n%-14s %6s %5s %4s | %-19s | %-19s | %-19s\n", "", "", "", "", "  fault lines (Hz)", "  before", "  after");
    std::printf ("%-14s %6s %5s %4s | %9s %9s | %9s %9s | %9s %9s\n", "shape", "gain", "Q", "kHz", "from", "within", "from",
                 "within", "from", "within");
    for (size_t i = 0; i < count; ++i)
        for (const auto* row : familyOf (families[i].shape, families[i].arithmetic))
            if ((row->q == 0.7071f || row->q == 2.0f) && (row->sampleRate == 48000.0 || row->sampleRate == 192000.0))
                std::printf ("%-14s %+6.1f %5.3g %4.0f | %9.2f %9.2f | %s | %s\n", nameOf (row->shape, row->arithmetic),
                             dbOf (row->gain), row->q, row->sampleRate / 1000.0, row->passesFrom, row->passesToWithin,
                             limitText (*row, limitsOf (*row, before[i])).c_str(), limitText (*row, limitsOf (*row, after[i])).c_str());

    // Rows whose range takes a corner found failing, and rows whose range
    // ends short of the margin, before and after.
    std::printf ("\nrows whose range takes a corner found failing, and whose range ends short of the margin\n");
    std::printf ("%-14s | %-11s %-11s | %-11s %-11s |\n", "", "failing,", "", "short,", "");
    std::printf ("%-14s | %-11s %-11s | %-11s %-11s | %s\n", "shape", "first fit", "the rest", "first fit", "the rest", "rows");
    std::printf ("%-14s | %5s %5s %5s %5s | %5s %5s %5s %5s |\n", "", "bef.", "aft.", "bef.", "aft.", "bef.", "aft.",
                 "bef.", "aft.");
    std::array<size_t, 8> total {};
    for (size_t i = 0; i < count; ++i)
    {
        const double margin = marginOf (families[i].shape, families[i].arithmetic);
        std::array<size_t, 8> counts {};
        const auto family = familyOf (families[i].shape, families[i].arithmetic);
        for (const auto* row : family)
        {
            const size_t rest = inTheOldFit (row->q, row->gain) ? 0 : 2;
            const auto b = limitsOf (*row, before[i]), a = limitsOf (*row, after[i]);
            counts[rest] += takesAFault (*row, b, true) || takesAFault (*row, b, false) ? 1 : 0;
            counts[rest + 1] += takesAFault (*row, a, true) || takesAFault (*row, a, false) ? 1 : 0;
            counts[4 + rest] += keeps (*row, b, true, margin) && keeps (*row, b, false, margin) ? 0 : 1;
            counts[4 + rest + 1] += keeps (*row, a, true, margin) && keeps (*row, a, false, margin) ? 0 : 1;
        }
        for (size_t c = 0; c < counts.size(); ++c)
            total[c] += counts[c];
        std::printf ("%-14s | %5zu %5zu %5zu %5zu | %5zu %5zu %5zu %5zu | %zu\n", nameOf (families[i].shape, families[i].arithmetic),
                     counts[0], counts[1], counts[2], counts[3], counts[4], counts[5], counts[6], counts[7], family.size());
    }
    std::printf ("%-14s | %5zu %5zu %5zu %5zu | %5zu %5zu %5zu %5zu | %zu\n", "all", total[0], total[1], total[2], total[3],
                 total[4], total[5], total[6], total[7], std::size (BiquadFaultLines::rows));

    // How far inside its fault line each range ends after: the median and
    // the largest ratio over a family's rows, on each side (sides the sweep
    // saw fail, ranges not empty).
    std::printf ("\nafter: how far from its edge a range ends over the fault line there, median and largest\n");
    for (size_t i = 0; i < count; ++i)
    {
        std::printf ("%-14s", nameOf (families[i].shape, families[i].arithmetic));
        for (const bool towardsZero : { true, false })
        {
            std::vector<std::pair<double, const FaultLine*>> ratios;
            for (const auto* row : familyOf (families[i].shape, families[i].arithmetic))
                if (const auto a = limitsOf (*row, after[i]); ! a.empty && failedAtOf (*row, towardsZero) > 0.0)
                    ratios.push_back ({ reachOf (*row, a, towardsZero) / lineOf (*row, towardsZero), row });
            std::sort (ratios.begin(), ratios.end());
            if (ratios.empty())
            {
                std::printf (" | %-44s", "no range");
                continue;
            }
            const auto& [largest, row] = ratios.back();
            char where[60];
            std::snprintf (where, sizeof (where), "(%+.0f dB Q %.4g %.0f kHz)", dbOf (row->gain), row->q, row->sampleRate / 1000.0);
            std::printf (" | %s %5.2f %6.2f %-27s", towardsZero ? "0 Hz" : "half", ratios[ratios.size() / 2].first, largest, where);
        }
        std::printf ("\n");
    }
    std::printf ("fitted in %.0f s\n", secondsSince (start));

    // The guarantee the fit makes, on every row.
    for (size_t i = 0; i < count; ++i)
        for (const auto* row : familyOf (families[i].shape, families[i].arithmetic))
            for (const bool towardsZero : { true, false })
                EXPECT_TRUE (keeps (*row, limitsOf (*row, after[i]), towardsZero, marginOf (row->shape, row->arithmetic)))
                    << nameOf (row->shape, row->arithmetic) << " Q " << row->q << " gain " << row->gain << " at "
                    << row->sampleRate << (towardsZero ? " towards 0 Hz" : " towards half the rate");
}

// Ordinary settings at 44.1, 48, 96 and 192 kHz: high-pass 10 to 120 Hz,
// low-pass 20 to 200 Hz, low shelves of -12, -6, +6 and +12 dB at 30, 60 and
// 100 Hz, 50 and 60 Hz notches and bands, at Q 0.7071 and 2, through the
// library's IIR stages and the RBJ stage's low-pass and high-pass. Prints how
// many each stage plays in double precision, in how many of those the plain
// single-precision design would pass every check, and how many fail every
// check as the stage plays them, in either precision.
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
        bool inDouble, plainPasses, stagePasses, belowAFault;
    };
    std::vector<Outcome> outcomes (settings.size());
    inParallel (settings.size(), [&] (size_t i) {
        const auto& s = settings[i];
        const auto stage = BiquadChecks::stageOf (s, s.shape == S::notch ? -1.0f : s.gain);
        auto& o = outcomes[i];
        o.inDouble = BiquadChecks::playsInDouble (*stage, s.arithmetic);
        o.plainPasses = BiquadChecks::judgePlain (s).passes();
        // A corner in double precision whose plain design passes: does a
        // corner between it and the single-precision range fail (so faults
        // begin above it)?
        o.belowAFault = false;
        if (o.inDouble && o.plainPasses)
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
        o.stagePasses = BiquadChecks::judgeStage (s, *stage).passes();
    });

    size_t inDouble = 0, inDoubleButPasses = 0, stageFails = 0, plainFails = 0, belowAFault = 0;
    for (size_t i = 0; i < settings.size(); ++i)
    {
        const auto& o = outcomes[i];
        inDouble += o.inDouble ? 1 : 0;
        inDoubleButPasses += o.inDouble && o.plainPasses ? 1 : 0;
        stageFails += o.stagePasses ? 0 : 1;
        plainFails += o.plainPasses ? 0 : 1;
        belowAFault += o.belowAFault ? 1 : 0;
        std::printf ("%-50s %s%s%s%s\n", settings[i].describe().c_str(), o.inDouble ? "double" : "single",
                     o.plainPasses ? "" : ", the plain design fails", o.belowAFault ? ", a corner above it fails" : "",
                     o.stagePasses ? "" : ", THE STAGE FAILS");
    }
    std::printf ("%zu settings: %zu in double precision, in %zu of them the plain design passes every check (%zu of those "
                 "lie below a corner that fails); the stage fails in %zu; the plain design fails in %zu\n",
                 settings.size(), inDouble, inDoubleButPasses, belowAFault, stageFails, plainFails);
}

} // namespace biquad_corner_sweep
} // namespace
