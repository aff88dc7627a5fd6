#include "dsp/ButterworthKernels.h"
#include <algorithm>
#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif
// x86-64 builds carry a second kernel for processors with AVX2 and FMA.
#if defined (__x86_64__) && (defined (__GNUC__) || defined (__clang__))
 #define SV_BUTTER_WIDE_KERNEL 1
 #include <immintrin.h>
#else
 #define SV_BUTTER_WIDE_KERNEL 0
#endif

namespace Filter::Butter
{
#if defined (__SSE2__) || defined (_M_X64)
namespace
{
    using Coefficients = CascadeCoefficients;

    // One section's coefficients, each in both lanes.
    struct PairCoefficients
    {
        __m128d b0, b1, b2, a1, a2;
    };

    // y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, left to right, for two
    // channels at once: exactly the arithmetic of the single-channel loop.
    inline __m128d sectionOutput (const PairCoefficients& q, __m128d x, __m128d x1, __m128d x2,
                                  __m128d y1, __m128d y2) noexcept
    {
        __m128d y = _mm_mul_pd (q.b0, x);
        y = _mm_add_pd (y, _mm_mul_pd (q.b1, x1));
        y = _mm_add_pd (y, _mm_mul_pd (q.b2, x2));
        y = _mm_sub_pd (y, _mm_mul_pd (q.a1, y1));
        return _mm_sub_pd (y, _mm_mul_pd (q.a2, y2));
    }

    inline __m128d lanes (double channel0, double channel1) noexcept { return _mm_set_pd (channel1, channel0); }
    inline double lane0 (__m128d v) noexcept { return _mm_cvtsd_f64 (v); }
    inline double lane1 (__m128d v) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    // G consecutive sections of a channel pair, run as a wavefront: in one
    // step section j works on sample t - j, so the G recursions are
    // independent of each other within a step and the processor can overlap
    // them. Section j's input is section j - 1's latest output and its
    // previous input is section j - 1's output before that, so only the first
    // section keeps its inputs; each sample still sees exactly the arithmetic
    // of the plain cascade.
    template <typename Wave>
    void runWave (const Coefficients& c, int k, SectionState* s0, SectionState* s1, __m128d* signal, size_t n) noexcept;

    template <int G>
    struct SectionWave
    {
        static void runOn (const Coefficients& c, int k, SectionState* s0, SectionState* s1, __m128d* signal,
                           size_t n) noexcept
        {
            runWave<SectionWave> (c, k, s0, s1, signal, n);
        }

        PairCoefficients q[G];
        __m128d x1, x2;       // first section: the last two inputs
        __m128d older[G];     // later sections: the input two samples back
        __m128d y1[G], y2[G];

        static PairCoefficients broadcast (const BiquadSection& c) noexcept
        {
            return { _mm_set1_pd (c.b0), _mm_set1_pd (c.b1), _mm_set1_pd (c.b2), _mm_set1_pd (c.a1), _mm_set1_pd (c.a2) };
        }

        SectionWave (const BiquadSection* sections, SectionState* s0, SectionState* s1) noexcept
        {
            for (int j = 0; j < G; ++j)
            {
                q[j] = broadcast (sections[j]);
                older[j] = lanes (s0[j].x2, s1[j].x2);
                y1[j] = lanes (s0[j].y1, s1[j].y1);
                y2[j] = lanes (s0[j].y2, s1[j].y2);
            }
            x1 = lanes (s0[0].x1, s1[0].x1);
            x2 = older[0];
        }

        void store (SectionState* s0, SectionState* s1) const noexcept
        {
            for (int j = 0; j < G; ++j)
            {
                const __m128d in1 = j == 0 ? x1 : y1[j - 1];
                const __m128d in2 = j == 0 ? x2 : older[j];
                s0[j] = { lane0 (in2), lane0 (y2[j]), lane0 (in1), lane0 (y1[j]) };
                s1[j] = { lane1 (in2), lane1 (y2[j]), lane1 (in1), lane1 (y1[j]) };
            }
        }

        template <int J>
        inline void section (__m128d input) noexcept
        {
            if constexpr (J == 0)
            {
                const __m128d y = sectionOutput (q[0], input, x1, x2, y1[0], y2[0]);
                x2 = x1;
                x1 = input;
                y2[0] = y1[0];
                y1[0] = y;
            }
            else
            {
                const __m128d x = y1[J - 1];
                const __m128d previous = y2[J - 1];
                const __m128d y = sectionOutput (q[J], x, previous, older[J], y1[J], y2[J]);
                older[J] = previous;
                y2[J] = y1[J];
                y1[J] = y;
            }
        }

        // Later sections first: each reads its predecessor's outputs before
        // the predecessor moves on.
        // While ramping, section J takes the coefficients of the step that
        // sample m belongs to before it works on that sample.
        template <bool Ramp, int J>
        inline void nextCoefficients (const Coefficients& c, size_t m) noexcept
        {
            if constexpr (Ramp)
                if (m % (size_t) rampInterval == 0)
                    q[J] = broadcast (c.sets[m / (size_t) rampInterval * c.stride + (size_t) J]);
        }

        // One step: section J works on sample t - J.
        template <bool Ramp, int J>
        inline void fullStep (__m128d input, const Coefficients& c, size_t t) noexcept
        {
            nextCoefficients<Ramp, J> (c, t - (size_t) J);
            section<J> (input);
            if constexpr (J > 0)
                fullStep<Ramp, J - 1> (input, c, t);
        }

        // A step at the ends of the wave, where only sections first..last run.
        template <bool Ramp, int J>
        inline void partialStep (__m128d input, const Coefficients& c, size_t t, int first, int last) noexcept
        {
            if (J >= first && J <= last)
            {
                nextCoefficients<Ramp, J> (c, t - (size_t) J);
                section<J> (input);
            }
            if constexpr (J > 0)
                partialStep<Ramp, J - 1> (input, c, t, first, last);
        }

        // Runs `n` samples of `signal` through the sections, in place.
        template <bool Ramp>
        void run (__m128d* signal, size_t n, const Coefficients& c) noexcept
        {
            const size_t steps = n + (size_t) G - 1;
            const size_t fullFrom = (size_t) G - 1, fullTo = n;  // steps in which every section runs
            size_t t = 0;
            for (; t < steps && (t < fullFrom || t >= fullTo); ++t)
                edgeStep<Ramp> (signal, n, c, t);
            for (; t < fullTo; ++t)
            {
                fullStep<Ramp, G - 1> (signal[t], c, t);
                signal[t - (G - 1)] = y1[G - 1];
            }
            for (; t < steps; ++t)
                edgeStep<Ramp> (signal, n, c, t);
        }

        template <bool Ramp>
        void edgeStep (__m128d* signal, size_t n, const Coefficients& c, size_t t) noexcept
        {
            const int first = t >= n ? (int) (t - n + 1) : 0;
            const int last = (int) std::min (t, (size_t) G - 1);
            partialStep<Ramp, G - 1> (t < n ? signal[t] : _mm_setzero_pd(), c, t, first, last);
            if (last == G - 1)
                signal[t - (G - 1)] = y1[G - 1];
        }
    };

    // Runs sections k, k + 1, ... of a chunk as one wave of the given kind.
    template <typename Wave>
    void runWave (const Coefficients& c, int k, SectionState* s0, SectionState* s1, __m128d* signal, size_t n) noexcept
    {
        Wave wave (c.sections + k, s0 + k, s1 + k);
        if (c.sets != nullptr)
            wave.template run<true> (signal, n, c.from (k));
        else
            wave.template run<false> (signal, n, c);
        wave.store (s0 + k, s1 + k);
    }

    using WaveRunner = void (*) (const Coefficients&, int, SectionState*, SectionState*, __m128d*, size_t) noexcept;

    // The waves of one kernel: waves[g - 1] runs g sections.
    template <template <int> class Wave, int... Lengths>
    struct WaveSet
    {
        static constexpr int longest = sizeof... (Lengths);
        static constexpr WaveRunner waves[] = { &Wave<Lengths>::runOn... };
    };

    // Takes a chunk through every section, wave by wave: waves as long as the
    // kernel's registers allow, never leaving a lone section behind when that
    // can be avoided.
    template <typename Set>
    void runWaves (const Coefficients& c, SectionState* s0, SectionState* s1, __m128d* signal, size_t n) noexcept
    {
        for (int k = 0; k < c.numSections;)
        {
            const int remaining = c.numSections - k;
            const int g = remaining == Set::longest + 1 ? (Set::longest + 1) / 2 : std::min (remaining, Set::longest);
            Set::waves[g - 1] (c, k, s0, s1, signal, n);
            k += g;
        }
    }

    // A channel pair in chunks, one register per sample (channel 0 in the low
    // lane); each chunk goes through every section in place, in the waves of
    // the set. A lone channel runs in both lanes against its own memory: both
    // compute the very same values.
    template <typename Set>
    void runPair (const Coefficients& coefficients, SectionState* s0, SectionState* s1,
                  const float* in0, const float* in1, float* out0, float* out1, size_t count) noexcept
    {
        constexpr size_t chunk = 256;
        alignas (16) __m128d signal[chunk];

        for (size_t done = 0; done < count; done += chunk)
        {
            const size_t n = std::min (chunk, count - done);
            for (size_t i = 0; i < n; ++i)
                signal[i] = lanes ((double) in0[done + i], (double) in1[done + i]);

            runWaves<Set> (coefficients.advancedBy (done), s0, s1, signal, n);

            for (size_t i = 0; i < n; ++i)
            {
                out0[done + i] = (float) lane0 (signal[i]);
                out1[done + i] = (float) lane1 (signal[i]);
            }
        }
    }

    // Three sections at a time: four recursions need more registers than SSE2 has.
    using BaselineWaves = WaveSet<SectionWave, 1, 2, 3>;

    const CascadeKernel baselineCascadeKernel { &runPair<BaselineWaves>, SimdLevel::plain };
}
#else
namespace
{
    // Without SSE2: one channel at a time, sample by sample through every
    // section, in plain double arithmetic.
    void runCascadeChannel (const CascadeCoefficients& coefficients, SectionState* st, const float* in, float* out,
                            size_t count) noexcept
    {
        const int ns = coefficients.numSections;
        for (size_t i = 0; i < count; ++i)
        {
            const BiquadSection* sec = coefficients.at (i);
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

    void runCascadeChannels (const CascadeCoefficients& coefficients, SectionState* s0, SectionState* s1,
                             const float* in0, const float* in1, float* out0, float* out1, size_t count) noexcept
    {
        runCascadeChannel (coefficients, s0, in0, out0, count);
        if (s1 != s0)
            runCascadeChannel (coefficients, s1, in1, out1, count);
    }

    const CascadeKernel baselineCascadeKernel { &runCascadeChannels, SimdLevel::plain };
}
#endif

#if SV_BUTTER_WIDE_KERNEL
// The wide kernel: AVX2 and FMA, compiled for those instructions alone and
// chosen at run time. Its arithmetic differs from the baseline kernel's by
// rounding (fused multiply-adds, another order of the terms).
#define SV_WIDE __attribute__ ((target ("avx2,fma")))
namespace
{
    // Coefficients of two consecutive sections: the first in the low half
    // (both channels), the second in the high half.
    struct WideCoefficients
    {
        __m256d b0, b1, b2, a1, a2;
    };

    // y = b2 x2 + b1 x1 - a2 y2 - a1 y1 + b0 x, each step rounded once: the
    // terms of the older samples first, so a step waits on two multiply-adds
    // for the newest output and on one for the newest input.
    SV_WIDE inline __m256d wideSection (const WideCoefficients& q, __m256d x, __m256d x1, __m256d x2,
                                        __m256d y1, __m256d y2) noexcept
    {
        __m256d acc = _mm256_mul_pd (q.b2, x2);
        acc = _mm256_fmadd_pd (q.b1, x1, acc);
        acc = _mm256_fnmadd_pd (q.a2, y2, acc);
        acc = _mm256_fnmadd_pd (q.a1, y1, acc);
        return _mm256_fmadd_pd (q.b0, x, acc);
    }

    // L consecutive sections of a channel pair, two to a register, run as a
    // wavefront: in one step section j works on sample t - j, so every section
    // takes as input what its predecessor produced in the step before.
    template <int L>
    struct WideWave
    {
        // Everything it calls is compiled into it (for these instructions),
        // so that the wave lives in registers.
        __attribute__ ((target ("avx2,fma"), flatten)) static void runOn (const Coefficients& c, int k, SectionState* s0,
                                                                          SectionState* s1, __m128d* signal, size_t n) noexcept
        {
            runWave<WideWave> (c, k, s0, s1, signal, n);
        }

        static constexpr int R = (L + 1) / 2;
        WideCoefficients q[R];
        __m256d x1[R], x2[R], y1[R], y2[R];

        SV_WIDE static __m256d gather (const SectionState* s0, const SectionState* s1, int j, double SectionState::* v) noexcept
        {
            if (j + 1 < L)
                return _mm256_set_pd (s1[j + 1].*v, s0[j + 1].*v, s1[j].*v, s0[j].*v);
            return _mm256_set_pd (0.0, 0.0, s1[j].*v, s0[j].*v);
        }

        SV_WIDE void setCoefficients (int r, const BiquadSection* sections) noexcept
        {
            const auto& lo = sections[2 * r];
            const auto& hi = 2 * r + 1 < L ? sections[2 * r + 1] : lo;
            q[r] = { _mm256_set_pd (hi.b0, hi.b0, lo.b0, lo.b0), _mm256_set_pd (hi.b1, hi.b1, lo.b1, lo.b1),
                     _mm256_set_pd (hi.b2, hi.b2, lo.b2, lo.b2), _mm256_set_pd (hi.a1, hi.a1, lo.a1, lo.a1),
                     _mm256_set_pd (hi.a2, hi.a2, lo.a2, lo.a2) };
        }

        template <int Mask>
        SV_WIDE void setHalf (int r, const BiquadSection& c) noexcept
        {
            auto& w = q[r];
            w.b0 = _mm256_blend_pd (w.b0, _mm256_set1_pd (c.b0), Mask);
            w.b1 = _mm256_blend_pd (w.b1, _mm256_set1_pd (c.b1), Mask);
            w.b2 = _mm256_blend_pd (w.b2, _mm256_set1_pd (c.b2), Mask);
            w.a1 = _mm256_blend_pd (w.a1, _mm256_set1_pd (c.a1), Mask);
            w.a2 = _mm256_blend_pd (w.a2, _mm256_set1_pd (c.a2), Mask);
        }

        SV_WIDE WideWave (const BiquadSection* sections, const SectionState* s0, const SectionState* s1) noexcept
        {
            #pragma GCC unroll 4
            for (int r = 0; r < R; ++r)
            {
                setCoefficients (r, sections);
                x1[r] = gather (s0, s1, 2 * r, &SectionState::x1);
                x2[r] = gather (s0, s1, 2 * r, &SectionState::x2);
                y1[r] = gather (s0, s1, 2 * r, &SectionState::y1);
                y2[r] = gather (s0, s1, 2 * r, &SectionState::y2);
            }
        }

        SV_WIDE void store (SectionState* s0, SectionState* s1) const noexcept
        {
            for (int j = 0; j < L; ++j)
            {
                alignas (32) double a[4], b[4], c[4], d[4];
                _mm256_store_pd (a, x2[j / 2]);
                _mm256_store_pd (b, y2[j / 2]);
                _mm256_store_pd (c, x1[j / 2]);
                _mm256_store_pd (d, y1[j / 2]);
                const int h = 2 * (j & 1);
                s0[j] = { a[h], b[h], c[h], d[h] };
                s1[j] = { a[h + 1], b[h + 1], c[h + 1], d[h + 1] };
            }
        }

        // While ramping, a section takes the coefficients of the step that
        // its sample belongs to before working on it.
        SV_WIDE void nextCoefficients (int r, const Coefficients& c, size_t t, size_t n) noexcept
        {
            constexpr size_t interval = (size_t) rampInterval;
            const size_t lo = (size_t) (2 * r), hi = lo + 1;
            if (t >= lo && t - lo < n && (t - lo) % interval == 0)
                setHalf<0x3> (r, c.sets[(t - lo) / interval * c.stride + lo]);
            if ((int) hi < L && t >= hi && t - hi < n && (t - hi) % interval == 0)
                setHalf<0xc> (r, c.sets[(t - hi) / interval * c.stride + hi]);
        }

        // One step: section j works on sample t - j. At the ends of the wave
        // (Edge) sections without a sample keep their memory.
        template <bool Ramp, bool Edge>
        SV_WIDE inline void step (__m128d input, const Coefficients& c, size_t t, size_t n) noexcept
        {
            #pragma GCC unroll 4
            for (int r = R - 1; r >= 0; --r)
            {
                if constexpr (Ramp)
                    nextCoefficients (r, c, t, n);
                const __m256d x = r == 0 ? _mm256_insertf128_pd (_mm256_castpd128_pd256 (input), _mm256_castpd256_pd128 (y1[0]), 1)
                                         : _mm256_permute2f128_pd (y1[r > 0 ? r - 1 : 0], y1[r], 0x21);
                const __m256d y = wideSection (q[r], x, x1[r], x2[r], y1[r], y2[r]);
                if constexpr (Edge)
                {
                    const auto active = [t, n] (size_t j) noexcept { return t >= j && t - j < n ? -1LL : 0LL; };
                    const __m256d m = _mm256_castsi256_pd (_mm256_set_epi64x (active (2 * r + 1), active (2 * r + 1),
                                                                              active (2 * r), active (2 * r)));
                    x2[r] = _mm256_blendv_pd (x2[r], x1[r], m);
                    x1[r] = _mm256_blendv_pd (x1[r], x, m);
                    y2[r] = _mm256_blendv_pd (y2[r], y1[r], m);
                    y1[r] = _mm256_blendv_pd (y1[r], y, m);
                }
                else
                {
                    x2[r] = x1[r];
                    x1[r] = x;
                    y2[r] = y1[r];
                    y1[r] = y;
                }
            }
        }

        SV_WIDE __m128d lastOutput() const noexcept
        {
            return (L & 1) != 0 ? _mm256_castpd256_pd128 (y1[R - 1]) : _mm256_extractf128_pd (y1[R - 1], 1);
        }

        // Runs `n` samples of `signal` through the sections, in place.
        template <bool Ramp>
        SV_WIDE void run (__m128d* signal, size_t n, const Coefficients& c) noexcept
        {
            const size_t steps = n + (size_t) L - 1;
            size_t t = 0;
            for (; t < steps && t < (size_t) L - 1; ++t)
            {
                step<Ramp, true> (t < n ? signal[t] : _mm_setzero_pd(), c, t, n);
                if (t >= (size_t) L - 1)
                    signal[t - (size_t) (L - 1)] = lastOutput();
            }
            for (; t < n; ++t)
            {
                step<Ramp, false> (signal[t], c, t, n);
                signal[t - (size_t) (L - 1)] = lastOutput();
            }
            for (; t < steps; ++t)
            {
                step<Ramp, true> (_mm_setzero_pd(), c, t, n);
                signal[t - (size_t) (L - 1)] = lastOutput();
            }
        }
    };

    // Six sections at a time: three registers each of inputs and outputs
    // (and their previous values) fill the sixteen.
    using WideWaves = WaveSet<WideWave, 1, 2, 3, 4, 5, 6>;

    const CascadeKernel wideCascadeKernel { &runPair<WideWaves>, SimdLevel::avx2 };
}
#undef SV_WIDE
#endif

const CascadeKernel& cascadeKernelFor (SimdLevel level) noexcept
{
   #if SV_BUTTER_WIDE_KERNEL
    if (level >= SimdLevel::avx2 && isSupported (level))
        return wideCascadeKernel;
   #endif
    return baselineCascadeKernel;
}
}
