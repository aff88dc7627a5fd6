/*
 * Judges a second-order design, as a library stage or as plain single-precision arithmetic plays
 * it, against the same design run in long double. judge runs four checks in order and stops at the
 * first that fails: pole placement of the coefficients played, their magnitude response against
 * the analog prototype on a dense grid, error on periodic pink-noise and voice programs, and error
 * under constant inputs alone and beneath a 1 kHz tone. judgeStage reads the coefficients and
 * precision from a prepared stage and plays through it. judgePlain rounds the design with the
 * framework's makers or a cookbook and plays it through a plain filter. The programs are built
 * once per sample rate and cached behind a mutex.
 */
#include "tests/dsp/BiquadChecks.h"
#include "dsp/IIRFilter.h"
#include "dsp/RBJFilter.h"
#include "tests/dsp/BiquadTestSupport.h"
#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <sstream>

namespace BiquadChecks
{
namespace
{
    using FilterTest::pi;
    // The block length for preparing stages and for splitting playback into chunks.
    constexpr size_t blockSize = 512;

    bool isShelf (Biquad::Shape shape) { return shape == Biquad::Shape::lowShelf || shape == Biquad::Shape::highShelf; }

    // Maps the design shape onto the test prototype's shape. The trailing LowPass is reached only
    // for a value outside the listed cases.
    BiquadTest::Prototype prototypeOf (const Setting& s)
    {
        using B = Biquad::Shape;
        using T = BiquadTest::Shape;
        const auto shape = [&s] {
            switch (s.shape)
            {
                case B::lowPass: return T::LowPass;
                case B::highPass: return T::HighPass;
                case B::bandPass: return T::BandPass;
                case B::notch: return T::Notch;
                case B::allPass: return T::AllPass;
                case B::lowShelf: return T::LowShelf;
                case B::highShelf: return T::HighShelf;
            }
            return T::LowPass;
        }();
        return BiquadTest::prototypeOf (shape, s.q, s.gain);
    }

    // Only a shelf played in single precision has its corner raised, to at least 2 Hz. For
    // example, a 0.5 Hz low shelf is designed at 2 Hz, but at 0.5 Hz when inDouble is set. Other
    // shapes keep their corner.
    double cornerAsDesigned (const Setting& s)
    {
        return isShelf (s.shape) && ! s.inDouble ? std::max ((double) s.corner, 2.0) : s.corner;
    }

    // The design's magnitude at a share of the rate: its analog prototype at
    // the prewarped frequency, exact in double precision.
    double designedMagnitude (const BiquadTest::Prototype& p, double share, double cornerShare)
    {
        // Bilinear prewarping normalised to the corner. At share == cornerShare this gives s = j,
        // the prototype's unit corner.
        const std::complex<double> s (0.0, std::tan (pi * share) / std::tan (pi * cornerShare));
        return std::abs ((p.n2 * s * s + p.n1 * s + p.n0) / (p.d2 * s * s + p.d1 * s + p.d0));
    }

    // |c0 + c1/z + c2/z^2|^2 at a share of the rate, written about the nearer
    // band edge so that the coefficients' small sums there keep their precision.
    double squaredMagnitude (double c0, double c1, double c2, double share)
    {
        // Uses t = 1 - cos w, with w = 2π share, in the expansion (c0+c1+c2)^2 - t(2c1(c0+c2) +
        // 8c0c2) + 4t^2c0c2. Above a quarter of the rate, negating c1 mirrors the response about
        // half the rate, with t = 1 + cos w. At share 0 the result is the DC gain squared,
        // (c0+c1+c2)^2. At share 0.5 it is (c0-c1+c2)^2, the gain at half the rate squared.
        const bool aboutHalfTheRate = share > 0.25;
        const double sine = aboutHalfTheRate ? std::cos (pi * share) : std::sin (pi * share);
        const double t = 2.0 * sine * sine;  // 1 - cos w, or 1 + cos w
        if (aboutHalfTheRate)
            c1 = -c1;
        const double sum = c0 + c1 + c2;
        return sum * sum - t * (2.0 * c1 * (c0 + c2) + 8.0 * c0 * c2) + t * t * 4.0 * c0 * c2;
    }


    // Samples a design takes to settle: a dozen times the decay of its
    // slowest pole, within bounds.
    size_t settlingOf (const Biquad::Coefficients& d, double sampleRate)
    {
        // The radius of the larger root of z^2 + a1 z + a2. For complex roots both roots share the
        // radius sqrt(a2). For real roots the larger is found with copysign, which avoids
        // cancellation, and the other is found as a2 / larger.
        double radius;
        const double discriminant = d.a1 * d.a1 - 4.0 * d.a2;
        if (discriminant < 0.0)
            radius = std::sqrt (d.a2);
        else
        {
            const double larger = -0.5 * (d.a1 + std::copysign (std::sqrt (discriminant), d.a1));
            radius = std::max (std::abs (larger), larger != 0.0 ? std::abs (d.a2 / larger) : 0.0);
        }
        // 1/(1 - r) approximates the decay in samples. A pole on or outside the circle gets 1e12,
        // which the clamp cuts to four seconds. For example, r = 0.999 gives 12000 samples, while
        // r = 0.99 gives 1200, which is raised to 4096.
        const double decay = radius < 1.0 ? 1.0 / (1.0 - radius) : 1.0e12;
        return (size_t) std::clamp (12.0 * decay, 4096.0, 4.0 * sampleRate);
    }

    //==========================================================================
    // A radix-2 FFT in double precision, enough to make periodic programs.
    void inverseFFT (std::vector<std::complex<double>>& a)
    {
        const size_t n = a.size();
        // Bit-reversal reorder in place. n must be a power of two, which Programs guarantees.
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (a[i], a[j]);
        }
        // Butterflies with positive angles, giving the inverse transform without 1/n scaling.
        // fromSpectrum rescales to an RMS level afterwards, so the missing factor does not matter.
        for (size_t length = 2; length <= n; length <<= 1)
        {
            const double angle = 2.0 * pi / (double) length;
            for (size_t i = 0; i < n; i += length)
                for (size_t k = 0; k < length / 2; ++k)
                {
                    const auto w = std::polar (1.0, angle * (double) k);
                    const auto u = a[i + k], v = a[i + k + length / 2] * w;
                    a[i + k] = u + v;
                    a[i + k + length / 2] = u - v;
                }
        }
    }

    // A real periodic signal of 'length' samples from bin amplitudes (random
    // phases), scaled to an RMS level.
    std::vector<float> fromSpectrum (const std::vector<double>& amplitudes, double rms, uint32_t seed)
    {
        const size_t n = amplitudes.size();
        std::vector<std::complex<double>> spectrum (n);
        // Bins 1 to n/2 - 1, each mirrored as its conjugate so the output is real. The DC and
        // half-rate bins stay zero.
        for (size_t k = 1; k < n / 2; ++k)
        {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of a linear congruential step, giving a phase in [0, 2π) that
            // depends only on the seed.
            const double phase = 2.0 * pi * (double) (seed >> 8) / (double) (1u << 24);
            spectrum[k] = std::polar (amplitudes[k], phase);
            spectrum[n - k] = std::conj (spectrum[k]);
        }
        inverseFFT (spectrum);
        double squares = 0.0;
        for (const auto& v : spectrum)
            squares += v.real() * v.real();
        const double scale = rms / std::sqrt (squares / (double) n);
        std::vector<float> x (n);
        for (size_t i = 0; i < n; ++i)
            x[i] = (float) (spectrum[i].real() * scale);
        return x;
    }

    // The programs at a rate: a second or more that repeats seamlessly.
    struct Programs
    {
        explicit Programs (double sampleRate)
        {
            // The smallest power of two at or above the rate, so one period lasts at least a
            // second. At 48 kHz, n = 65536 and a bin is about 0.732 Hz.
            size_t n = 1;
            while ((double) n < sampleRate)
                n <<= 1;
            const double bin = sampleRate / (double) n;
            std::vector<double> amplitudes (n, 0.0);
            // Amplitude 1/sqrt(k) gives each bin power 1/k, a pink slope, confined to 20 Hz to 20
            // kHz.
            for (size_t k = 1; k < n / 2; ++k)
                if ((double) k * bin >= 20.0 && (double) k * bin <= 20000.0)
                    amplitudes[k] = 1.0 / std::sqrt ((double) k);
            pink = fromSpectrum (amplitudes, pinkRms, 17);
            // A voice at 110 Hz, its harmonics falling 6 dB an octave to 10 kHz.
            std::fill (amplitudes.begin(), amplitudes.end(), 0.0);
            // The fundamental is rounded to a whole bin so the voice repeats seamlessly. At 48
            // kHz, 110 / 0.732 gives bin 150, about 109.9 Hz. Harmonic h has amplitude 1/h.
            const auto fundamental = (size_t) std::lround (110.0 / bin);
            for (size_t h = 1; (double) (h * fundamental) * bin <= 10000.0; ++h)
                amplitudes[h * fundamental] = 1.0 / (double) h;
            voice = fromSpectrum (amplitudes, voiceRms, 23);
        }

        static constexpr double pinkRms = 0.1, voiceRms = BiquadChecks::voiceRms;  // -20 and -12 dBFS
        std::vector<float> pink, voice;
    };

    // Keyed by exact rate. Entries are never erased, so returned references stay valid. The lock
    // lets calls from several threads share the cache.
    const Programs& programsAt (double sampleRate)
    {
        static std::mutex lock;
        static std::map<double, std::unique_ptr<Programs>> made;
        const std::lock_guard<std::mutex> guard (lock);
        auto& programs = made[sampleRate];
        if (programs == nullptr)
            programs = std::make_unique<Programs> (sampleRate);
        return *programs;
    }

    std::string dbText (double ratio)
    {
        std::ostringstream text;
        text.precision (3);
        // The floor turns a zero ratio into -600 dB rather than minus infinity. Three significant
        // digits are printed.
        text << 20.0 * std::log10 (std::max (ratio, 1.0e-30)) << " dB";
        return text.str();
    }

    //==========================================================================
    Verdict checkPoles (const Biquad::Coefficients& k)
    {
        const double a1 = k.a1, a2 = k.a2;
        // The stability triangle for z^2 + a1 z + a2. A pole exactly on the circle fails.
        if (std::abs (a2) < 1.0 && 1.0 + a1 + a2 > 0.0 && 1.0 - a1 + a2 > 0.0)
            return {};
        return { Check::unstable, "rounded poles not inside the unit circle" };
    }

    Verdict checkTones (const Setting& s, const Biquad::Coefficients& k)
    {
        const auto prototype = prototypeOf (s);
        const double cornerShare = cornerAsDesigned (s) / s.sampleRate;
        std::vector<double> shares;
        // 1401 shares on a logistic curve from about 4e-7 to just under 0.5, centred on 0.25 and
        // log-spaced toward both band edges. Points at 96 per octave within two octaves of the
        // corner are added, kept only below half the rate.
        for (int i = -700; i <= 700; ++i)
            shares.push_back (0.5 / (1.0 + std::exp (-i / 50.0)));
        for (int j = -192; j <= 192; ++j)
            if (const double share = cornerShare * std::pow (2.0, j / 96.0); share < 0.5)
                shares.push_back (share);
        std::vector<double> designed (shares.size());
        double highest = 0.0;
        for (size_t i = 0; i < shares.size(); ++i)
        {
            designed[i] = designedMagnitude (prototype, shares[i], cornerShare);
            highest = std::max (highest, designed[i]);
        }
        // Shelves and the all-pass have no stop band, so every tone must match. Other shapes must
        // match only where the design is within 20 dB of its peak. Below that, a tone fails only
        // when it rises above -20 dB of the peak and more than 1 dB (1.122) above the design.
        const bool everyTone = isShelf (s.shape) || s.shape == Biquad::Shape::allPass;
        for (size_t i = 0; i < shares.size(); ++i)
        {
            const double numerator = squaredMagnitude (k.b0, k.b1, k.b2, shares[i]);
            const double denominator = squaredMagnitude (1.0, k.a1, k.a2, shares[i]);
            // Rounding can make the numerator slightly negative, so it is clamped to zero.
            const double played = std::sqrt (std::max (numerator, 0.0) / denominator);
            const auto where = [&] {
                return " at " + std::to_string (shares[i] * s.sampleRate) + " Hz: played " + dbText (played)
                       + ", designed " + dbText (designed[i]);
            };
            // Written as a negation so that zero, negative and NaN denominators all fail.
            if (! (denominator > 0.0) || ! std::isfinite (played))
                return { Check::tone, "no response" + where() };
            if (everyTone || designed[i] >= 0.1 * highest)
            {
                if (std::abs (20.0 * std::log10 (std::max (played, 1.0e-30) / designed[i])) > 1.0)
                    return { Check::tone, "more than 1 dB off" + where() };
            }
            else if (played > 0.1 * highest && played > 1.1220184543 * designed[i])
                return { Check::tone, "above -20 dB where the design is below it" + where() };
        }
        return {};
    }

    // The error of what was played against the exact output over the last
    // 'window' samples: its RMS and its mean.
    struct Error
    {
        double rms, mean;
        bool finite;
    };

    // window must not exceed played.size(), and exact must be at least as long as played. Only the
    // last window samples count, and finiteness is tracked on the played output alone.
    Error errorOver (const std::vector<float>& played, const std::vector<double>& exact, size_t window)
    {
        double sum = 0.0, squares = 0.0;
        bool finite = true;
        for (size_t n = played.size() - window; n < played.size(); ++n)
        {
            const double e = played[n] - exact[n];
            finite = finite && std::isfinite (played[n]);
            sum += e;
            squares += e * e;
        }
        return { std::sqrt (squares / (double) window), sum / (double) window, finite };
    }

    Verdict checkPrograms (const Setting& s, const Biquad::Coefficients& design, const Player& play)
    {
        const auto& programs = programsAt (s.sampleRate);
        const size_t settle = settlingOf (design, s.sampleRate);
        struct Program
        {
            const char* name;
            const std::vector<float>& samples;
            double rms;
        };
        for (const Program& program : { Program { "pink noise", programs.pink, Programs::pinkRms },
                                        Program { "voice", programs.voice, Programs::voiceRms } })
            for (const float offset : { 0.0f, 0.01f })
            {
                // The index makes sample settle land on program sample 0, so the measured window
                // is exactly one period, preceded by settle samples of the same periodic signal.
                // For example, with window 65536 and settle 4096, x[0] is program sample 61440.
                const size_t window = program.samples.size();
                std::vector<float> x (settle + window);
                for (size_t n = 0; n < x.size(); ++n)
                    x[n] = program.samples[(n + window - settle % window) % window] + offset;
                const auto e = errorOver (play (x), playExact (design, x), window);
                if (! e.finite)
                    return { Check::unstable, std::string ("output not finite on ") + program.name };
                // The RMS error must be within 1% of the program's RMS, which is -40 dB. NaN fails
                // through the negation.
                if (! (e.rms <= 0.01 * program.rms))
                    return { Check::program, std::string ("error on ") + program.name + (offset != 0.0f ? " with DC" : "")
                                                 + " " + dbText (e.rms / program.rms) + " re the program" };
            }
        return {};
    }

    Verdict checkConstants (const Setting& s, const Biquad::Coefficients& design, const Player& play)
    {
        // Whole periods of the 1 kHz tone in a window of whole samples (about
        // 8192 of them), so the tone's own error averages out of the mean.
        const auto rate = (long) std::lround (s.sampleRate);
        // At 48 kHz, gcd is 1000, so fewest is 1, periods is 171 and window is 8208 samples. At
        // 44.1 kHz, gcd is 100, so fewest is 10, periods is 10 × round(18.58) = 190 and window is
        // 8379 samples.
        const long fewest = 1000 / std::gcd (rate, 1000L);  // periods that fill whole samples
        const long periods = fewest * std::max (1L, std::lround (8192.0 * 1000.0 / s.sampleRate / (double) fewest));
        const auto window = (size_t) std::lround ((double) periods * s.sampleRate / 1000.0);
        const size_t length = settlingOf (design, s.sampleRate) + window;
        for (const bool underTone : { false, true })
            for (const float level : { 1.0f, 0.7313f, 0.5f, 0.3f, 0.2f, 0.1234f, 0.1f, -0.6f })
            {
                std::vector<float> x (length, level);
                if (underTone)
                    for (size_t n = 0; n < length; ++n)
                        x[n] += (float) (0.35481339 * std::sin (2.0 * pi * 1000.0 * (double) n / s.sampleRate));
                const auto e = errorOver (play (x), playExact (design, x), window);
                if (! e.finite)
                    return { Check::unstable, "output not finite under a constant input" };
                // Under the tone, only the mean error over whole periods counts. Alone, the RMS
                // counts, which includes any limit cycle. Either must stay within 10% (-20 dB) of
                // the level's magnitude, so the -0.6 level is handled too.
                const double error = underTone ? std::abs (e.mean) : e.rms;
                if (! (error <= 0.1 * std::abs (level)))
                    return { Check::constant, "error " + dbText (error / std::abs (level)) + " re a constant of "
                                                  + std::to_string (level) + (underTone ? " under a tone" : "") };
            }
        return {};
    }
}

std::string Setting::describe() const
{
    // Indexed by the enum's value, so this order must follow Biquad::Shape's. For example, a shelf
    // with gain 2 prints 6 dB.
    static const char* const shapes[] = { "low-pass", "high-pass", "band-pass", "notch", "all-pass", "low shelf", "high shelf" };
    std::ostringstream text;
    text << (arithmetic == Biquad::Arithmetic::directForm ? "RBJ " : "") << shapes[(int) shape];
    if (isShelf (shape))
        text << " " << std::lround (20.0 * std::log10 (gain)) << " dB";
    text << " Q " << q << " at " << corner << " Hz, " << sampleRate / 1000.0 << " kHz";
    return text.str();
}

Biquad::Coefficients designOf (const Setting& s)
{
    // The corner goes through cornerAsDesigned, so a single-precision shelf below 2 Hz is designed
    // at 2 Hz.
    return Biquad::designOf (s.shape, s.arithmetic, s.sampleRate, cornerAsDesigned (s), s.q, s.gain);
}

std::vector<double> playExact (const Biquad::Coefficients& d, const std::vector<float>& x)
{
    // Direct form I.
    using Wide = long double;
    // Coefficients and state are widened to long double and start from silence. Each output is
    // narrowed to double.
    const Wide b0 = d.b0, b1 = d.b1, b2 = d.b2, a1 = d.a1, a2 = d.a2;
    std::vector<double> y (x.size());
    Wide x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const Wide in = x[n];
        const Wide out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        y[n] = (double) out;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
    }
    return y;
}

std::unique_ptr<FX> stageOf (const Setting& s, float amount)
{
    std::unique_ptr<FX> stage;
    // In the direct form any shape other than highPass builds an RBJ low-pass. The stage is
    // prepared for one channel at blockSize.
    if (s.arithmetic == Biquad::Arithmetic::directForm)
        stage = std::make_unique<RTRBJ> (s.shape == Biquad::Shape::highPass ? RTRBJ::HighPass : RTRBJ::LowPass, s.corner, s.q);
    else
        switch (s.shape)
        {
            case Biquad::Shape::lowPass: stage = std::make_unique<RT_IIRLowPass> (s.corner, s.q, amount); break;
            case Biquad::Shape::highPass: stage = std::make_unique<RT_IIRHighPass> (s.corner, s.q, amount); break;
            case Biquad::Shape::bandPass: stage = std::make_unique<RT_IIRBand> (s.corner, s.q, amount); break;
            case Biquad::Shape::notch: stage = std::make_unique<RT_IIRBandBoostCut> (s.corner, s.q, amount); break;
            case Biquad::Shape::allPass: stage = std::make_unique<RT_IIRAllPass> (s.corner, s.q, amount); break;
            case Biquad::Shape::lowShelf: stage = std::make_unique<RT_IIRLowShelf> (s.corner, s.q, amount); break;
            case Biquad::Shape::highShelf: stage = std::make_unique<RT_IIRHighShelf> (s.corner, s.q, amount); break;
        }
    FilterTest::prepare (*stage, s.sampleRate, 1, (int) blockSize);
    return stage;
}

Played coefficientsOf (FX& stage, Biquad::Arithmetic arithmetic)
{
    if (arithmetic == Biquad::Arithmetic::directForm)
    {
        // The casts are valid only for a stage built by stageOf with the same arithmetic. The IIR
        // branch reads the first filter's coefficients.
        const auto& r = static_cast<RTRBJ&> (stage);
        return { r.b0, r.b1, r.b2, r.a1, r.a2 };
    }
    const auto c = static_cast<RT_IIR&> (stage).filters[0].getCoefficients();
    return { c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3], c.coefficients[4] };
}

bool playsInDouble (FX& stage, Biquad::Arithmetic arithmetic)
{
    if (arithmetic == Biquad::Arithmetic::directForm)
        return static_cast<RTRBJ&> (stage).inDouble;
    return static_cast<RT_IIR&> (stage).playsInDouble();
}

Biquad::Coefficients playingOf (FX& stage, Biquad::Arithmetic arithmetic)
{
    // In double precision this returns the stored double design. Otherwise the single-precision
    // coefficients are widened.
    if (playsInDouble (stage, arithmetic))
        return arithmetic == Biquad::Arithmetic::directForm ? static_cast<RTRBJ&> (stage).design
                                                            : static_cast<RT_IIR&> (stage).filters[0].doubleDesign();
    const auto k = coefficientsOf (stage, arithmetic);
    return { k[0], k[1], k[2], k[3], k[4] };
}

const std::vector<float>& voiceAt (double sampleRate) { return programsAt (sampleRate).voice; }

Played playedOf (const Setting& s)
{
    const double fs = s.sampleRate, f = s.corner, q = s.q;
    if (s.arithmetic == Biquad::Arithmetic::directForm)
    {
        // w is rounded to float before sin is taken, as the RBJ stage does. The cookbook result is
        // then rounded to float.
        const auto w = (double) (float) (2.0 * pi * f / fs);
        const double alpha = std::sin (w) / (2.0 * q);
        const auto d = s.shape == Biquad::Shape::highPass ? Biquad::cookbookHighPass (w, alpha) : Biquad::cookbookLowPass (w, alpha);
        return { (float) d.b0, (float) d.b1, (float) d.b2, (float) d.a1, (float) d.a2 };
    }
    const auto c = [&] {
        switch (s.shape)
        {
            case Biquad::Shape::lowPass: return juce::IIRCoefficients::makeLowPass (fs, f, q);
            case Biquad::Shape::highPass: return juce::IIRCoefficients::makeHighPass (fs, f, q);
            case Biquad::Shape::bandPass: return juce::IIRCoefficients::makeBandPass (fs, f, q);
            case Biquad::Shape::notch: return juce::IIRCoefficients::makeNotchFilter (fs, f, q);
            case Biquad::Shape::allPass: return juce::IIRCoefficients::makeAllPass (fs, f, q);
            case Biquad::Shape::lowShelf: return juce::IIRCoefficients::makeLowShelf (fs, f, q, s.gain);
            case Biquad::Shape::highShelf: return juce::IIRCoefficients::makeHighShelf (fs, f, q, s.gain);
        }
        return juce::IIRCoefficients();
    }();
    return { c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3], c.coefficients[4] };
}

std::vector<float> playPlain (const Setting& s, const Played& k, const std::vector<float>& x)
{
    // Writes the coefficients straight into an RBJ stage, then forces filter mode and single
    // precision so the stage plays exactly k.
    if (s.arithmetic == Biquad::Arithmetic::directForm)
    {
        // The RBJ stage itself, its coefficients written over whatever its
        // corner range made of the setting.
        RTRBJ stage (s.shape == Biquad::Shape::highPass ? RTRBJ::HighPass : RTRBJ::LowPass, s.corner, s.q);
        FilterTest::prepare (stage, s.sampleRate, 1, (int) blockSize);
        stage.b0 = k[0];
        stage.b1 = k[1];
        stage.b2 = k[2];
        stage.a1 = k[3];
        stage.a2 = k[4];
        stage.mode = RTRBJ::Filter;
        stage.inDouble = false;
        return FilterTest::runMono (stage, x, blockSize);
    }
    juce::IIRCoefficients c;
    std::copy (k.begin(), k.end(), c.coefficients);
    juce::SingleThreadedIIRFilter filter;
    filter.setCoefficients (c);
    std::vector<float> y = x;
    // Chunks of blockSize with a shorter last one. For example, 1000 samples play as 512 and then
    // 488.
    for (size_t start = 0; start < y.size(); start += blockSize)
        filter.processSamples (y.data() + start, (int) std::min (blockSize, y.size() - start));
    return y;
}

const char* nameOf (Check check)
{
    switch (check)
    {
        case Check::none: return "none";
        // Labels follow the numbering of the checks in the header.
        case Check::unstable: return "1 (stability)";
        case Check::tone: return "2 (tones)";
        case Check::program: return "3 (program)";
        case Check::constant: return "4 (constant)";
    }
    return "";
}

Verdict judge (const Setting& s, const Played& k, const Player& play)
{
    // Widens the float coefficients to double and judges them the same way as a double-precision
    // design.
    return judge (s, Biquad::Coefficients { k[0], k[1], k[2], k[3], k[4] }, play);
}

Verdict judgeStage (const Setting& s, FX& stage)
{
    // A copy with inDouble read from the stage, so designOf and the tone check use the corner the
    // stage actually designs.
    auto played = s;
    played.inDouble = playsInDouble (stage, s.arithmetic);
    return judge (played, playingOf (stage, s.arithmetic), playerOf (stage));
}

Verdict judge (const Setting& s, const Biquad::Coefficients& k, const Player& play)
{
    const auto design = designOf (s);
    // Checks 1 and 2 judge k. Checks 3 and 4 compare the output against the design played exactly,
    // so coefficient rounding shows there too.
    auto verdict = checkPoles (k);
    if (verdict.passes())
        verdict = checkTones (s, k);
    if (verdict.passes())
        verdict = checkPrograms (s, design, play);
    if (verdict.passes())
        verdict = checkConstants (s, design, play);
    return verdict;
}

Player playerOf (FX& stage)
{
    // Captures the stage by reference, so the stage must outlive the Player. Resetting before each
    // signal makes every run start from silence.
    return [&stage] (const std::vector<float>& x) {
        stage.reset();
        return FilterTest::runMono (stage, x, blockSize);
    };
}

Verdict judgePlain (const Setting& s)
{
    const auto k = playedOf (s);
    // k is captured by reference. This is sound because judge returns before k goes out of scope.
    return judge (s, k, [&] (const std::vector<float>& x) { return playPlain (s, k, x); });
}
}
