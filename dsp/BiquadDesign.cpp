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
        // the band: at the ends of each half and where the derivative of the
        // gain (a quadratic in t) or of the denominator vanishes.
        struct Extremes
        {
            double highestSquaredGain = 0.0, smallestSquaredDenominator = std::numeric_limits<double>::infinity();
        };

        Extremes extremesOf (const Coefficients& d) noexcept
        {
            Extremes e;
            for (const bool aboutHalfTheRate : { false, true })
            {
                const Quadratic n (d.b0, d.b1, d.b2, aboutHalfTheRate), m (1.0, d.a1, d.a2, aboutHalfTheRate);
                const auto consider = [&] (double t) {
                    if (! (t >= 0.0 && t <= 1.0))
                        return;
                    const double denominator = m.at (t);
                    e.smallestSquaredDenominator = std::min (e.smallestSquaredDenominator, denominator);
                    if (denominator > 0.0)
                        e.highestSquaredGain = std::max (e.highestSquaredGain, std::max (n.at (t), 0.0) / denominator);
                };
                consider (0.0);
                consider (1.0);
                if (m.p2 > 0.0)
                    consider (-m.p1 / (2.0 * m.p2));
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

        // The rounding bounds up to which each shape plays well in each
        // arithmetic (see cornerLimits). Shapes that pass 0 Hz hold a DC
        // input on a rounding step of their state, which the poles magnify;
        // the high-pass and band-pass null 0 Hz with exactly related
        // coefficients and go further.
        Rounding thresholdsOf (Shape shape, Arithmetic arithmetic) noexcept
        {
            if (arithmetic == Arithmetic::directForm)
                return shape == Shape::highPass ? Rounding { 0.027, 0.027 } : Rounding { 0.045, 0.017 };
            switch (shape)
            {
                case Shape::lowPass: return { 0.04, 0.0055 };
                case Shape::highPass: return { 0.1, 0.015 };
                case Shape::bandPass: return { 0.22, 0.22 };
                case Shape::notch: return { 0.14, 0.018 };
                case Shape::allPass: return { 0.18, 0.02 };
                case Shape::lowShelf: return { 0.11, 0.006 };
                case Shape::highShelf: return { 0.09, 0.007 };
            }
            return { 0.0, 0.0 };
        }

        Coefficients designOf (Shape shape, Arithmetic arithmetic, double share, double q, double gain) noexcept
        {
            if (arithmetic == Arithmetic::directForm)
            {
                const double w = 2.0 * pi * share, alpha = std::sin (w) / (2.0 * q);
                return shape == Shape::highPass ? cookbookHighPass (w, alpha) : cookbookLowPass (w, alpha);
            }
            switch (shape)
            {
                case Shape::lowPass: return lowPass (1.0, share, q);
                case Shape::highPass: return highPass (1.0, share, q);
                case Shape::bandPass: return bandPass (1.0, share, q);
                case Shape::notch: return notch (1.0, share, q);
                case Shape::allPass: return allPass (1.0, share, q);
                case Shape::lowShelf: return lowShelf (1.0, share, q, gain);
                case Shape::highShelf: return highShelf (1.0, share, q, gain);
            }
            return {};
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

    double highestGain (const Coefficients& design) noexcept
    {
        return std::sqrt (extremesOf (design).highestSquaredGain);
    }

    Rounding roundingOf (const Coefficients& d) noexcept
    {
        constexpr double unbounded = std::numeric_limits<double>::infinity();
        if (! polesInside (d))
            return { unbounded, unbounded };
        const auto e = extremesOf (d);
        // A design rounded to nothing (no gain anywhere, or a denominator
        // with no size left) describes no filter.
        if (! (e.smallestSquaredDenominator > 0.0) || ! (e.highestSquaredGain > 0.0))
            return { unbounded, unbounded };
        const double halfEpsilon = std::numeric_limits<float>::epsilon() / 2.0;
        const double numerator = std::abs (d.b0) + std::abs (d.b1) + std::abs (d.b2);
        const double denominator = 1.0 + std::abs (d.a1) + std::abs (d.a2);
        const auto bound = [&] (double gain, double denominatorThere) {
            const double b = halfEpsilon * (numerator + gain * denominator) / denominatorThere;
            return std::isfinite (b) ? b : unbounded;
        };
        // 1 + a1 + a2 and 1 - a1 + a2 are the denominator at 0 Hz and at half
        // the rate; the poles are inside, so both are positive.
        const double atZero = 1.0 + d.a1 + d.a2, atNyquist = 1.0 - d.a1 + d.a2;
        return { bound (std::sqrt (e.highestSquaredGain), std::sqrt (e.smallestSquaredDenominator)),
                 std::max (bound (std::abs (d.b0 + d.b1 + d.b2) / atZero, atZero),
                           bound (std::abs (d.b0 - d.b1 + d.b2) / atNyquist, atNyquist)) };
    }

    Limits cornerLimits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain) noexcept
    {
        // How far the bounds at a corner go beyond the thresholds: the range
        // is where this is at most 1.
        const auto thresholds = thresholdsOf (shape, arithmetic);
        const double raised = std::max (1.0, filteredGain);
        const auto figureAt = [=] (double t) {
            const auto r = roundingOf (designOf (shape, arithmetic, shareAt (t), q, gain));
            return raised * std::max (r.resonance / thresholds.resonance, r.edges / thresholds.edges);
        };
        constexpr double threshold = 1.0;

        // The lowest point of the figure, by golden-section search.
        constexpr double golden = 0.6180339887498949;
        double left = -searchEnd, right = searchEnd;
        double inner1 = right - golden * (right - left), inner2 = left + golden * (right - left);
        double figure1 = figureAt (inner1), figure2 = figureAt (inner2);
        for (int i = 0; i < 24; ++i)
        {
            if (figure1 <= figure2)
            {
                right = inner2;
                inner2 = inner1;
                figure2 = figure1;
                inner1 = right - golden * (right - left);
                figure1 = figureAt (inner1);
            }
            else
            {
                left = inner1;
                inner1 = inner2;
                figure1 = figure2;
                inner2 = left + golden * (right - left);
                figure2 = figureAt (inner2);
            }
        }
        const double best = 0.5 * (left + right);
        if (! (figureAt (best) <= threshold))
            return { shareAt (best), shareAt (best), true };

        // Where the figure crosses the threshold on either side of it.
        const auto crossing = [&] (double inside, double outside) {
            for (int i = 0; i < 36; ++i)
            {
                const double middle = 0.5 * (inside + outside);
                (figureAt (middle) <= threshold ? inside : outside) = middle;
            }
            return shareAt (inside);
        };
        return { crossing (best, -searchEnd), crossing (best, searchEnd), false };
    }

    const Limits& CornerRange::limits (Shape shape, Arithmetic arithmetic, double q, double gain,
                                       double filteredGain) noexcept
    {
        if (shape != cachedShape || arithmetic != cachedArithmetic || q != cachedQ || gain != cachedGain
            || filteredGain != cachedFilteredGain)
        {
            cached = cornerLimits (shape, arithmetic, q, gain, filteredGain);
            cachedShape = shape;
            cachedArithmetic = arithmetic;
            cachedQ = q;
            cachedGain = gain;
            cachedFilteredGain = filteredGain;
        }
        return cached;
    }
}
