/*
 * Designs Butterworth filters as cascades of second-order sections, in three stages. A prototype
 * of analog poles and zeros, plain or shelf, is placed in an AnalogLayout. One of four transforms
 * maps it into a digital PoleZeroLayout. setCascadeLayout then turns each entry into a
 * BiquadSection and scales the first so the cascade's magnitude at the reference frequency normalW
 * equals normalGain. designCascade runs the stages in that order, and the layouts keep caches
 * between calls (prototype by order and gain, shelf directions by order, band constants by edges),
 * so repeated designs skip work. Band-pass roots may be mapped four at a time with AVX;
 * ringSamples estimates ring time from the largest pole radius.
 */
#include "dsp/ButterworthDesign.h"
#include "dsp/SimdLevel.h"
#include <algorithm>
#include <cmath>
#include <limits>
// x86-64 builds map band roots four at a time where the processor has AVX.
#if defined (__x86_64__) && (defined (__GNUC__) || defined (__clang__))
 #define SV_BAND_MAP_AVX 1
 #include <immintrin.h>
#else
 // Other builds keep only the one-root band map.
 #define SV_BAND_MAP_AVX 0
#endif

namespace Filter::Butter
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    // ln 10, for turning decibels into natural exponents: 10^(x / 20) is exp (x ln10 / 20).
    constexpr double ln10 = 2.30258509299404568402;

    // Complex division and principal square root, written out: the library's
    // versions handle infinities by slow paths the design never needs (a
    // non-finite result only turns its section into the identity).
    inline Complex cdiv (Complex a, Complex b) noexcept
    {
        // Multiplies a by the conjugate of b and scales by 1 / |b|^2; a zero b gives infinite or
        // NaN parts.
        const double br = b.real(), bi = b.imag();
        const double inv = 1.0 / (br * br + bi * bi);
        return { (a.real() * br + a.imag() * bi) * inv, (a.imag() * br - a.real() * bi) * inv };
    }

    inline Complex csqrt (Complex z) noexcept
    {
        const double x = z.real(), y = z.imag();
        // At the origin t would be 0 and y / 2t a division by zero; returning y keeps the sign of
        // a signed zero.
        if (x == 0.0 && y == 0.0)
            return { 0.0, y };
        // With r = |z| and t = sqrt ((|x| + r) / 2), the result is the root with non-negative real
        // part. Example: z = -4 gives r = 4, t = 2 and, by the x < 0 branch, (0, 2).
        const double r = std::sqrt (x * x + y * y);
        const double t = std::sqrt ((std::abs (x) + r) * 0.5);
        if (x >= 0.0)
            return { t, y / (2.0 * t) };
        return { std::abs (y) / (2.0 * t), std::copysign (t, y) };
    }

    // Exact comparisons: an entry whose pole2 and zero2 were left at the default zero marks a
    // one-pole section in setCascadeLayout.
    bool isZero (Complex c) noexcept { return c.real() == 0.0 && c.imag() == 0.0; }
    bool sameValue (Complex a, Complex b) noexcept { return a.real() == b.real() && a.imag() == b.imag(); }

    // An index outside 0..capacity-1 is ignored while callers still advance count, so readers of
    // pairs bound themselves by capacity too.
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
        // Only pole1 and zero1 of each analog pair are mapped; the second of each becomes the
        // conjugate of the image, which holds for a conjugate pair under a map with real
        // constants. With digital.count starting at 0, entry i lands at index i.
        const int pairs = analog.count / 2;
        for (int i = 0; i < pairs; ++i)
        {
            const auto& e = analog.pairs[i];
            const auto p = map (e.pole1);
            const auto z = map (e.zero1);
            storeEntry (digital, digital.count / 2, p, std::conj (p), z, std::conj (z));
            digital.count += 2;
        }
        // An odd count leaves one real root; its entry keeps zero pole2 and zero2 and so becomes a
        // one-pole section.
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
        // An analog conjugate pair becomes two digital entries (four poles), so the digital count
        // grows twice as fast as the analog one.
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
        // The lone real root's two images u and v share one entry rather than each being paired
        // with its conjugate.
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

    // fc and fw are fractions of the sample rate; the edges come out in radians per sample,
    // centred on 2 pi fc. Example: fc = 0.1, fw = 0.05 give wl = 0.4712, wu = 0.7854. The upper
    // edge is taken before the lower is clamped, and the clamps keep both inside (0, pi).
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
    // Pass-through section: output equals input.
    a0 = 1.0;
    a1 = a2 = 0.0;
    b0 = 1.0;
    b1 = b2 = 0.0;
}

// Any NaN argument leaves the section as pass-through; otherwise every coefficient but a0 is
// divided by na0, and a0 keeps na0.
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
    // Only the real parts are used: one-pole entries hold real roots. Example: pole 0.5, zero -1
    // give a1 = -0.5, b0 = 1, b1 = 1, that is (1 + z^-1) / (1 - 0.5 z^-1).
    const double nb0 = -zero.real();
    a0 = 1.0;
    a2 = 0.0;
    b2 = 0.0;
    // A NaN root leaves a first-order pass-through: a1 = 0, b0 = 1, b1 = 0.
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
        // A root with a non-zero imaginary part is taken as one of a conjugate pair and r2 is
        // ignored: 0.5 + 0.5i gives c1 = -1, c2 = 0.5. Two real roots at -1 give c1 = 2, c2 = 1,
        // the numerator (1 + z^-1)^2.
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
    // A NaN in either pair turns the whole section into pass-through.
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

// Only the numerator is scaled, so the gain changes without moving poles or zeros.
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

// A capacity of zero or less still allocates one element for pairs and directions, while capacity
// itself reads 0.
AnalogLayout::AnalogLayout (int capacityIn, int type)
    : PoleZeroLayout (capacityIn), filterType (type),
      directions (new Complex[(size_t) (capacityIn > 0 ? capacityIn : 1)]())
{
    // A shelf is pinned to unit gain at pi, which lowPassTransform keeps at Nyquist and
    // highPassTransform moves to DC, leaving the shelf's gain at the other end; the other types
    // are pinned at DC and then moved by their transforms.
    normalW = FilterType::isShelf (type) ? pi : 0.0;
    normalGain = 1.0;
}

Complex infinity() noexcept { return { std::numeric_limits<double>::infinity(), 0.0 }; }

// Only (+inf, 0) exactly counts; other infinite values do not.
bool isInfinity (Complex c) noexcept
{
    return c.real() == std::numeric_limits<double>::infinity() && c.imag() == 0.0;
}

//==============================================================================
void designAnalogPrototype (AnalogLayout& analog, int order, double gainDb) noexcept
{
    // Each entry holds two poles, so the order is capped at twice the capacity.
    const int n = std::min (order, 2 * analog.capacity);
    if (n < 1)
    {
        analog.count = 0;
        return;
    }

    if (! FilterType::isShelf (analog.filterType))
    {
        // A plain layout that already holds n poles is taken as already designed; the gain plays
        // no part, and the kind of prototype comes from filterType, fixed at construction.
        if (analog.count == n)
            return;
        analog.count = 0;
        for (int i = 0; i < n / 2; ++i)
        {
            // Butterworth poles on the unit circle in the left half-plane, one of each conjugate
            // pair. Example: n = 2, i = 0 gives phi = 3 pi / 4, the pole (-0.707, 0.707). All
            // zeros lie at infinity.
            const double phi = pi / 2.0 + (2 * i + 1) * pi / (2.0 * n);
            const Complex p (std::cos (phi), std::sin (phi));
            storeEntry (analog, analog.count / 2, p, std::conj (p), infinity(), infinity());
            analog.count += 2;
        }
        // Odd orders add the real pole -1.
        if ((n & 1) != 0)
        {
            storeEntry (analog, analog.count / 2, Complex (-1.0, 0.0), Complex(), infinity(), Complex());
            analog.count += 1;
        }
        return;
    }

    // Reuse only when both order and gain are unchanged, compared exactly.
    if (analog.count == n && analog.gainDb == gainDb)
        return;

    analog.gainDb = gainDb;
    analog.count = 0;
    // The gain's 2n-th root, 10^(gainDb / (40 n)), in one call.
    const double g = std::exp (gainDb * (ln10 / (40.0 * n)));
    // The pole directions depend on the order alone: kept while it stays.
    if (analog.directionsOrder != n)
    {
        // Bounded by capacity as well as by n / 2. Example: n = 2, i = 0 gives theta = pi / 4,
        // direction (0.707, 0.707), which -dir / g sends into the left half-plane.
        for (int i = 0; i < n / 2 && i < analog.capacity; ++i)
        {
            const double theta = pi * (0.5 - (2 * i + 1) / (2.0 * n));
            analog.directions[i] = Complex (std::cos (theta), std::sin (theta));
        }
        analog.directionsOrder = n;
    }
    // Poles -dir / g and zeros -g dir, written part by part.
    const double poleScale = -(1.0 / g), zeroScale = -g;
    // Poles sit at radius 1 / g and zeros at radius g, so the DC gain is g^(2n) = 10^(gainDb / 20)
    // and the gain at infinity is 1. Example: gainDb = 12, n = 2 give g = 1.4125 and g^4 = 3.98.
    for (int i = 0; i < n / 2; ++i)
    {
        const double re = analog.directions[i].real(), im = analog.directions[i].imag();
        const Complex p (poleScale * re, poleScale * im), z (zeroScale * re, zeroScale * im);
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
    // Bilinear map with prewarping: c goes to (1 + kc) / (1 - kc), k = tan (pi fc). Example: fc =
    // 0.25 gives k = 1 and sends the odd pole -1 to 0. Zeros at infinity land at -1, Nyquist.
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
    // The low-pass map with k = cot (pi fc), negated: zeros at infinity land at +1 (DC), and the
    // reference frequency moves from w to pi - w.
    const double k = 1.0 / std::tan (pi * fc);
    placeMapped (digital, analog, [k] (Complex c) noexcept -> Complex
    {
        if (isInfinity (c))
            return { 1.0, 0.0 };
        return -cdiv (1.0 + k * c, 1.0 - k * c);
    });
}

namespace
{
    // Constants of the band transform for one pair of band edges.
    struct BandMap
    {
        double k1, k2, b1, b2, ab2;
    };

    BandMap bandMapFor (double wl, double wu) noexcept
    {
        // a is the cosine of the band centre over the cosine of the half-width, b the cotangent of
        // the half-width. Example: wl = 0.4712, wu = 0.7854 give a = 0.819, b = 6.314. The
        // returned constants are what mapBandRoot needs, so each root costs no trigonometry.
        const double a = std::cos ((wu + wl) * 0.5) / std::cos ((wu - wl) * 0.5);
        const double b = 1.0 / std::tan ((wu - wl) * 0.5);
        const double a2 = a * a, b2 = b * b, ab = a * b, ab2 = 2.0 * ab;
        const double k = b2 * (a2 - 1.0);
        return { 4.0 * (k + 1.0), 8.0 * (k - 1.0), 2.0 * (b - 1.0), 2.0 * (b + 1.0), ab2 };
    }

    // One analog root onto its two digital roots. Every operation is spelled
    // out in a fixed order, so the four-lane version below gives the very same
    // bits.
    void mapBandRoot (const BandMap& m, Complex c, Complex& u, Complex& v) noexcept
    {
        // An analog root at infinity becomes the band-pass zeros at -1 and +1, Nyquist and DC.
        if (isInfinity (c))
        {
            u = { -1.0, 0.0 };
            v = { 1.0, 0.0 };
            return;
        }
        // cp is the bilinear image of c with unit prewarp; u and v differ only in the sign given
        // to w.
        const Complex cp = cdiv (1.0 + c, 1.0 - c);
        const Complex w = csqrt ((m.k1 * cp + m.k2) * cp + m.k1);
        const Complex d = m.b1 * cp + m.b2;
        const Complex n = m.ab2 * (cp + 1.0);
        // The reciprocal of d is taken once and multiplied in, as the four-lane version does.
        const Complex dinv = cdiv (Complex (1.0, 0.0), d);
        u = (n - w) * dinv;
        v = (n + w) * dinv;
    }

   #if SV_BAND_MAP_AVX
    // mapBandRoot for four roots at once, real and imaginary parts in
    // separate registers. Same operations in the same order (and no fused
    // multiply-add), so the results are bit-identical to the one-root version.
   #define SV_AVX __attribute__ ((target ("avx")))
    struct Lanes
    {
        __m256d re, im;
    };

    // Complex product per lane: (ac - bd, ad + bc).
    SV_AVX inline Lanes laneMul (Lanes a, Lanes b) noexcept
    {
        return { _mm256_sub_pd (_mm256_mul_pd (a.re, b.re), _mm256_mul_pd (a.im, b.im)),
                 _mm256_add_pd (_mm256_mul_pd (a.re, b.im), _mm256_mul_pd (a.im, b.re)) };
    }

    // Lane-wise cdiv: one reciprocal of |b|^2, then two products.
    SV_AVX inline Lanes laneDiv (Lanes a, Lanes b) noexcept
    {
        const __m256d inv = _mm256_div_pd (_mm256_set1_pd (1.0),
                                           _mm256_add_pd (_mm256_mul_pd (b.re, b.re), _mm256_mul_pd (b.im, b.im)));
        return { _mm256_mul_pd (_mm256_add_pd (_mm256_mul_pd (a.re, b.re), _mm256_mul_pd (a.im, b.im)), inv),
                 _mm256_mul_pd (_mm256_sub_pd (_mm256_mul_pd (a.im, b.re), _mm256_mul_pd (a.re, b.im)), inv) };
    }

    // Lane-wise csqrt without branches: both branches are computed and each lane picks one by
    // mask.
    SV_AVX inline Lanes laneSqrt (Lanes z) noexcept
    {
        const __m256d sign = _mm256_set1_pd (-0.0), zero = _mm256_setzero_pd();
        const __m256d x = z.re, y = z.im;
        const __m256d r = _mm256_sqrt_pd (_mm256_add_pd (_mm256_mul_pd (x, x), _mm256_mul_pd (y, y)));
        // Clearing the sign bit gives |x|.
        const __m256d absX = _mm256_andnot_pd (sign, x);
        const __m256d t = _mm256_sqrt_pd (_mm256_mul_pd (_mm256_add_pd (absX, r), _mm256_set1_pd (0.5)));
        const __m256d twoT = _mm256_mul_pd (_mm256_set1_pd (2.0), t);
        // x >= 0: (t, y / 2t); otherwise (|y| / 2t, t with the sign of y).
        const __m256d positive = _mm256_cmp_pd (x, zero, _CMP_GE_OQ);
        // |y| / 2t is |y / 2t| to the bit (t >= 0): one division serves both.
        const __m256d imP = _mm256_div_pd (y, twoT);
        const __m256d reN = _mm256_andnot_pd (sign, imP);
        // The sign bit of y on the magnitude of t: copysign (t, y).
        const __m256d imN = _mm256_or_pd (_mm256_and_pd (sign, y), _mm256_andnot_pd (sign, t));
        // Blend by mask: lanes with x >= 0 take the first branch; a NaN x compares false and takes
        // the second, as the scalar test does.
        __m256d re = _mm256_or_pd (_mm256_and_pd (positive, t), _mm256_andnot_pd (positive, reN));
        __m256d im = _mm256_or_pd (_mm256_and_pd (positive, imP), _mm256_andnot_pd (positive, imN));
        // The root of 0 is (0, y).
        const __m256d origin = _mm256_and_pd (_mm256_cmp_pd (x, zero, _CMP_EQ_OQ), _mm256_cmp_pd (y, zero, _CMP_EQ_OQ));
        // At the origin the real part is cleared and y passed through, as in csqrt.
        re = _mm256_andnot_pd (origin, re);
        im = _mm256_or_pd (_mm256_and_pd (origin, y), _mm256_andnot_pd (origin, im));
        return { re, im };
    }

    // K groups of four roots (4K consecutive roots), stage by stage across
    // the groups so that their divisions and square roots overlap.
    template <int K>
    SV_AVX inline void mapBandRootGroups (const BandMap& m, const double* cre, const double* cim,
                                          double* ure, double* uim, double* vre, double* vim) noexcept
    {
        // The map's constants, broadcast to all four lanes.
        const __m256d one = _mm256_set1_pd (1.0), zero = _mm256_setzero_pd();
        const __m256d k1 = _mm256_set1_pd (m.k1), k2 = _mm256_set1_pd (m.k2);
        const __m256d b1 = _mm256_set1_pd (m.b1), b2 = _mm256_set1_pd (m.b2), ab2 = _mm256_set1_pd (m.ab2);
        Lanes cp[K], w[K], dinv[K];
        #pragma GCC unroll 4
        for (int k = 0; k < K; ++k)
        {
            const Lanes in { _mm256_loadu_pd (cre + 4 * k), _mm256_loadu_pd (cim + 4 * k) };
            // cp = (1 + c) / (1 - c); the divisor's imaginary part is 0 - im.
            cp[k] = laneDiv ({ _mm256_add_pd (one, in.re), in.im }, { _mm256_sub_pd (one, in.re), _mm256_sub_pd (zero, in.im) });
        }
        #pragma GCC unroll 4
        for (int k = 0; k < K; ++k)
        {
            // b2 is real, so it adds only to the real part of d.
            const Lanes d { _mm256_add_pd (_mm256_mul_pd (b1, cp[k].re), b2), _mm256_mul_pd (b1, cp[k].im) };
            dinv[k] = laneDiv ({ one, zero }, d);
            const Lanes q = laneMul ({ _mm256_add_pd (_mm256_mul_pd (k1, cp[k].re), k2), _mm256_mul_pd (k1, cp[k].im) }, cp[k]);
            // w = sqrt ((k1 cp + k2) cp + k1), the scalar expression taken step by step.
            w[k] = laneSqrt ({ _mm256_add_pd (q.re, k1), q.im });
        }
        #pragma GCC unroll 4
        for (int k = 0; k < K; ++k)
        {
            // n = ab2 (cp + 1); u and v are (n - w) and (n + w) times dinv.
            const Lanes n { _mm256_mul_pd (ab2, _mm256_add_pd (cp[k].re, one)), _mm256_mul_pd (ab2, cp[k].im) };
            const Lanes lu = laneMul ({ _mm256_sub_pd (n.re, w[k].re), _mm256_sub_pd (n.im, w[k].im) }, dinv[k]);
            const Lanes lv = laneMul ({ _mm256_add_pd (n.re, w[k].re), _mm256_add_pd (n.im, w[k].im) }, dinv[k]);
            _mm256_storeu_pd (ure + 4 * k, lu.re);
            _mm256_storeu_pd (uim + 4 * k, lu.im);
            _mm256_storeu_pd (vre + 4 * k, lv.re);
            _mm256_storeu_pd (vim + 4 * k, lv.im);
        }
    }

    // The first `count` roots, a multiple of four, all finite.
    SV_AVX void mapBandRootsWide (const BandMap& m, const double* cre, const double* cim, double* ure, double* uim,
                                  double* vre, double* vim, int count) noexcept
    {
        // A RootBatch holds 16 roots, so the first loop runs at most once; leftover groups of four
        // go one at a time. All reads and writes are unaligned.
        int i = 0;
        for (; i + 16 <= count; i += 16)
            mapBandRootGroups<4> (m, cre + i, cim + i, ure + i, uim + i, vre + i, vim + i);
        for (; i < count; i += 4)
            mapBandRootGroups<1> (m, cre + i, cim + i, ure + i, uim + i, vre + i, vim + i);
    }
   #undef SV_AVX

    // Chosen once, at start.
    const bool mapsFourRootsAtOnce = isSupported (SimdLevel::avx);
   #endif

    // Up to 16 analog roots at a time, split into real and imaginary parts.
    struct RootBatch
    {
        // Eight entries per batch, each contributing a pole and a zero.
        static constexpr int size = 16;
        alignas (16) double re[size], im[size], ure[size], uim[size], vre[size], vim[size];
        int count = 0;

        Complex u (int i) const noexcept { return { ure[i], uim[i] }; }
        Complex v (int i) const noexcept { return { vre[i], vim[i] }; }
    };

    // Maps every root of the batch, four at a time where the processor allows.
    void mapBandRoots (const BandMap& m, RootBatch& r) noexcept
    {
        int i = 0;
       #if SV_BAND_MAP_AVX
        if (mapsFourRootsAtOnce)
        {
            // The roots before the first one at infinity, in whole groups of four.
            constexpr double inf = std::numeric_limits<double>::infinity();
            int finite = 0;
            // The wide path has no case for infinity, so it gets only the finite prefix. For a
            // plain band-pass prototype the zero at index 1 is already at infinity, so finite is 1
            // and every root takes the one-root path; all-finite batches, such as a band shelf's,
            // go wide.
            while (finite < r.count && ! (r.re[finite] == inf && r.im[finite] == 0.0))
                ++finite;
            // Rounded down to whole groups: finite = 7 gives i = 4, and roots 4 onward go through
            // mapBandRoot.
            i = finite & ~3;
            mapBandRootsWide (m, r.re, r.im, r.ure, r.uim, r.vre, r.vim, i);
        }
       #endif
        for (; i < r.count; ++i)
        {
            Complex u, v;
            mapBandRoot (m, { r.re[i], r.im[i] }, u, v);
            r.ure[i] = u.real();
            r.uim[i] = u.imag();
            r.vre[i] = v.real();
            r.vim[i] = v.imag();
        }
    }
}

void bandPassTransform (double fc, double fw, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept
{
    const auto edges = bandEdges (fc, fw);
    const double wl = edges.lower, wu = edges.upper;
    // The constants depend on the band edges alone: kept while they stay.
    auto& cache = digital.bandCache;
    // Edges are compared exactly; any change rebuilds the constants.
    if (! cache.valid || cache.lower != wl || cache.upper != wu)
    {
        const auto m = bandMapFor (wl, wu);
        cache = { true, wl, wu, m.k1, m.k2, m.b1, m.b2, m.ab2 };
    }
    const BandMap m { cache.k1, cache.k2, cache.b1, cache.b2, cache.ab2 };

    // Every analog pole and zero goes through the map in one batch: pole and
    // zero of entry i at 2i and 2i + 1.
    const int pairs = analog.count / 2;
    const int entries = pairs + (analog.count & 1);
    RootBatch batch;
    // Example: order 3 gives analog count 3, one pair plus one real entry, a batch of four roots,
    // and six digital poles in three entries.
    for (int first = 0; first < entries; first += RootBatch::size / 2)
    {
        const int last = std::min (entries, first + RootBatch::size / 2);
        batch.count = 2 * (last - first);
        for (int i = first; i < last; ++i)
        {
            const int j = 2 * (i - first);
            const auto& e = analog.pairs[i];
            batch.re[j] = e.pole1.real();
            batch.im[j] = e.pole1.imag();
            batch.re[j + 1] = e.zero1.real();
            batch.im[j + 1] = e.zero1.imag();
        }
        mapBandRoots (m, batch);
        for (int i = first; i < last; ++i)
        {
            const int j = 2 * (i - first);
            const Complex pu = batch.u (j), pv = batch.v (j), zu = batch.u (j + 1), zv = batch.v (j + 1);
            // Entries before pairs are conjugate pairs and give two digital entries each; the
            // last, real one gives one entry of u and v.
            if (i < pairs)
            {
                storeEntry (digital, digital.count / 2, pu, std::conj (pu), zu, std::conj (zu));
                digital.count += 2;
                storeEntry (digital, digital.count / 2, pv, std::conj (pv), zv, std::conj (zv));
                digital.count += 2;
            }
            else
            {
                storeEntry (digital, digital.count / 2, pu, pv, zu, zv);
                digital.count += 2;
            }
        }
    }

    // A band shelf sets its own reference point afterwards.
    if (analog.filterType != FilterType::BandShelf)
    {
        const double wn = analog.normalW;
        // The reference follows the band centre under the bilinear warp. Example: wn = 0, wl =
        // 0.4712, wu = 0.7854 give sqrt (0.4142 x 0.2401) = 0.3154 and normalW = 0.611, just below
        // 2 pi fc = 0.628.
        digital.normalW = 2.0 * std::atan (std::sqrt (std::tan ((wu + wn) * 0.5) * std::tan ((wl + wn) * 0.5)));
    }
    digital.normalGain = analog.normalGain;
}

void bandStopTransform (double fc, double fw, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept
{
    const auto edges = bandEdges (fc, fw);
    const double wl = edges.lower, wu = edges.upper;
    // Same edges as the band pass, but these constants are computed on every call, with no cache.
    const double a = std::cos ((wu + wl) * 0.5) / std::cos ((wu - wl) * 0.5);
    const double b = std::tan ((wu - wl) * 0.5);
    const double a2 = a * a, b2 = b * b;

    auto map = [&] (Complex c, Complex& u, Complex& v) noexcept
    {
        // Here infinity maps to cp = -1 rather than to fixed outputs.
        const Complex cp = isInfinity (c) ? Complex (-1.0, 0.0) : cdiv (1.0 + c, 1.0 - c);
        const Complex w = csqrt ((4.0 * (a2 + b2 - 1.0) * cp + 8.0 * (b2 - a2 + 1.0)) * cp + 4.0 * (a2 + b2 - 1.0));
        const Complex d = (b + 1.0) + (b - 1.0) * cp;
        u = cdiv (a - a * cp + w * 0.5, d);
        v = cdiv (a - a * cp - w * 0.5, d);
    };

    // With matchZeros, an analog zero whose two images coincide yields a conjugate pair instead of
    // a double root.
    placeBandMapped (digital, analog, map, true);

    // The reference is at Nyquist for a notch below a quarter of the sample rate, otherwise at DC:
    // the end farther from the notch.
    digital.normalW = fc < 0.25 ? pi : 0.0;
    digital.normalGain = analog.normalGain;
}

//==============================================================================
Complex cascadeResponse (const BiquadSection* sections, int numSections, double f) noexcept
{
    // f is in cycles per sample, so w is in radians per sample.
    const double w = 2.0 * pi * f;
    // Most designs are normalised at DC or Nyquist.
    if (w == 0.0 || w == pi)
    {
        // There z^-1 and z^-2 are real (+-1, 1): so is every factor, and the
        // products run in real arithmetic.
        const double sign = w == 0.0 ? 1.0 : -1.0;
        double num = 1.0, den = 1.0;
        for (int i = 0; i < numSections; ++i)
        {
            const auto& s = sections[i];
            num *= s.b0 + s.b1 * sign + s.b2;
            den *= 1.0 + s.a1 * sign + s.a2;
        }
        // num / den, written the way cdiv evaluates a real quotient.
        return { (num * den) * (1.0 / (den * den)), 0.0 };
    }
    // z^-1 and z^-2 on the unit circle at angle -w.
    const Complex z1 (std::cos (-w), std::sin (-w)), z2 (std::cos (-2.0 * w), std::sin (-2.0 * w));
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
    // One section per two poles, rounded up: five poles give three sections, the last one-pole;
    // capped by both capacities.
    int numSections = (digital.count + 1) / 2;
    numSections = std::min ({ numSections, capacity, digital.capacity });
    if (numSections <= 0)
        return 0;

    for (int k = 0; k < numSections; ++k)
    {
        const auto& e = digital.pairs[k];
        // Zero pole2 and zero2 mark the one-pole entries that odd orders leave.
        if (isZero (e.pole2) && isZero (e.zero2))
            sections[k].setOnePole (e.pole1, e.zero1);
        else
            sections[k].setTwoPoles (e.pole1, e.zero1, e.pole2, e.zero2);
    }

    // The cascade's magnitude at the reference frequency sets the scale: |h| = 0.5 with normalGain
    // 1 gives s = 2, applied to the first section alone.
    const auto h = cascadeResponse (sections, numSections, digital.normalW / (2.0 * pi));
    const double s = digital.normalGain / std::hypot (h.real(), h.imag());
    sections[0].applyScale (s);
    return numSections;
}

int designCascade (int type, int order, double sampleRate, double frequency, double width, double gainDb,
                   AnalogLayout& analog, PoleZeroLayout& digital, BiquadSection* sections, int capacity) noexcept
{
    // Returns before touching the layouts.
    if (sampleRate <= 0.0 || order < 1)
        return 0;

    // The prototype's kind comes from analog.filterType, so the analog layout has to be built for
    // this same type; its caches may skip the work.
    designAnalogPrototype (analog, order, gainDb);
    // The transforms append at digital.count, so it restarts at zero; bandCache is kept.
    digital.count = 0;
    const double fc = frequency / sampleRate;
    // width is relative to frequency: 1000 Hz, width 0.5 at 48000 Hz give fc = 0.0208, fw =
    // 0.0104.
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
            // A band shelf is pinned to unit gain away from the band, at Nyquist or DC by the same
            // rule as the band stop.
            digital.normalW = fc < 0.25 ? pi : 0.0;
            digital.normalGain = 1.0;
            break;
        // Unknown types return 0 sections after the prototype has already been designed.
        default: return 0;
    }

    return setCascadeLayout (sections, capacity, digital);
}

double ringSamples (const PoleZeroLayout& digital, double decayDb) noexcept
{
    double largest = 0.0;
    // Pole i is pole1 of entry i / 2 when i is even and pole2 when odd; a one-pole entry's zero
    // pole2 cannot raise the maximum.
    for (int i = 0; i < digital.count && i / 2 < digital.capacity; ++i)
    {
        const auto& e = digital.pairs[i / 2];
        largest = std::max (largest, std::abs ((i & 1) == 0 ? e.pole1 : e.pole2));
    }
    if (largest <= 0.0)
        return 0.0;
    // Written as a negated test so that a NaN radius also gives infinity.
    if (! (largest < 1.0))
        return std::numeric_limits<double>::infinity();
    // Example: largest = 0.99, decayDb = 60 give 6.908 / 0.01005 = 687 samples.
    return decayDb / 20.0 * ln10 / -std::log (largest);
}

double ringSamples (int type, int order, double sampleRate, double frequency, double width, double gainDb,
                    double decayDb)
{
    if (! FilterType::isValid (type) || order < 1)
        return 0.0;
    // Each layout holds order entries, room for the 2 order poles a band type makes.
    AnalogLayout analog (order, type);
    PoleZeroLayout digital (order);
    // Sized by sectionsFor, which matches the section count setCascadeLayout derives from the
    // digital pole count.
    const int capacity = sectionsFor (type, order);
    std::unique_ptr<BiquadSection[]> sections (new BiquadSection[(size_t) capacity]);
    // No sections, from a bad sample rate or type, means no ring.
    if (designCascade (type, order, sampleRate, frequency, width, gainDb, analog, digital, sections.get(), capacity) == 0)
        return 0.0;
    return ringSamples (digital, decayDb);
}
}
