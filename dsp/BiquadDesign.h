#pragma once

#include <cmath>

// Second-order filter designs in double precision, and where along the band
// a stage can play them in single precision.
//
// A design's coefficients are rounded to single precision and run with
// single-precision state. Near 0 Hz and near half the rate the poles crowd
// the unit circle, and both roundings grow: the response moves off the
// design, and the arithmetic adds noise and DC of its own. Well inside the
// band that is far below anything heard; close enough to an edge it plainly
// fails. The corners a stage plays in single precision therefore form one
// range for each shape, Q, gain and rate (the limits below), which ends well
// inside the corners where plain failure begins; beyond it a stage plays the
// same design in double precision, coefficients and state, whose own range
// reaches corners far below any in use (within a few tenths of a hertz of
// either edge).
// Only beyond that does a stage play the flat rule of the nearer band edge.
// The limits depend on the settings and not on rounding luck, so a corner
// gliding one way crosses each of them at most once.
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
    // transposed direct form II, or the RBJ stage's direct form II (each in
    // single precision, or the same form in double precision).
    enum class Arithmetic { transposedForm, directForm };

    // A shape's design as a stage in that arithmetic makes it: the bilinear
    // designs above, or the cookbook's low-pass and high-pass (any other
    // shape in the direct form gives the low-pass).
    Coefficients designOf (Shape shape, Arithmetic arithmetic, double sampleRate, double frequency, double q,
                           double gain) noexcept;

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

    // The resonance bound over a part of the band only, the shares of the
    // rate from 'from' to 'to': the design's highest gain and the
    // denominator's smallest magnitude there.
    double resonanceOver (const Coefficients& design, double from, double to) noexcept;

    // The highest gain of a design over the whole band.
    double highestGain (const Coefficients& design) noexcept;

    // Where in the band a listener meets a design's rounding, and how much of
    // it each part bears. Below 30 Hz and above 20 kHz only test tones and DC
    // play: a response may stray a little there before a tone is heard off.
    // From 30 Hz to 80 Hz the lows of a program play, spread thin; from 80 Hz
    // to 20 kHz a voice's partials can put all of a program's energy where a
    // resonance has moved. Programs sit at fixed frequencies, so at a higher
    // rate the same share of it holds more of them: the parts are in hertz,
    // which is why the limits depend on the rate.
    namespace Band
    {
        constexpr double lowsFrom = 30.0, voicesFrom = 80.0, voicesTo = 20000.0;  // Hz
        // At rates below 44.4 kHz the voices end short of half the rate, so
        // the parts change smoothly with the rate.
        constexpr double voicesToShare = 0.45;
    }

    // The bounds a shape is held to in an arithmetic, for corners towards
    // 0 Hz and for those towards half the rate: the resonance bound in each
    // part of the band (each part hears a corner outside it as one at its
    // nearer end, so a corner that fails there fails beyond it too), and the
    // edges bound.
    struct Thresholds
    {
        struct Side
        {
            double tones, lows, voices, edges;
        };
        Side towardsZero, towardsNyquist;
    };

    Thresholds thresholdsOf (Shape shape, Arithmetic arithmetic) noexcept;

    // The corners where a design is taken in one precision, as shares of
    // the sample rate: from 'lowest' to 'highest'. An empty range has no
    // corner inside it; its limits meet where the design would come nearest.
    struct Limits
    {
        double lowest = 0.0, highest = 0.5;
        bool empty = false;

        bool takes (double share) const noexcept { return ! empty && share >= lowest && share <= highest; }
        bool isBelow (double share) const noexcept { return share < lowest; }
    };

    // Where a shape's design plays within a stage's arithmetic at a rate in
    // single precision: every bound at most the shape's own threshold,
    // divided by the largest gain a stage puts on the filtered signal after
    // it (a mix of 1 or less counts as 1). From the middle of the band (where
    // the whole band's resonance bound is lowest) each bound only grows
    // towards either edge, so the range is one stretch, found by bisection;
    // its limits move continuously with Q, gain and rate. The thresholds were
    // set by sweeping each shape (Q 0.5 to 10, band-passes and notches to 30,
    // shelves at -18 to +18 dB, at 44.1, 48, 96 and 192 kHz) through the
    // stage's own arithmetic on 1/24-octave steps towards both edges, against
    // the same design in double precision: each range ends at least 1.5 times
    // as far from either edge as the corners where that arithmetic fails
    // plainly (a tone more than 1 dB off the design, an error less than 40 dB
    // below a program or 20 dB below a constant input), and further where a
    // corner gliding towards the edge fails sooner (2.2 times for the
    // high-pass, 2.05 for the high shelf, 2.9 for the direct form's high-pass,
    // 3.3 for the low shelf). The sweep is kept with the tests, to set them
    // again.
    Limits cornerLimits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                         double sampleRate) noexcept;
    Limits cornerLimits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                         double sampleRate, const Thresholds& thresholds) noexcept;

    // Where a shape's design plays in double precision, coefficients and
    // state: the same bounds with double precision's rounding in place of
    // single precision's, held to a hundredth of the same thresholds. The
    // range holds the single-precision one and reaches corners far below and
    // far above any in use (within a few tenths of a hertz of either edge).
    Limits doublePrecisionLimits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                                  double sampleRate) noexcept;
    // The same, given the single-precision range of these settings.
    Limits doublePrecisionLimits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                                  double sampleRate, const Limits& single) noexcept;

    // How a stage plays a corner: its design in single precision, the same
    // design in double precision, or the flat rule of 0 Hz or of half the rate.
    enum class Playing { singlePrecision, doublePrecision, ruleOfZero, ruleOfNyquist };

    // The limits of the last settings asked for, worked out again only when
    // a setting changed (about 20 microseconds; the double-precision range
    // about 35 more, and only when a corner lies beyond the single-precision
    // one). For one thread.
    class CornerRange
    {
    public:
        // How a corner, as a share of the rate, plays with these settings.
        Playing playing (double share, Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                         double sampleRate) noexcept;

        // The single-precision range of these settings.
        const Limits& limits (Shape shape, Arithmetic arithmetic, double q, double gain, double filteredGain,
                              double sampleRate) noexcept;

    private:
        Limits cached, cachedDouble;
        bool doubleKnown = false;
        Shape cachedShape = Shape::lowPass;
        Arithmetic cachedArithmetic = Arithmetic::transposedForm;
        double cachedQ = -1.0, cachedGain = 0.0, cachedFilteredGain = 0.0, cachedRate = 0.0;
    };

    // Values that describe no filter at all, which the stages do not take.
    // Any frequency but NaN has a meaning (the edge rules cover 0 Hz and
    // below, half the rate and above).
    inline bool isFrequencySetting (float f) noexcept { return ! std::isnan (f); }
    inline bool isQSetting (float q) noexcept { return q > 0.0f && std::isfinite (q); }
    inline bool isAmountSetting (float a) noexcept { return std::isfinite (a); }
}
