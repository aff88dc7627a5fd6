#include "dsp/BiquadDesign.h"
#include <juce_core/juce_core.h>
#include <algorithm>
#include <limits>

namespace Biquad
{
    namespace
    {
        constexpr double pi = juce::MathConstants<double>::pi;

        // The bilinear transform of (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0),
        // s normalised to the corner and prewarped: s = k (1 - 1/z) / (1 + 1/z)
        // with k = 1 / tan (pi f / fs).
        Coefficients bilinear (double n2, double n1, double n0, double d2, double d1, double d0, double sampleRate,
                               double frequency) noexcept
        {
            const double k = 1.0 / std::tan (pi * frequency / sampleRate), kk = k * k;
            const double a0 = d2 * kk + d1 * k + d0;
            return { (n2 * kk + n1 * k + n0) / a0, 2.0 * (n0 - n2 * kk) / a0, (n2 * kk - n1 * k + n0) / a0,
                     2.0 * (d0 - d2 * kk) / a0, (d2 * kk - d1 * k + d0) / a0 };
        }

        // |c0 + c1/z + c2/z^2|^2 on the unit circle as a quadratic in
        // t = 1 - cos w about 0 Hz, or in t = 1 + cos w about half the rate
        // (the same with c1 negated): each half of the band is t from 0 to 1,
        // written about its own end so that corners near either edge keep
        // their precision.
        struct Quadratic
        {
            double p0, p1, p2;

            Quadratic (double c0, double c1, double c2, bool aboutHalfTheRate) noexcept
            {
                if (aboutHalfTheRate)
                    c1 = -c1;
                const double sum = c0 + c1 + c2;
                p0 = sum * sum;
                p1 = -(2.0 * c1 * (c0 + c2) + 8.0 * c0 * c2);
                p2 = 4.0 * c0 * c2;
            }

            double at (double t) const noexcept { return p0 + t * (p1 + t * p2); }
        };

        // The highest squared gain and the smallest squared denominator over
        // the shares from 'from' to 'to': at the ends of that part of each
        // half of the band and where the derivative of the gain (a quadratic
        // in t) or of the denominator vanishes inside it.
        struct Extremes
        {
            double highestSquaredGain = 0.0, smallestSquaredDenominator = std::numeric_limits<double>::infinity(),
                   smallestSquaredNumerator = std::numeric_limits<double>::infinity();
        };

        Extremes extremesOf (const Coefficients& d, double from = 0.0, double to = 0.5) noexcept
        {
            Extremes e;
            for (const bool aboutHalfTheRate : { false, true })
            {
                // This half's part of the band, as t: 2 sin^2 (pi share) about
                // 0 Hz, 2 cos^2 (pi share) about half the rate.
                const double first = std::max (from, aboutHalfTheRate ? 0.25 : 0.0);
                const double last = std::min (to, aboutHalfTheRate ? 0.5 : 0.25);
                if (! (first <= last))
                    continue;
                const auto tOf = [aboutHalfTheRate] (double share) {
                    const double v = aboutHalfTheRate ? std::cos (pi * share) : std::sin (pi * share);
                    return 2.0 * v * v;
                };
                const double tLow = std::min (tOf (first), tOf (last)), tHigh = std::max (tOf (first), tOf (last));
                const Quadratic n (d.b0, d.b1, d.b2, aboutHalfTheRate), m (1.0, d.a1, d.a2, aboutHalfTheRate);
                const auto consider = [&] (double t) {
                    if (! (t >= tLow && t <= tHigh))
                        return;
                    const double denominator = m.at (t);
                    e.smallestSquaredDenominator = std::min (e.smallestSquaredDenominator, denominator);
                    e.smallestSquaredNumerator = std::min (e.smallestSquaredNumerator, std::max (n.at (t), 0.0));
                    if (denominator > 0.0)
                        e.highestSquaredGain = std::max (e.highestSquaredGain, std::max (n.at (t), 0.0) / denominator);
                };
                consider (tLow);
                consider (tHigh);
                if (m.p2 > 0.0)
                    consider (-m.p1 / (2.0 * m.p2));
                if (n.p2 > 0.0)
                    consider (-n.p1 / (2.0 * n.p2));
                // (n/m)' = 0: (n2 m1 - n1 m2) t^2 + 2 (n2 m0 - n0 m2) t + (n1 m0 - n0 m1) = 0.
                const double a = n.p2 * m.p1 - n.p1 * m.p2, b = 2.0 * (n.p2 * m.p0 - n.p0 * m.p2),
                             c = n.p1 * m.p0 - n.p0 * m.p1;
                if (a == 0.0)
                {
                    if (b != 0.0)
                        consider (-c / b);
                }
                else if (const double discriminant = b * b - 4.0 * a * c; discriminant >= 0.0)
                {
                    // The form that loses no precision to cancellation.
                    const double q = -0.5 * (b + std::copysign (std::sqrt (discriminant), b));
                    consider (q / a);
                    if (q != 0.0)
                        consider (c / q);
                }
            }
            return e;
        }

        bool polesInside (const Coefficients& d) noexcept
        {
            return std::abs (d.a2) < 1.0 && 1.0 + d.a1 + d.a2 > 0.0 && 1.0 - d.a1 + d.a2 > 0.0;
        }

        // Corners are searched on t, share = 0.5 / (1 + e^-t): as fine near
        // 0 Hz as near half the rate.
        double shareAt (double t) noexcept { return 0.5 / (1.0 + std::exp (-t)); }
        constexpr double searchEnd = 30.0;  // shares from about 5e-14 to 0.5 - 5e-14
    }

    Coefficients lowPass (double fs, double f, double q) noexcept { return bilinear (0.0, 0.0, 1.0, 1.0, 1.0 / q, 1.0, fs, f); }
    Coefficients highPass (double fs, double f, double q) noexcept { return bilinear (1.0, 0.0, 0.0, 1.0, 1.0 / q, 1.0, fs, f); }
    Coefficients bandPass (double fs, double f, double q) noexcept { return bilinear (0.0, 1.0 / q, 0.0, 1.0, 1.0 / q, 1.0, fs, f); }
    Coefficients notch (double fs, double f, double q) noexcept { return bilinear (1.0, 0.0, 1.0, 1.0, 1.0 / q, 1.0, fs, f); }
    Coefficients allPass (double fs, double f, double q) noexcept { return bilinear (1.0, -1.0 / q, 1.0, 1.0, 1.0 / q, 1.0, fs, f); }

    // The cookbook shelves: A = sqrt (gain), the shelf's gain reached at 0 Hz
    // (low shelf) or at half the rate (high shelf), sqrt (gain) at the corner.
    Coefficients lowShelf (double fs, double f, double q, double gain) noexcept
    {
        const double a = std::sqrt (gain), slope = std::sqrt (a) / q;
        return bilinear (a, a * slope, a * a, a, slope, 1.0, fs, f);
    }

    Coefficients highShelf (double fs, double f, double q, double gain) noexcept
    {
        const double a = std::sqrt (gain), slope = std::sqrt (a) / q;
        return bilinear (a * a, a * slope, a, 1.0, slope, a, fs, f);
    }

    namespace
    {
        // The cookbook low-pass (side = 1 - cos w) or high-pass (1 + cos w).
        Coefficients cookbook (double w, double alpha, bool low) noexcept
        {
            const double cosW = std::cos (w), norm = 1.0 + alpha;
            const double side = low ? 1.0 - cosW : 1.0 + cosW;
            return { side / 2.0 / norm, (low ? side : -side) / norm, side / 2.0 / norm, -2.0 * cosW / norm,
                     (1.0 - alpha) / norm };
        }
    }

    Coefficients cookbookLowPass (double w, double alpha) noexcept { return cookbook (w, alpha, true); }
    Coefficients cookbookHighPass (double w, double alpha) noexcept { return cookbook (w, alpha, false); }

    Coefficients designOf (Shape shape, Arithmetic arithmetic, double sampleRate, double frequency, double q,
                           double gain) noexcept
    {
        if (arithmetic == Arithmetic::directForm)
        {
            const double w = 2.0 * pi * frequency / sampleRate, alpha = std::sin (w) / (2.0 * q);
            return shape == Shape::highPass ? cookbookHighPass (w, alpha) : cookbookLowPass (w, alpha);
        }
        switch (shape)
        {
            case Shape::lowPass: return lowPass (sampleRate, frequency, q);
            case Shape::highPass: return highPass (sampleRate, frequency, q);
            case Shape::bandPass: return bandPass (sampleRate, frequency, q);
            case Shape::notch: return notch (sampleRate, frequency, q);
            case Shape::allPass: return allPass (sampleRate, frequency, q);
            case Shape::lowShelf: return lowShelf (sampleRate, frequency, q, gain);
            case Shape::highShelf: return highShelf (sampleRate, frequency, q, gain);
        }
        return {};
    }

    double highestGain (const Coefficients& design) noexcept
    {
        return std::sqrt (extremesOf (design).highestSquaredGain);
    }

    namespace
    {
        constexpr double unbounded = std::numeric_limits<double>::infinity();

        // Float epsilon / 2 times the numerator's size plus a gain times the
        // denominator's, over a magnitude of the denominator.
        double boundOf (const Coefficients& d, double gain, double denominatorThere) noexcept
        {
            const double halfEpsilon = std::numeric_limits<float>::epsilon() / 2.0;
            const double numerator = std::abs (d.b0) + std::abs (d.b1) + std::abs (d.b2);
            const double denominator = 1.0 + std::abs (d.a1) + std::abs (d.a2);
            const double b = halfEpsilon * (numerator + gain * denominator) / denominatorThere;
            return std::isfinite (b) ? b : unbounded;
        }
    }

    namespace
    {
        // The edges bound of a design whose poles are inside the unit circle:
        // 1 + a1 + a2 and 1 - a1 + a2 are its denominator at 0 Hz and at half
        // the rate, both positive.
        double edgesOf (const Coefficients& d) noexcept
        {
            const double atZero = 1.0 + d.a1 + d.a2, atNyquist = 1.0 - d.a1 + d.a2;
            return std::max (boundOf (d, std::abs (d.b0 + d.b1 + d.b2) / atZero, atZero),
                             boundOf (d, std::abs (d.b0 - d.b1 + d.b2) / atNyquist, atNyquist));
        }
    }

    Rounding roundingOf (const Coefficients& d) noexcept
    {
        if (! polesInside (d))
            return { unbounded, unbounded };
        const auto e = extremesOf (d);
        // A design rounded to nothing (no gain anywhere, or a denominator
        // with no size left) describes no filter.
        if (! (e.smallestSquaredDenominator > 0.0) || ! (e.highestSquaredGain > 0.0))
            return { unbounded, unbounded };
        return { boundOf (d, std::sqrt (e.highestSquaredGain), std::sqrt (e.smallestSquaredDenominator)), edgesOf (d) };
    }

    namespace
    {
        // The resonance bound within a part of the band: as the whole band's
        // (the highest gain and smallest denominator there), or, for shapes
        // held to every tone, relative to the design's gain there: float
        // epsilon / 2 times the numerator's size over its smallest magnitude
        // plus the denominator's over its own, which is the same bound with
        // the smallest numerator in place of the denominator and their ratio
        // for the gain.
        double boundOver (const Coefficients& d, double from, double to, bool relative) noexcept
        {
            if (! (from < to))
                return 0.0;
            if (! polesInside (d))
                return unbounded;
            const auto e = extremesOf (d, from, to);
            if (! (e.smallestSquaredDenominator > 0.0) || (relative && ! (e.smallestSquaredNumerator > 0.0)))
                return unbounded;
            const double smallestDenominator = std::sqrt (e.smallestSquaredDenominator);
            if (! relative)
                return boundOf (d, std::sqrt (e.highestSquaredGain), smallestDenominator);
            const double smallestNumerator = std::sqrt (e.smallestSquaredNumerator);
            return boundOf (d, smallestNumerator / smallestDenominator, smallestNumerator);
        }
    }

    double resonanceOver (const Coefficients& d, double from, double to) noexcept { return boundOver (d, from, to, false); }

    // The bounds up to which each shape plays well in each arithmetic in
    // single precision (see cornerLimits), towards 0 Hz and towards half the
    // rate, each as { tones, lows, voices, edges }: set by the corner sweep
    // kept with the tests.
    Thresholds thresholdsOf (Shape shape, Arithmetic arithmetic) noexcept
    {
        if (arithmetic == Arithmetic::directForm)
            return shape == Shape::highPass ? Thresholds { { 1.37, 1.08, 0.0101, 0.024 }, { 0.957, 0.0024, 0.247, 0.0321 } }
                                            : Thresholds { { 4.13, 1.71, 0.0213, 0.127 }, { 3.93, 0.0037, 0.305, 0.12 } };
        switch (shape)
        {
            case Shape::lowPass: return { { 2.68, 1.63, 0.0213, 0.0534 }, { 1.62, 0.00194, 0.273, 0.127 } };
            case Shape::highPass: return { { 2.63, 1.69, 0.0208, 0.0886 }, { 0.605, 0.0018, 0.233, 0.0591 } };
            case Shape::bandPass: return { { 0.24, 0.0657, 0.0302, 0.0613 }, { 0.247, 0.00183, 0.132, 7.53e-05 } };
            case Shape::notch: return { { 0.0353, 0.0338, 0.0334, 1.05 }, { 0.075, 0.00574, 0.147, 0.01 } };
            case Shape::allPass: return { { 3.52, 1.78, 0.0237, 0.19 }, { 1.56, 0.0158, 0.143, 1.52 } };
            case Shape::lowShelf: return { { 0.026, 0.521, 0.00394, 0.00922 }, { 0.0617, 0.00431, 0.272, 0.0234 } };
            case Shape::highShelf: return { { 1.19, 1.09, 0.0111, 0.0274 }, { 0.0859, 0.00609, 0.133, 4.4 } };
        }
        return {};
    }

    Limits cornerLimits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                         double sampleRate) noexcept
    {
        return cornerLimits (shape, arithmetic, q, gain, filteredGain, sampleRate, thresholdsOf (shape, arithmetic));
    }

    namespace
    {
        // The range of corners within thresholds. Each side's limit is found by
        // halving between the middle and the edge; or, given 'stepFrom' (a range
        // inside the one sought), by stepping out from its limits to the first
        // corner beyond the threshold and halving that step, so that a corner
        // further out that happens to pass again is never reached (as where the
        // design itself, worked out in double precision, no longer rounds to
        // poles inside the unit circle).
        Limits searchLimits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                             double sampleRate, const Thresholds& thresholds, const Limits* stepFrom) noexcept
        {
            // The parts of the band, as shares of the rate.
            const double lowsFrom = Band::lowsFrom / sampleRate, voicesFrom = Band::voicesFrom / sampleRate,
                         voicesTo = std::min (Band::voicesToShare, Band::voicesTo / sampleRate);
            const double raised = std::max (1.0, filteredGain);
            // Shelves and the all-pass are held to every tone, wherever their
            // gain lies: their tones are judged relative to it.
            const bool everyTone = shape == Shape::lowShelf || shape == Shape::highShelf || shape == Shape::allPass;
            const auto designAt = [=] (double share) { return designOf (shape, arithmetic, 1.0, share, q, gain); };

            // The middle of the range: where the whole band's resonance bound is
            // lowest, by golden-section search. Each side's figure only grows from
            // there towards its edge; a setting whose figure is above the
            // threshold there has no range.
            const auto wholeAt = [&] (double t) { return roundingOf (designAt (shareAt (t))).resonance; };
            constexpr double golden = 0.6180339887498949;
            double left = -searchEnd, right = searchEnd;
            double inner1 = right - golden * (right - left), inner2 = left + golden * (right - left);
            double bound1 = wholeAt (inner1), bound2 = wholeAt (inner2);
            for (int i = 0; i < 24; ++i)
            {
                if (bound1 <= bound2)
                {
                    right = inner2;
                    inner2 = inner1;
                    bound2 = bound1;
                    inner1 = right - golden * (right - left);
                    bound1 = wholeAt (inner1);
                }
                else
                {
                    left = inner1;
                    inner1 = inner2;
                    bound1 = bound2;
                    inner2 = left + golden * (right - left);
                    bound2 = wholeAt (inner2);
                }
            }
            const double centre = 0.5 * (left + right), middle = shareAt (centre);

            // A part of the band from 'from' to 'to' hears a corner that lies
            // beyond it, seen from the middle (the corners in between failed
            // there first), as one at its nearer end, raised by how much further
            // out it lies: so the limit moves on smoothly as a setting takes that
            // part's bound past its threshold.
            const auto partOf = [&] (const Coefficients& design, double share, double from, double to) {
                if (! (from < to))
                    return 0.0;
                if (share < from && from < middle)
                    return resonanceOver (designAt (from), from, to) * std::sqrt (from / share);
                if (share > to && to > middle)
                    return resonanceOver (designAt (to), from, to) * std::sqrt ((0.5 - to) / (0.5 - share));
                return resonanceOver (design, from, to);
            };

            // How far the bounds at a corner (in each part of the band, and at
            // the edges) go beyond one side's thresholds: a corner on that side
            // is taken where this is at most 1.
            const auto figureAt = [&] (double t, const Thresholds::Side& side) {
                const double share = shareAt (t);
                const auto design = designAt (share);
                const double tones = std::max (boundOver (design, 0.0, lowsFrom, everyTone),
                                               boundOver (design, voicesTo, 0.5, everyTone));
                const double edges = polesInside (design) ? edgesOf (design) : unbounded;
                return raised * std::max ({ tones / side.tones,
                                            partOf (design, share, lowsFrom, std::min (voicesFrom, 0.5)) / side.lows,
                                            partOf (design, share, voicesFrom, voicesTo) / side.voices, edges / side.edges });
            };
            constexpr double threshold = 1.0;
            if (! (figureAt (centre, thresholds.towardsZero) <= threshold && figureAt (centre, thresholds.towardsNyquist) <= threshold))
                return { middle, middle, true };

            // Where each side's figure crosses the threshold.
            const auto crossing = [&] (double edge, const Thresholds::Side& side) {
                double inside = centre, outside = edge;
                int halvings = 26;  // to a millionth of the corner
                if (stepFrom != nullptr && ! stepFrom->empty)
                {
                    constexpr double step = 0.25;  // a factor of about 1.3 in the share, near an edge
                    const double direction = edge < centre ? -1.0 : 1.0;
                    const double from = direction < 0.0 ? stepFrom->lowest : stepFrom->highest;
                    inside = std::log (from / (0.5 - from));  // the t of that share
                    for (double t = inside + direction * step; (t - edge) * direction < 0.0; t += direction * step)
                    {
                        if (! (figureAt (t, side) <= threshold))
                        {
                            outside = t;
                            break;
                        }
                        inside = t;
                    }
                    halvings = 20;
                }
                for (int i = 0; i < halvings; ++i)
                {
                    const double between = 0.5 * (inside + outside);
                    (figureAt (between, side) <= threshold ? inside : outside) = between;
                }
                return shareAt (inside);
            };
            return { crossing (-searchEnd, thresholds.towardsZero), crossing (searchEnd, thresholds.towardsNyquist), false };
        }
    }

    Limits cornerLimits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                         double sampleRate, const Thresholds& thresholds) noexcept
    {
        return searchLimits (shape, arithmetic, q, gain, filteredGain, sampleRate, thresholds, nullptr);
    }

    Limits doublePrecisionLimits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                                  double sampleRate) noexcept
    {
        return doublePrecisionLimits (shape, arithmetic, q, gain, filteredGain, sampleRate,
                                      cornerLimits (shape, arithmetic, q, gain, filteredGain, sampleRate));
    }

    Limits doublePrecisionLimits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                                  double sampleRate, const Limits& single) noexcept
    {
        // Every bound is a multiple of the precision's epsilon: a threshold
        // that many times larger asks the same of double precision's rounding.
        // Near the end of that range the bounds are themselves worked out at
        // the edge of what double precision resolves, so they are held to a
        // hundredth of that.
        constexpr double finer = (double) std::numeric_limits<float>::epsilon() / std::numeric_limits<double>::epsilon() / 100.0;
        auto t = thresholdsOf (shape, arithmetic);
        for (auto* side : { &t.towardsZero, &t.towardsNyquist })
            *side = { side->tones * finer, side->lows * finer, side->voices * finer, side->edges * finer };
        return searchLimits (shape, arithmetic, q, gain, filteredGain, sampleRate, t, &single);
    }

    const Limits& CornerRange::limits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                                       double sampleRate) noexcept
    {
        if (shape != cachedShape || arithmetic != cachedArithmetic || q != cachedQ || gain != cachedGain
            || filteredGain != cachedFilteredGain || sampleRate != cachedRate)
        {
            cached = cornerLimits (shape, arithmetic, q, gain, filteredGain, sampleRate);
            doubleKnown = false;
            cachedShape = shape;
            cachedArithmetic = arithmetic;
            cachedQ = q;
            cachedGain = gain;
            cachedFilteredGain = filteredGain;
            cachedRate = sampleRate;
        }
        return cached;
    }

    Playing CornerRange::playing (double share, Shape shape, Arithmetic arithmetic, double q, double gain,
                                  double filteredGain, double sampleRate) noexcept
    {
        if (limits (shape, arithmetic, q, gain, filteredGain, sampleRate).takes (share))
            return Playing::singlePrecision;
        if (! doubleKnown)
        {
            cachedDouble = doublePrecisionLimits (shape, arithmetic, q, gain, filteredGain, sampleRate, cached);
            doubleKnown = true;
        }
        if (cachedDouble.takes (share))
            return Playing::doublePrecision;
        return cachedDouble.isBelow (share) ? Playing::ruleOfZero : Playing::ruleOfNyquist;
    }
}
