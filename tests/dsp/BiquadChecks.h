#pragma once

#include "dsp/BiquadDesign.h"
#include "dsp/FX.h"
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// When a second-order design plainly fails in single precision. A setting is
// played through the stage's arithmetic and measured against the same design
// in double precision with double state; it plainly fails when any of these
// holds:
//  1. its rounded poles are not inside the unit circle, or its output does
//     not stay finite;
//  2. a tone is more than 1 dB off the design where the design is at or above
//     -20 dB of its highest gain (every tone for shelves and the all-pass),
//     or comes out above -20 dB, and more than 1 dB above the design, where
//     the design is below -20 dB (a stop band that no longer stops);
//  3. on program material (pink noise, 20 Hz to 20 kHz at -20 dBFS RMS, and a
//     voiced harmonic tone at -12 dBFS RMS, each alone and with a DC offset
//     of -40 dBFS) its error is less than 40 dB below the program;
//  4. under a constant input at levels from -20 dBFS to full scale, alone or
//     under a 1 kHz tone at -12 dBFS, its error at DC is less than 20 dB
//     below the constant (alone: the whole error, which holds any limit
//     cycle too). A constant's rounding scales with it, so lower levels
//     find no other fault; under the tone they would measure the tone's own
//     noise, which check 3 holds to the program.
// Tones are judged on the response of the rounded coefficients, worked out
// in double precision on a dense grid over the whole band: that is what a
// tone through the arithmetic plays, less the noise that checks 3 and 4
// measure.
namespace BiquadChecks
{
    // b0, b1, b2, a1, a2 as the stage plays them.
    using Played = std::array<float, 5>;

    // One setting of a stage: a shape in an arithmetic, its Q, a shelf's
    // linear gain, and the corner at a rate.
    struct Setting
    {
        Biquad::Shape shape;
        Biquad::Arithmetic arithmetic;
        float q;
        float gain;
        float corner;  // Hz
        double sampleRate;
        // Played in double precision: the design of the corner as asked, where
        // the framework's shelf makers raise one below 2 Hz to 2 Hz.
        bool inDouble = false;

        std::string describe() const;
    };

    // The design as the stage's maker asks for it, in double precision
    // (in single precision a shelf's corner raised to 2 Hz, as the
    // framework's makers do).
    Biquad::Coefficients designOf (const Setting& s);

    // The coefficients the stage's maker rounds that design to: the
    // framework's makers for the transposed form, the RBJ stage's cookbook
    // (its w rounded to single precision) for the direct form.
    Played playedOf (const Setting& s);

    // Plays x from silence through a setting's coefficients, whatever a stage's
    // corner range says: the plain arithmetic in 512-sample blocks.
    std::vector<float> playPlain (const Setting& s, const Played& k, const std::vector<float>& x);

    // Plays x through a design with extended-precision coefficients and
    // state (long double): the reference for single and double precision alike.
    std::vector<double> playExact (const Biquad::Coefficients& design, const std::vector<float>& x);

    // A design played in double precision, coefficients and state, in a
    // stage's form: the transposed direct form II of the IIR stages or the
    // RBJ stage's direct form II. Its state carries from one step to the
    // next whatever the design, as a glide's does.
    struct DoublePrecisionForm
    {
        Biquad::Arithmetic arithmetic;
        double w1 = 0.0, w2 = 0.0;

        double step (const Biquad::Coefficients& d, double x) noexcept
        {
            if (arithmetic == Biquad::Arithmetic::directForm)
            {
                const double w = (x - d.a2 * w2) - d.a1 * w1;
                const double y = d.b0 * w + d.b1 * w1 + d.b2 * w2;
                w2 = w1;
                w1 = w;
                return y;
            }
            const double y = d.b0 * x + w1;
            w1 = d.b1 * x - d.a1 * y + w2;
            w2 = d.b2 * x - d.a2 * y;
            return y;
        }
    };

    // The library stage of a setting, prepared at its rate for one channel:
    // 'amount' is its third setting (a shelf's gain, -1 for the notch, the
    // wet share otherwise). And the single-precision coefficients a stage
    // plays now (those it last played in single precision while it plays in
    // double precision); whether it plays in double precision; and the
    // coefficients it plays, in whichever precision.
    std::unique_ptr<FX> stageOf (const Setting& s, float amount);
    Played coefficientsOf (FX& stage, Biquad::Arithmetic arithmetic);
    bool playsInDouble (FX& stage, Biquad::Arithmetic arithmetic);
    Biquad::Coefficients playingOf (FX& stage, Biquad::Arithmetic arithmetic);

    // The voiced program of check 3 at a rate (a 110 Hz voice at -12 dBFS
    // RMS, one period of a second or more), and its RMS.
    const std::vector<float>& voiceAt (double sampleRate);
    constexpr double voiceRms = 0.25118864315;

    enum class Check { none, unstable, tone, program, constant };
    const char* nameOf (Check check);

    struct Verdict
    {
        Check failed = Check::none;
        std::string detail;  // what failed, and by how much
        bool passes() const { return failed == Check::none; }
    };

    // What plays a signal from silence: the plain arithmetic or a stage.
    using Player = std::function<std::vector<float> (const std::vector<float>&)>;

    // A stage as it stands, reset before each signal.
    Player playerOf (FX& stage);

    // Checks 1-4 on what 'play' makes of the setting's signals, with 'k' the
    // coefficients it plays (in single or double precision). Stops at the
    // first check that fails.
    Verdict judge (const Setting& s, const Played& k, const Player& play);
    Verdict judge (const Setting& s, const Biquad::Coefficients& k, const Player& play);

    // A stage as it stands, judged on the coefficients it plays.
    Verdict judgeStage (const Setting& s, FX& stage);

    // The plain arithmetic of a setting, judged.
    Verdict judgePlain (const Setting& s);
}
