#pragma once

#include <complex>
#include <cstdint>
#include <memory>

// Kind of a Butterworth filter. A plain integer code, fixed when a filter is
// built; the constants name the codes.
namespace FilterType
{
    enum : int
    {
        LowPass = 0,
        HighPass = 1,
        BandPass = 2,
        BandStop = 3,
        LowShelf = 4,
        HighShelf = 5,
        BandShelf = 6
    };

    inline bool isValid (int type) noexcept { return type >= LowPass && type <= BandShelf; }
    inline bool usesWidth (int type) noexcept { return type == BandPass || type == BandStop || type == BandShelf; }
    inline bool usesGain (int type) noexcept { return type == LowShelf || type == HighShelf || type == BandShelf; }
    inline bool isShelf (int type) noexcept { return usesGain (type); }
    inline int polesPerOrder (int type) noexcept { return usesWidth (type) ? 2 : 1; }
}

namespace Filter::Butter
{
    using Complex = std::complex<double>;

    // Second-order section, coefficients already divided by the leading one:
    // y = b0 x + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
    struct BiquadSection
    {
        double a0 = 1.0, a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0, b0 = 1.0;

        void setIdentity() noexcept;
        void setCoefficients (double a0, double a1, double a2, double b0, double b1, double b2) noexcept;
        void setOnePole (Complex pole, Complex zero) noexcept;
        void setTwoPoles (Complex pole1, Complex zero1, Complex pole2, Complex zero2) noexcept;
        void applyScale (double s) noexcept;
    };

    struct PoleZeroPair
    {
        Complex pole1, pole2, zero1, zero2;
    };

    // Poles and zeros of one filter, analog or digital. Entry k holds poles
    // 2k and 2k + 1; `count` counts the poles placed so far.
    struct PoleZeroLayout
    {
        explicit PoleZeroLayout (int capacityIn);
        PoleZeroLayout (const PoleZeroLayout&) = delete;
        PoleZeroLayout& operator= (const PoleZeroLayout&) = delete;

        int32_t count = 0;
        int32_t capacity = 0;
        std::unique_ptr<PoleZeroPair[]> pairs;
        double normalW = 0.0;
        double normalGain = 1.0;

        // Constants of the last band transform, by band edge (radians).
        struct BandCache
        {
            bool valid = false;
            double lower = 0.0, upper = 0.0;
            double k1 = 0.0, k2 = 0.0, b1 = 0.0, b2 = 0.0, ab2 = 0.0;
        };
        BandCache bandCache;
    };

    struct AnalogLayout : PoleZeroLayout
    {
        AnalogLayout (int capacityIn, int type);

        int32_t filterType = FilterType::LowPass;
        double gainDb = 0.0;
        // Unit directions of the shelf poles for `directionsOrder`.
        std::unique_ptr<Complex[]> directions;
        int32_t directionsOrder = 0;
    };

    // A pole or zero at infinity.
    Complex infinity() noexcept;
    bool isInfinity (Complex c) noexcept;

    void designAnalogPrototype (AnalogLayout& analog, int order, double gainDb) noexcept;
    void lowPassTransform (double fc, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept;
    void highPassTransform (double fc, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept;
    void bandPassTransform (double fc, double fw, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept;
    void bandStopTransform (double fc, double fw, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept;

    // Fills `sections` (capacity given by the caller) from the digital layout
    // and normalises the first section; returns the number of sections used.
    int setCascadeLayout (BiquadSection* sections, int capacity, const PoleZeroLayout& digital) noexcept;
    Complex cascadeResponse (const BiquadSection* sections, int numSections, double f) noexcept;

    // The full design: prototype, transform by type, cascade. Works only in
    // the layouts and sections it is handed. Returns the number of sections.
    int designCascade (int type, int order, double sampleRate, double frequency, double width, double gainDb,
                       AnalogLayout& analog, PoleZeroLayout& digital,
                       BiquadSection* sections, int capacity) noexcept;

    // How many samples a designed filter rings once its input stops: the time
    // its slowest pole (largest radius r) takes to fall by decayDb,
    // ln (10^(decayDb/20)) / -ln r. 0 without poles; infinity for a pole on or
    // outside the unit circle. An estimate, not a bound: a resonant section
    // can start its ring above the output's peak, so a tone stopped at the
    // corner of the order-10 high-pass at 70 Hz rings about a tenth longer.
    double ringSamples (const PoleZeroLayout& digital, double decayDb) noexcept;

    // The same for the filter that designCascade makes of these settings.
    // Allocates its layouts: for set-up, not for the audio thread.
    double ringSamples (int type, int order, double sampleRate, double frequency, double width, double gainDb,
                        double decayDb);

    // Number of cascade sections needed for a filter of the given type and order.
    inline int sectionsFor (int type, int order) noexcept
    {
        return (order * FilterType::polesPerOrder (type) + 1) / 2;
    }
}
