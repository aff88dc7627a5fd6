#include "dsp/ButterworthDesign.h"
#include <cmath>
#include <limits>
#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

namespace Filter::Butter
{
namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Complex division and principal square root, written out: the library's
    // versions handle infinities by slow paths the design never needs (a
    // non-finite result only turns its section into the identity).
    inline Complex cdiv (Complex a, Complex b) noexcept
    {
        const double br = b.real(), bi = b.imag();
        const double inv = 1.0 / (br * br + bi * bi);
        return { (a.real() * br + a.imag() * bi) * inv, (a.imag() * br - a.real() * bi) * inv };
    }

    inline Complex csqrt (Complex z) noexcept
    {
        const double x = z.real(), y = z.imag();
        if (x == 0.0 && y == 0.0)
            return { 0.0, y };
        const double r = std::sqrt (x * x + y * y);
        const double t = std::sqrt ((std::abs (x) + r) * 0.5);
        if (x >= 0.0)
            return { t, y / (2.0 * t) };
        return { std::abs (y) / (2.0 * t), std::copysign (t, y) };
    }

    bool isZero (Complex c) noexcept { return c.real() == 0.0 && c.imag() == 0.0; }
    bool sameValue (Complex a, Complex b) noexcept { return a.real() == b.real() && a.imag() == b.imag(); }

    void storeEntry (PoleZeroLayout& layout, int index, Complex p1, Complex p2, Complex z1, Complex z2) noexcept
    {
        if (index < 0 || index >= layout.capacity)
            return;
        layout.pairs[index] = { p1, p2, z1, z2 };
    }

    // Shared placement of the low-pass and high-pass transforms.
    template <typename Map>
    void placeMapped (PoleZeroLayout& digital, const AnalogLayout& analog, Map map) noexcept
    {
        const int pairs = analog.count / 2;
        for (int i = 0; i < pairs; ++i)
        {
            const auto& e = analog.pairs[i];
            const auto p = map (e.pole1);
            const auto z = map (e.zero1);
            storeEntry (digital, digital.count / 2, p, std::conj (p), z, std::conj (z));
            digital.count += 2;
        }
        if ((analog.count & 1) != 0)
        {
            const auto& e = analog.pairs[pairs];
            storeEntry (digital, digital.count / 2, map (e.pole1), Complex(), map (e.zero1), Complex());
            digital.count += 1;
        }
    }

    // Shared placement of the band-pass and band-stop transforms: each analog
    // root maps onto two digital roots. With matchZeros, a second zero equal to
    // the first is taken as its conjugate (the band-stop notch pair).
    template <typename Map>
    void placeBandMapped (PoleZeroLayout& digital, const AnalogLayout& analog, Map map, bool matchZeros) noexcept
    {
        const int pairs = analog.count / 2;
        for (int i = 0; i < pairs; ++i)
        {
            const auto& e = analog.pairs[i];
            Complex pu, pv, zu, zv;
            map (e.pole1, pu, pv);
            map (e.zero1, zu, zv);
            if (matchZeros && sameValue (zv, zu))
                zv = std::conj (zu);
            storeEntry (digital, digital.count / 2, pu, std::conj (pu), zu, std::conj (zu));
            digital.count += 2;
            storeEntry (digital, digital.count / 2, pv, std::conj (pv), zv, std::conj (zv));
            digital.count += 2;
        }
        if ((analog.count & 1) != 0)
        {
            const auto& e = analog.pairs[pairs];
            Complex pu, pv, zu, zv;
            map (e.pole1, pu, pv);
            map (e.zero1, zu, zv);
            storeEntry (digital, digital.count / 2, pu, pv, zu, zv);
            digital.count += 2;
        }
    }

    struct BandEdges
    {
        double lower, upper;
    };

    BandEdges bandEdges (double fc, double fw) noexcept
    {
        const double ww = 2.0 * pi * fw;
        double wl = 2.0 * pi * fc - ww / 2.0;
        double wu = wl + ww;
        if (wl < 1e-8)
            wl = 1e-8;
        if (wu > pi - 1e-8)
            wu = pi - 1e-8;
        return { wl, wu };
    }
}

//==============================================================================
void BiquadSection::setIdentity() noexcept
{
    a0 = 1.0;
    a1 = a2 = 0.0;
    b0 = 1.0;
    b1 = b2 = 0.0;
}

void BiquadSection::setCoefficients (double na0, double na1, double na2, double nb0, double nb1, double nb2) noexcept
{
    if (std::isnan (na0) || std::isnan (na1) || std::isnan (na2) || std::isnan (nb0) || std::isnan (nb1) || std::isnan (nb2))
    {
        setIdentity();
        return;
    }
    a0 = na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
}

void BiquadSection::setOnePole (Complex pole, Complex zero) noexcept
{
    // The numerator is -r + z^-1 for a zero at r: same magnitude as 1 - r z^-1.
    const double na1 = -pole.real();
    const double nb0 = -zero.real();
    a0 = 1.0;
    a2 = 0.0;
    b2 = 0.0;
    if (std::isnan (na1) || std::isnan (nb0))
    {
        a1 = 0.0;
        b0 = 1.0;
        b1 = 0.0;
        return;
    }
    a1 = na1;
    b0 = nb0;
    b1 = 1.0;
}

namespace
{
    // Coefficients c1, c2 of (1 - r1 z^-1)(1 - r2 z^-1) = 1 + c1 z^-1 + c2 z^-2,
    // for a conjugate pair (r1 complex) or two real roots.
    void rootPairCoefficients (Complex r1, Complex r2, double& c1, double& c2) noexcept
    {
        if (r1.imag() != 0.0)
        {
            c1 = -2.0 * r1.real();
            c2 = r1.real() * r1.real() + r1.imag() * r1.imag();
        }
        else
        {
            c1 = -(r2.real() + r1.real());
            c2 = r2.real() * r1.real();
        }
    }
}

void BiquadSection::setTwoPoles (Complex pole1, Complex zero1, Complex pole2, Complex zero2) noexcept
{
    double na1, na2, nb1, nb2;
    rootPairCoefficients (pole1, pole2, na1, na2);
    rootPairCoefficients (zero1, zero2, nb1, nb2);
    if (std::isnan (na1) || std::isnan (na2) || std::isnan (nb1) || std::isnan (nb2))
    {
        setIdentity();
        return;
    }
    a0 = 1.0;
    a1 = na1;
    a2 = na2;
    b0 = 1.0;
    b1 = nb1;
    b2 = nb2;
}

void BiquadSection::applyScale (double s) noexcept
{
    b0 *= s;
    b1 *= s;
    b2 *= s;
}

//==============================================================================
PoleZeroLayout::PoleZeroLayout (int capacityIn)
    : capacity (capacityIn > 0 ? capacityIn : 0),
      pairs (new PoleZeroPair[(size_t) (capacityIn > 0 ? capacityIn : 1)]())
{
}

AnalogLayout::AnalogLayout (int capacityIn, int type)
    : PoleZeroLayout (capacityIn), filterType (type),
      directions (new Complex[(size_t) (capacityIn > 0 ? capacityIn : 1)]())
{
    normalW = FilterType::isShelf (type) ? pi : 0.0;
    normalGain = 1.0;
}

Complex infinity() noexcept { return { std::numeric_limits<double>::infinity(), 0.0 }; }

bool isInfinity (Complex c) noexcept
{
    return c.real() == std::numeric_limits<double>::infinity() && c.imag() == 0.0;
}

//==============================================================================
void designAnalogPrototype (AnalogLayout& analog, int order, double gainDb) noexcept
{
    const int n = std::min (order, 2 * analog.capacity);
    if (n < 1)
    {
        analog.count = 0;
        return;
    }

    if (! FilterType::isShelf (analog.filterType))
    {
        if (analog.count == n)
            return;
        analog.count = 0;
        for (int i = 0; i < n / 2; ++i)
        {
            const double phi = pi / 2.0 + (2 * i + 1) * pi / (2.0 * n);
            const Complex p (std::cos (phi), std::sin (phi));
            storeEntry (analog, analog.count / 2, p, std::conj (p), infinity(), infinity());
            analog.count += 2;
        }
        if ((n & 1) != 0)
        {
            storeEntry (analog, analog.count / 2, Complex (-1.0, 0.0), Complex(), infinity(), Complex());
            analog.count += 1;
        }
        return;
    }

    if (analog.count == n && analog.gainDb == gainDb)
        return;

    analog.gainDb = gainDb;
    analog.count = 0;
    const double g = std::pow (std::pow (10.0, gainDb / 20.0), 1.0 / (2.0 * n));
    // The pole directions depend on the order alone: kept while it stays.
    if (analog.directionsOrder != n)
    {
        for (int i = 0; i < n / 2 && i < analog.capacity; ++i)
        {
            const double theta = pi * (0.5 - (2 * i + 1) / (2.0 * n));
            analog.directions[i] = Complex (std::cos (theta), std::sin (theta));
        }
        analog.directionsOrder = n;
    }
    for (int i = 0; i < n / 2; ++i)
    {
        const Complex dir = analog.directions[i];
        const Complex p = -(1.0 / g) * dir;
        const Complex z = -g * dir;
        storeEntry (analog, analog.count / 2, p, std::conj (p), z, std::conj (z));
        analog.count += 2;
    }
    if ((n & 1) != 0)
    {
        storeEntry (analog, analog.count / 2, Complex (-1.0 / g, 0.0), Complex(), Complex (-g, 0.0), Complex());
        analog.count += 1;
    }
}

void lowPassTransform (double fc, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept
{
    digital.normalW = analog.normalW;
    digital.normalGain = analog.normalGain;
    const double k = std::tan (pi * fc);
    placeMapped (digital, analog, [k] (Complex c) noexcept -> Complex
    {
        if (isInfinity (c))
            return { -1.0, 0.0 };
        return cdiv (1.0 + k * c, 1.0 - k * c);
    });
}

void highPassTransform (double fc, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept
{
    digital.normalW = pi - analog.normalW;
    digital.normalGain = analog.normalGain;
    const double k = 1.0 / std::tan (pi * fc);
    placeMapped (digital, analog, [k] (Complex c) noexcept -> Complex
    {
        if (isInfinity (c))
            return { 1.0, 0.0 };
        return -cdiv (1.0 + k * c, 1.0 - k * c);
    });
}

void bandPassTransform (double fc, double fw, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept
{
    const auto edges = bandEdges (fc, fw);
    const double wl = edges.lower, wu = edges.upper;
    const double a = std::cos ((wu + wl) * 0.5) / std::cos ((wu - wl) * 0.5);
    const double b = 1.0 / std::tan ((wu - wl) * 0.5);
    const double a2 = a * a, b2 = b * b, ab = a * b, ab2 = 2.0 * ab;
    const double k = b2 * (a2 - 1.0);

    auto map = [&] (Complex c, Complex& u, Complex& v) noexcept
    {
        if (isInfinity (c))
        {
            u = { -1.0, 0.0 };
            v = { 1.0, 0.0 };
            return;
        }
        const Complex cp = cdiv (1.0 + c, 1.0 - c);
        const Complex w = csqrt ((4.0 * (k + 1.0) * cp + 8.0 * (k - 1.0)) * cp + 4.0 * (k + 1.0));
        const Complex d = 2.0 * (b - 1.0) * cp + 2.0 * (b + 1.0);
        const Complex n = ab2 * (cp + 1.0);
        const Complex dinv = cdiv (Complex (1.0, 0.0), d);
        u = (n - w) * dinv;
        v = (n + w) * dinv;
    };

    placeBandMapped (digital, analog, map, false);

    // A band shelf sets its own reference point afterwards.
    if (analog.filterType != FilterType::BandShelf)
    {
        const double wn = analog.normalW;
        digital.normalW = 2.0 * std::atan (std::sqrt (std::tan ((wu + wn) * 0.5) * std::tan ((wl + wn) * 0.5)));
    }
    digital.normalGain = analog.normalGain;
}

void bandStopTransform (double fc, double fw, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept
{
    const auto edges = bandEdges (fc, fw);
    const double wl = edges.lower, wu = edges.upper;
    const double a = std::cos ((wu + wl) * 0.5) / std::cos ((wu - wl) * 0.5);
    const double b = std::tan ((wu - wl) * 0.5);
    const double a2 = a * a, b2 = b * b;

    auto map = [&] (Complex c, Complex& u, Complex& v) noexcept
    {
        const Complex cp = isInfinity (c) ? Complex (-1.0, 0.0) : cdiv (1.0 + c, 1.0 - c);
        const Complex w = csqrt ((4.0 * (a2 + b2 - 1.0) * cp + 8.0 * (b2 - a2 + 1.0)) * cp + 4.0 * (a2 + b2 - 1.0));
        const Complex d = (b + 1.0) + (b - 1.0) * cp;
        u = cdiv (a - a * cp + w * 0.5, d);
        v = cdiv (a - a * cp - w * 0.5, d);
    };

    placeBandMapped (digital, analog, map, true);

    digital.normalW = fc < 0.25 ? pi : 0.0;
    digital.normalGain = analog.normalGain;
}

//==============================================================================
Complex cascadeResponse (const BiquadSection* sections, int numSections, double f) noexcept
{
    const double w = 2.0 * pi * f;
    // Most designs are normalised at DC or Nyquist: those points are kept.
    static const Complex nyquist1 (std::cos (-pi), std::sin (-pi)), nyquist2 (std::cos (-2.0 * pi), std::sin (-2.0 * pi));
    Complex z1, z2;
    if (w == 0.0)
    {
        z1 = z2 = Complex (1.0, 0.0);
    }
    else if (w == pi)
    {
        z1 = nyquist1;
        z2 = nyquist2;
    }
    else
    {
        z1 = Complex (std::cos (-w), std::sin (-w));
        z2 = Complex (std::cos (-2.0 * w), std::sin (-2.0 * w));
    }
    Complex num (1.0, 0.0), den (1.0, 0.0);
    for (int i = 0; i < numSections; ++i)
    {
        const auto& s = sections[i];
        num *= s.b0 + s.b1 * z1 + s.b2 * z2;
        den *= 1.0 + s.a1 * z1 + s.a2 * z2;
    }
    return cdiv (num, den);
}

int setCascadeLayout (BiquadSection* sections, int capacity, const PoleZeroLayout& digital) noexcept
{
    int numSections = (digital.count + 1) / 2;
    numSections = std::min ({ numSections, capacity, digital.capacity });
    if (numSections <= 0)
        return 0;

    for (int k = 0; k < numSections; ++k)
    {
        const auto& e = digital.pairs[k];
        if (isZero (e.pole2) && isZero (e.zero2))
            sections[k].setOnePole (e.pole1, e.zero1);
        else
            sections[k].setTwoPoles (e.pole1, e.zero1, e.pole2, e.zero2);
    }

    const auto h = cascadeResponse (sections, numSections, digital.normalW / (2.0 * pi));
    const double s = digital.normalGain / std::hypot (h.real(), h.imag());
    sections[0].applyScale (s);
    return numSections;
}

int designCascade (int type, int order, double sampleRate, double frequency, double width, double gainDb,
                   AnalogLayout& analog, PoleZeroLayout& digital, BiquadSection* sections, int capacity) noexcept
{
    if (sampleRate <= 0.0 || order < 1)
        return 0;

    designAnalogPrototype (analog, order, gainDb);
    digital.count = 0;
    const double fc = frequency / sampleRate;
    const double fw = frequency * width / sampleRate;

    switch (type)
    {
        case FilterType::LowPass:
        case FilterType::LowShelf:  lowPassTransform (fc, digital, analog); break;
        case FilterType::HighPass:
        case FilterType::HighShelf: highPassTransform (fc, digital, analog); break;
        case FilterType::BandPass:  bandPassTransform (fc, fw, digital, analog); break;
        case FilterType::BandStop:  bandStopTransform (fc, fw, digital, analog); break;
        case FilterType::BandShelf:
            bandPassTransform (fc, fw, digital, analog);
            digital.normalW = fc < 0.25 ? pi : 0.0;
            digital.normalGain = 1.0;
            break;
        default: return 0;
    }

    return setCascadeLayout (sections, capacity, digital);
}
}

//==============================================================================
namespace Filter::Butter
{
namespace
{
    int capacityFor (int type, int order) noexcept
    {
        const int poles = std::max (order, 1) * FilterType::polesPerOrder (type);
        return (poles + 1) / 2;
    }

    bool differs (double a, double b) noexcept
    {
        return a != b && ! (std::isnan (a) && std::isnan (b));
    }
}

ButterCascade::ButterCascade (int type, int orderIn)
    : filterType (type),
      maxOrder (std::max (orderIn, 1)),
      maxPoles (std::max (orderIn, 1) * FilterType::polesPerOrder (type)),
      sectionCapacity (capacityFor (type, orderIn)),
      sections (new BiquadSection[(size_t) capacityFor (type, orderIn)])
{
}

void ButterCascade::setNumChannels (int count)
{
    count = std::max (count, 0);
    if (count == numChannels && channelStates != nullptr)
        return;
    std::unique_ptr<ChannelState[]> fresh (new ChannelState[(size_t) std::max (count, 1)]);
    for (int c = 0; c < count; ++c)
    {
        fresh[c].sectionCount = sectionCapacity;
        fresh[c].states.reset (new SectionState[(size_t) sectionCapacity]());
    }
    channelStates = std::move (fresh);
    numChannels = count;
}

void ButterCascade::clearState() noexcept
{
    if (channelStates == nullptr)
        return;
    for (int c = 0; c < numChannels; ++c)
        std::fill (channelStates[c].states.get(), channelStates[c].states.get() + channelStates[c].sectionCount,
                   SectionState {});
}

Complex ButterCascade::responseAt (double hz) const noexcept
{
    if (sampleRate <= 0.0)
        return { 1.0, 0.0 };
    return cascadeResponse (sections.get(), numSections, hz / sampleRate);
}

int ButterCascade::clampOrder (double wanted) const noexcept
{
    if (! (wanted >= 1.0))
        return 1;
    if (wanted >= (double) maxOrder)
        return maxOrder;
    return (int) wanted;
}

void ButterCascade::publishDesign (int sectionsInUse) noexcept
{
    numSections = sectionsInUse;
    if (sectionsInUse > 0)
        designed.store (true, std::memory_order_release);
}

size_t ButterCascade::prepareBlocks (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                     size_t& channels) noexcept
{
    const auto samples = std::min (input.getNumSamples(), output.getNumSamples());
    const auto common = std::min (input.getNumChannels(), output.getNumChannels());
    channels = std::min (common, (size_t) std::max (numChannels, 0));

    // Channels the filter has no memory for pass unfiltered.
    for (size_t c = channels; c < common; ++c)
    {
        const auto* in = input.getChannelPointer (c);
        auto* out = output.getChannelPointer (c);
        if (in != out)
            std::copy (in, in + samples, out);
    }
    return samples;
}

void ButterCascade::runSamples (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                size_t count, bool ramp) noexcept
{
    constexpr size_t interval = (size_t) Butter_Filter<1>::rampInterval;
    const size_t channels = std::min ({ input.getNumChannels(), output.getNumChannels(), (size_t) std::max (numChannels, 0) });

    if (! ramp)
    {
        runChannels (input, output, 0, count, 0);
    }
    else if (channels == 0)
    {
        for (size_t i = 0; i < count; i += interval)
            rampStep();
    }
    else if (channels <= 2)
    {
        // One channel or one pair: the ramp steps happen inside the sample loop.
        runChannels (input, output, 0, count, interval);
    }
    else
    {
        for (size_t i = 0; i < count; i += interval)
        {
            rampStep();
            runChannels (input, output, i, std::min (interval, count - i), 0);
        }
    }
}

void ButterCascade::runChannels (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                 size_t start, size_t count, size_t stepEvery) noexcept
{
    const size_t channels = std::min ({ input.getNumChannels(), output.getNumChannels(), (size_t) std::max (numChannels, 0) });
    size_t c = 0;

   #if defined (__SSE2__) || defined (_M_X64)
    // Two channels at once, one per lane, with exactly the arithmetic of the
    // single-channel loop below (so the result does not depend on the pairing).
    constexpr int maxPairedSections = 64;
    struct PairState { __m128d x2, y2, x1, y1; };
    const int capacity = sectionCapacity;
    if (capacity <= maxPairedSections)
    {
        for (; c + 1 < channels; c += 2)
        {
            PairState ps[maxPairedSections];
            SectionState* s0 = channelStates[c].states.get();
            SectionState* s1 = channelStates[c + 1].states.get();
            for (int k = 0; k < capacity; ++k)
                ps[k] = { _mm_set_pd (s1[k].x2, s0[k].x2), _mm_set_pd (s1[k].y2, s0[k].y2),
                          _mm_set_pd (s1[k].x1, s0[k].x1), _mm_set_pd (s1[k].y1, s0[k].y1) };

            const float* in0 = input.getChannelPointer (c) + start;
            const float* in1 = input.getChannelPointer (c + 1) + start;
            float* out0 = output.getChannelPointer (c) + start;
            float* out1 = output.getChannelPointer (c + 1) + start;
            int ns = numSections;
            const BiquadSection* sec = sections.get();

            for (size_t i = 0; i < count; ++i)
            {
                if (stepEvery != 0 && i % stepEvery == 0)
                {
                    rampStep();
                    ns = numSections;
                }
                __m128d x = _mm_set_pd ((double) in1[i], (double) in0[i]);
                for (int k = 0; k < ns; ++k)
                {
                    const auto& q = sec[k];
                    auto& st = ps[k];
                    __m128d y = _mm_mul_pd (_mm_set1_pd (q.b0), x);
                    y = _mm_add_pd (y, _mm_mul_pd (_mm_set1_pd (q.b1), st.x1));
                    y = _mm_add_pd (y, _mm_mul_pd (_mm_set1_pd (q.b2), st.x2));
                    y = _mm_sub_pd (y, _mm_mul_pd (_mm_set1_pd (q.a1), st.y1));
                    y = _mm_sub_pd (y, _mm_mul_pd (_mm_set1_pd (q.a2), st.y2));
                    st.x2 = st.x1;
                    st.y2 = st.y1;
                    st.x1 = x;
                    st.y1 = y;
                    x = y;
                }
                out0[i] = (float) _mm_cvtsd_f64 (x);
                out1[i] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (x, x));
            }

            for (int k = 0; k < capacity; ++k)
            {
                double lanes[2];
                _mm_storeu_pd (lanes, ps[k].x2); s0[k].x2 = lanes[0]; s1[k].x2 = lanes[1];
                _mm_storeu_pd (lanes, ps[k].y2); s0[k].y2 = lanes[0]; s1[k].y2 = lanes[1];
                _mm_storeu_pd (lanes, ps[k].x1); s0[k].x1 = lanes[0]; s1[k].x1 = lanes[1];
                _mm_storeu_pd (lanes, ps[k].y1); s0[k].y1 = lanes[0]; s1[k].y1 = lanes[1];
            }
        }
    }
   #endif

    for (; c < channels; ++c)
    {
        const float* in = input.getChannelPointer (c) + start;
        float* out = output.getChannelPointer (c) + start;
        SectionState* st = channelStates[c].states.get();
        int ns = numSections;
        const BiquadSection* sec = sections.get();

        for (size_t i = 0; i < count; ++i)
        {
            if (stepEvery != 0 && i % stepEvery == 0)
            {
                rampStep();
                ns = numSections;
            }
            double x = (double) in[i];
            for (int k = 0; k < ns; ++k)
            {
                const auto& q = sec[k];
                auto& s = st[k];
                const double y = q.b0 * x + q.b1 * s.x1 + q.b2 * s.x2 - q.a1 * s.y1 - q.a2 * s.y2;
                s.x2 = s.x1;
                s.y2 = s.y1;
                s.x1 = x;
                s.y1 = y;
                x = y;
            }
            out[i] = (float) x;
        }
    }
}

void ButterCascade::sanitiseStates() noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* st = channelStates[c].states.get();
        for (int k = 0; k < channelStates[c].sectionCount; ++k)
        {
            for (double* v : { &st[k].x2, &st[k].y2, &st[k].x1, &st[k].y1 })
            {
                if (! std::isfinite (*v))
                    *v = 0.0;
                else if (*v > stateBound)
                    *v = stateBound;
                else if (*v < -stateBound)
                    *v = -stateBound;
            }
        }
    }
}

//==============================================================================
void Butter_Filter<0>::setParameters (float sr, int newOrder, float freq, float w, float g)
{
    sampleRate = sr;
    order = newOrder;
    frequency = freq;
    width = w;
    gain = g;
    design();
}

void Butter_Filter<0>::design()
{
    if (! (sampleRate > 0.0))
        return;
    const int n = clampOrder (order);
    order = n;
    AnalogLayout analog (n, filterType);
    PoleZeroLayout digital (n);
    const double w = width > minimumWidth ? width : minimumWidth;
    publishDesign (designCascade (filterType, n, sampleRate, frequency, w, gain, analog, digital,
                                  sections.get(), sectionCapacity));
}

void Butter_Filter<0>::process (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept
{
    size_t channels = 0;
    const auto samples = prepareBlocks (input, output, channels);
    if (! isDesigned())
    {
        for (size_t c = 0; c < channels; ++c)
            if (input.getChannelPointer (c) != output.getChannelPointer (c))
                std::copy (input.getChannelPointer (c), input.getChannelPointer (c) + samples, output.getChannelPointer (c));
        return;
    }
    runSamples (input, output, samples, false);
    sanitiseStates();
}

//==============================================================================
Butter_Filter<1>::Butter_Filter (int type, int orderIn)
    : ButterCascade (type, orderIn),
      digital (std::max (orderIn, 1)),
      analog (std::max (orderIn, 1), type)
{
}

void Butter_Filter<1>::setTargets (float sr, int newOrder, float freq, float w, float g) noexcept
{
    targetSampleRate.store (sr, std::memory_order_relaxed);
    targetOrder.store (newOrder, std::memory_order_relaxed);
    targetFrequency.store (freq, std::memory_order_relaxed);
    targetWidth.store (w, std::memory_order_relaxed);
    targetGain.store (g, std::memory_order_relaxed);
    arm();
}

void Butter_Filter<1>::arm() noexcept
{
    // An object that has never been designed is designed from its targets at
    // the start of its next block (or by applyPendingTargets during set-up),
    // so no thread but the one running it ever writes its sections.
    if (! isDesigned() || ! rampEnabled)
        designPending.store (true, std::memory_order_release);
    else
        ramping.store (true, std::memory_order_relaxed);
}

void Butter_Filter<1>::copyTargets() noexcept
{
    sampleRate = targetSampleRate.load (std::memory_order_relaxed);
    order = targetOrder.load (std::memory_order_relaxed);
    frequency = targetFrequency.load (std::memory_order_relaxed);
    width = targetWidth.load (std::memory_order_relaxed);
    gain = targetGain.load (std::memory_order_relaxed);
}

bool Butter_Filter<1>::targetsDiffer() const noexcept
{
    if (differs (frequency, targetFrequency.load (std::memory_order_relaxed)))
        return true;
    if (FilterType::usesWidth (filterType) && differs (width, targetWidth.load (std::memory_order_relaxed)))
        return true;
    if (FilterType::usesGain (filterType) && differs (gain, targetGain.load (std::memory_order_relaxed)))
        return true;
    return clampOrder (targetOrder.load (std::memory_order_relaxed)) != (int) order;
}

void Butter_Filter<1>::applyPendingTargets() noexcept
{
    designPending.store (false, std::memory_order_relaxed);
    const double tsr = targetSampleRate.load (std::memory_order_relaxed);
    const double tor = targetOrder.load (std::memory_order_relaxed);
    const double tfr = targetFrequency.load (std::memory_order_relaxed);
    const double twi = targetWidth.load (std::memory_order_relaxed);
    const double tga = targetGain.load (std::memory_order_relaxed);

    const bool matters = differs (sampleRate, tsr) || differs (order, tor) || differs (frequency, tfr)
                      || (FilterType::usesWidth (filterType) && differs (width, twi))
                      || (FilterType::usesGain (filterType) && differs (gain, tga));
    if (matters)
    {
        sampleRate = tsr;
        order = tor;
        frequency = tfr;
        width = twi;
        gain = tga;
        updateCoefficients();
    }
    ramping.store (false, std::memory_order_relaxed);
}

void Butter_Filter<1>::updateCoefficients() noexcept
{
    if (! (sampleRate > 0.0))
        return;
    const int n = clampOrder (order);
    order = n;
    const double w = width > minimumWidth ? width : minimumWidth;
    publishDesign (designCascade (filterType, n, sampleRate, frequency, w, gain, analog, digital,
                                  sections.get(), sectionCapacity));
}

void Butter_Filter<1>::rampParameters() noexcept
{
    if (! ramping.load (std::memory_order_relaxed))
        return;

    ++rampSteps;
    bool goesOn = false;
    const double step = 8.0 / sampleRate;

    // The order does not glide: a new one is taken at the next step.
    order = clampOrder (targetOrder.load (std::memory_order_relaxed));

    const double tf = targetFrequency.load (std::memory_order_relaxed);
    if (frequency != tf)
    {
        if (frequency < 1e-4)
            frequency = 1e-4;
        const float lc = (float) std::log2 (frequency);
        const float lt = tf < 0.001 ? -10.0f : (float) std::log2 (tf);
        const double octaves = frequencyRampSpeed * step;
        if (tf > frequency)
        {
            const float next = (float) (lc + octaves);
            if (next < lt) { frequency = std::pow (2.0, (double) next); goesOn = true; }
            else frequency = tf;
        }
        else
        {
            const float next = (float) (lc - octaves);
            if (next > lt) { frequency = std::pow (2.0, (double) next); goesOn = true; }
            else frequency = tf;
        }
    }

    auto linear = [&goesOn, step] (double& value, double target, double speed)
    {
        if (value == target)
            return;
        if (speed == 0.0)
        {
            value = target;
            return;
        }
        const double delta = speed * step;
        if (value < target)
        {
            value += delta;
            if (value < target) goesOn = true;
            else value = target;
        }
        else if (value > target)
        {
            value -= delta;
            if (value > target) goesOn = true;
            else value = target;
        }
        else
            value = target; // NaN on either side
    };

    if (FilterType::usesWidth (filterType))
        linear (width, targetWidth.load (std::memory_order_relaxed), widthRampSpeed);
    if (FilterType::usesGain (filterType))
        linear (gain, targetGain.load (std::memory_order_relaxed), gainRampSpeed);

    ramping.store (goesOn, std::memory_order_relaxed);
    updateCoefficients();
}

void Butter_Filter<1>::process (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept
{
    if (designPending.exchange (false, std::memory_order_acq_rel))
    {
        copyTargets();
        updateCoefficients();
        ramping.store (false, std::memory_order_relaxed);
    }

    size_t channels = 0;
    const auto samples = prepareBlocks (input, output, channels);
    if (! isDesigned())
    {
        for (size_t c = 0; c < channels; ++c)
            if (input.getChannelPointer (c) != output.getChannelPointer (c))
                std::copy (input.getChannelPointer (c), input.getChannelPointer (c) + samples, output.getChannelPointer (c));
        return;
    }

    bool ramp = ramping.load (std::memory_order_relaxed);
    if (! ramp && targetsDiffer())
    {
        // A target written while the previous ramp was finishing.
        ramping.store (true, std::memory_order_relaxed);
        ramp = true;
    }

    // While ramping, a step runs before samples 0, 8, 16, ... of the block.
    runSamples (input, output, samples, ramp);
    sanitiseStates();
}
}
