#pragma once

#include <cmath>

// Second-order filter designs in double precision, and where along the band
// a stage can play them in single precision.
//
// A design's coefficients are rounded to single precision and run with
// single-precision state. Near 0 Hz and near half the rate the poles crowd
// the unit circle, and both roundings grow: the response moves off the
// design, and the arithmetic adds noise and DC of its own. The corners where
// a design is taken therefore form one range for each shape, Q and gain (the
// limits below); outside it a stage plays the flat rule of the nearer band
// edge. The limits depend on the settings and not on rounding luck, so a
// corner gliding one way crosses each of them at most once.
namespace Biquad
{
    // Normalised coefficients (a0 = 1) in double precision: a design as asked,
    // before it is rounded to the single precision a filter runs with.
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    // The bilinear designs of the framework's makers (corner prewarped), in
    // double precision and for the corner as asked. A shelf's gain is linear.
    Coefficients lowPass (double sampleRate, double frequency, double q) noexcept;
    Coefficients highPass (double sampleRate, double frequency, double q) noexcept;
    Coefficients bandPass (double sampleRate, double frequency, double q) noexcept;
    Coefficients notch (double sampleRate, double frequency, double q) noexcept;
    Coefficients allPass (double sampleRate, double frequency, double q) noexcept;
    Coefficients lowShelf (double sampleRate, double frequency, double q, double gain) noexcept;
    Coefficients highShelf (double sampleRate, double frequency, double q, double gain) noexcept;

    // The cookbook low-pass and high-pass for w = 2 pi f / fs and the
    // cookbook's bandwidth term alpha (sin w / 2Q for a Q).
    Coefficients cookbookLowPass (double w, double alpha) noexcept;
    Coefficients cookbookHighPass (double w, double alpha) noexcept;

    enum class Shape { lowPass, highPass, bandPass, notch, allPass, lowShelf, highShelf };

    // How a stage runs its coefficients: the framework's IIR filter in
    // transposed direct form II, or the RBJ stage's direct form II, both in
    // single precision.
    enum class Arithmetic { transposedForm, directForm };

    // Bounds on what single-precision rounding adds to a design, as shares of
    // a full-scale input. Each is float epsilon / 2 times the sum of the
    // numerator's magnitudes plus a gain of the design times the sum of the
    // denominator's, over a magnitude of the denominator on the unit circle:
    // - 'resonance' takes the design's highest gain and the denominator's
    //   smallest magnitude: how far rounded coefficients can move the response
    //   where the poles come nearest the circle, and the noise the rounding
    //   of each step raises there;
    // - 'edges' takes the gain and the denominator at 0 Hz and at half the
    //   rate: how far from its value a constant (or alternating) input can
    //   settle, the state caught on a rounding step the poles magnify.
    // To first order both bound what rounding does; the actual figures lie
    // well below them, by how much depends on the shape. Infinite for a
    // design whose poles are not inside the unit circle.
    struct Rounding
    {
        double resonance, edges;
    };

    Rounding roundingOf (const Coefficients& design) noexcept;

    // The highest gain of a design over the whole band.
    double highestGain (const Coefficients& design) noexcept;

    // The corners where a design is taken, as shares of the sample rate:
    // from 'lowest' to 'highest'. Below the range a stage takes the rule of
    // 0 Hz, above it that of half the rate. An empty range has no corner
    // inside it; its limits meet where the design would come nearest.
    struct Limits
    {
        double lowest = 0.0, highest = 0.5;
        bool empty = false;

        bool takes (double share) const noexcept { return ! empty && share >= lowest && share <= highest; }
        bool isBelow (double share) const noexcept { return share < lowest; }
    };

    // Where a shape's design plays within a stage's arithmetic: both rounding
    // bounds at most the shape's own thresholds, divided by the largest gain a
    // stage puts on the filtered signal after it (a mix of 1 or less counts
    // as 1). The bounds fall from 0 Hz to a lowest point and rise from there
    // to half the rate, so the range is one stretch, found by bisection; its
    // limits move smoothly with Q and gain. The thresholds were set by
    // sweeping each shape over Q (0.05 to 100), shelf gains (-60 to +40 dB)
    // and corners on both sides through the stage's own arithmetic: every
    // corner inside plays the design within 0.6 dB wherever it passes the
    // signal, and adds noise and DC at least 45 dB below a full-scale input.
    Limits cornerLimits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain) noexcept;

    // The limits of the last settings asked for, worked out again only when
    // a setting changed (about 11 microseconds). For one thread.
    class CornerRange
    {
    public:
        const Limits& limits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain) noexcept;

    private:
        Limits cached;
        Shape cachedShape = Shape::lowPass;
        Arithmetic cachedArithmetic = Arithmetic::transposedForm;
        double cachedQ = -1.0, cachedGain = 0.0, cachedFilteredGain = 0.0;
    };

    // Values that describe no filter at all, which the stages do not take.
    // Any frequency but NaN has a meaning (the edge rules cover 0 Hz and
    // below, half the rate and above).
    inline bool isFrequencySetting (float f) noexcept { return ! std::isnan (f); }
    inline bool isQSetting (float q) noexcept { return q > 0.0f && std::isfinite (q); }
    inline bool isAmountSetting (float a) noexcept { return std::isfinite (a); }
}
