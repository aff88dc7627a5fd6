#include "dsp/fftconvolver/SpectrumKernels.h"

#include <algorithm>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
 #define SV_SPECTRUM_KERNELS_X86 1
 #include <immintrin.h>
#endif

// Every kernel keeps K outputs of one tile in registers while it walks the
// partitions once: per partition it loads the input tile once and each
// response tile once (the K products of a response tile with K successive
// input tiles reach it in successive steps, from the first-level cache), so
// memory traffic is a K-th of one pass per output. K is as large as the
// registers allow; numOutputs above it are done in chunks.
namespace fftconvolver
{
    namespace
    {
        typedef float v4sf __attribute__ ((vector_size (16), aligned (4), may_alias));

        // Calls kernel (std::integral_constant<int, K>, out, x, h, n) for numOutputs
        // outputs in chunks of at most MaxK; h moves along with the outputs.
        template <int K, typename Kernel>
        void lastChunk (Kernel& kernel, float* out, const float* x, const float* h, size_t n, size_t count) noexcept
        {
            if constexpr (K > 0)
            {
                if (count == (size_t) K)
                    kernel (std::integral_constant<int, K>(), out, x, h, n);
                else
                    lastChunk<K - 1> (kernel, out, x, h, n, count);
            }
        }

        template <int MaxK, typename Kernel>
        void inChunks (Kernel kernel, float* out, const float* x, const float* h, size_t n, size_t numOutputs) noexcept
        {
            size_t j = 0;
            for (; numOutputs - j >= (size_t) MaxK; j += MaxK)
                kernel (std::integral_constant<int, MaxK>(), out + floatsPerTile * j, x, h + floatsPerTile * j, n);
            lastChunk<MaxK - 1> (kernel, out + floatsPerTile * j, x, h + floatsPerTile * j, n, numOutputs - j);
        }

        // Plain: four-float vectors, two per half tile; no fused multiply-add.
        template <int K>
        void slidingSumsPlain (float* out, const float* x, const float* h, size_t n) noexcept
        {
            v4sf re0[K], re1[K], im0[K], im1[K];
            for (int j = 0; j < K; ++j)
            {
                const auto* o = reinterpret_cast<const v4sf*> (out + floatsPerTile * (size_t) j);
                re0[j] = o[0]; re1[j] = o[1]; im0[j] = o[2]; im1[j] = o[3];
            }
            for (size_t q = 0; q < n; ++q)
            {
                const auto* xq = reinterpret_cast<const v4sf*> (x + floatsPerTile * q);
                const v4sf xr0 = xq[0], xr1 = xq[1], xi0 = xq[2], xi1 = xq[3];
                _Pragma ("GCC unroll 8")
                for (int j = 0; j < K; ++j)
                {
                    const auto* hq = reinterpret_cast<const v4sf*> (h + floatsPerTile * (q + (size_t) j));
                    re0[j] += xr0 * hq[0] - xi0 * hq[2];
                    re1[j] += xr1 * hq[1] - xi1 * hq[3];
                    im0[j] += xr0 * hq[2] + xi0 * hq[0];
                    im1[j] += xr1 * hq[3] + xi1 * hq[1];
                }
            }
            for (int j = 0; j < K; ++j)
            {
                auto* o = reinterpret_cast<v4sf*> (out + floatsPerTile * (size_t) j);
                o[0] = re0[j]; o[1] = re1[j]; o[2] = im0[j]; o[3] = im1[j];
            }
        }


        void plainMultiplyAdd (float* out, const float* base, const float* x, size_t xStride,
                               const float* h, size_t hStride, size_t numTiles) noexcept
        {
            for (size_t t = 0; t < numTiles; ++t, x += xStride, h += hStride, base += floatsPerTile, out += floatsPerTile)
            {
                const auto* xt = reinterpret_cast<const v4sf*> (x);
                const auto* ht = reinterpret_cast<const v4sf*> (h);
                const auto* bt = reinterpret_cast<const v4sf*> (base);
                auto* ot = reinterpret_cast<v4sf*> (out);
                for (size_t half = 0; half < 2; ++half)
                {
                    const v4sf xr = xt[half], xi = xt[half + 2], hr = ht[half], hi = ht[half + 2];
                    const v4sf re = bt[half] + (xr * hr - xi * hi);
                    const v4sf im = bt[half + 2] + (xr * hi + xi * hr);
                    ot[half] = re;
                    ot[half + 2] = im;
                }
            }
        }

       #if SV_SPECTRUM_KERNELS_X86
        __attribute__ ((target ("avx2,fma")))
        void avx2MultiplyAdd (float* out, const float* base, const float* x, size_t xStride,
                              const float* h, size_t hStride, size_t numTiles) noexcept
        {
            for (size_t t = 0; t < numTiles; ++t, x += xStride, h += hStride, base += floatsPerTile, out += floatsPerTile)
            {
                const __m256 xr = _mm256_loadu_ps (x), xi = _mm256_loadu_ps (x + binsPerTile);
                const __m256 hr = _mm256_loadu_ps (h), hi = _mm256_loadu_ps (h + binsPerTile);
                __m256 re = _mm256_fmadd_ps (xr, hr, _mm256_loadu_ps (base));
                __m256 im = _mm256_fmadd_ps (xr, hi, _mm256_loadu_ps (base + binsPerTile));
                re = _mm256_fnmadd_ps (xi, hi, re);
                im = _mm256_fmadd_ps (xi, hr, im);
                _mm256_storeu_ps (out, re);
                _mm256_storeu_ps (out + binsPerTile, im);
            }
        }

        // AVX2: one eight-float vector per half tile. Each output's real and
        // imaginary sums take two fused steps per partition; with six or more
        // outputs at once there are enough independent sums to hide the latency.
        template <int K>
        __attribute__ ((target ("avx2,fma")))
        void slidingSumsAvx2 (float* out, const float* x, const float* h, size_t n) noexcept
        {
            __m256 re[K], im[K];
            _Pragma ("GCC unroll 8")
            for (int j = 0; j < K; ++j)
            {
                re[j] = _mm256_loadu_ps (out + floatsPerTile * (size_t) j);
                im[j] = _mm256_loadu_ps (out + floatsPerTile * (size_t) j + binsPerTile);
            }
            for (size_t q = 0; q < n; ++q)
            {
                const __m256 xr = _mm256_loadu_ps (x + floatsPerTile * q);
                const __m256 xi = _mm256_loadu_ps (x + floatsPerTile * q + binsPerTile);
                const float* hq = h + floatsPerTile * q;
                _Pragma ("GCC unroll 8")
                for (int j = 0; j < K; ++j)
                {
                    const __m256 hr = _mm256_loadu_ps (hq + floatsPerTile * (size_t) j);
                    const __m256 hi = _mm256_loadu_ps (hq + floatsPerTile * (size_t) j + binsPerTile);
                    re[j] = _mm256_fmadd_ps (xr, hr, re[j]);
                    re[j] = _mm256_fnmadd_ps (xi, hi, re[j]);
                    im[j] = _mm256_fmadd_ps (xr, hi, im[j]);
                    im[j] = _mm256_fmadd_ps (xi, hr, im[j]);
                }
            }
            _Pragma ("GCC unroll 8")
            for (int j = 0; j < K; ++j)
            {
                _mm256_storeu_ps (out + floatsPerTile * (size_t) j, re[j]);
                _mm256_storeu_ps (out + floatsPerTile * (size_t) j + binsPerTile, im[j]);
            }
        }


        // (GCC 12's AVX-512 headers trip its own uninitialised-value warnings.)
        #pragma GCC diagnostic push
        #pragma GCC diagnostic ignored "-Wuninitialized"
        #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

        // AVX-512: a whole tile (re | im) per register. With x' the tile with
        // its halves swapped, a += x h gives [xr hr | xi hi] and b += x' h
        // gives [xi hr | xr hi]: the real sum is a's low half minus its high
        // half, the imaginary sum b's two halves added. Two fused steps per
        // tile and partition, and room for eight outputs at once.
        template <int K>
        __attribute__ ((target ("avx512f")))
        void slidingSumsAvx512 (float* out, const float* x, const float* h, size_t n) noexcept
        {
            __m512 a[K], b[K];
            _Pragma ("GCC unroll 8")
            for (int j = 0; j < K; ++j)
                a[j] = b[j] = _mm512_setzero_ps();
            for (size_t q = 0; q < n; ++q)
            {
                const __m512 xv = _mm512_loadu_ps (x + floatsPerTile * q);
                const __m512 xs = _mm512_shuffle_f32x4 (xv, xv, 0x4e);
                const float* hq = h + floatsPerTile * q;
                _Pragma ("GCC unroll 8")
                for (int j = 0; j < K; ++j)
                {
                    const __m512 hv = _mm512_loadu_ps (hq + floatsPerTile * (size_t) j);
                    a[j] = _mm512_fmadd_ps (xv, hv, a[j]);
                    b[j] = _mm512_fmadd_ps (xs, hv, b[j]);
                }
            }
            _Pragma ("GCC unroll 8")
            for (int j = 0; j < K; ++j)
            {
                const __m256 aLow = _mm512_castps512_ps256 (a[j]);
                const __m256 aHigh = _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (a[j]), 1));
                const __m256 bLow = _mm512_castps512_ps256 (b[j]);
                const __m256 bHigh = _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (b[j]), 1));
                float* o = out + floatsPerTile * (size_t) j;
                _mm256_storeu_ps (o, _mm256_add_ps (_mm256_loadu_ps (o), _mm256_sub_ps (aLow, aHigh)));
                _mm256_storeu_ps (o + binsPerTile, _mm256_add_ps (_mm256_loadu_ps (o + binsPerTile), _mm256_add_ps (bLow, bHigh)));
            }
        }

        __attribute__ ((target ("avx512f")))
        void avx512MultiplyAdd (float* out, const float* base, const float* x, size_t xStride,
                                const float* h, size_t hStride, size_t numTiles) noexcept
        {
            // a = [xr hr | xi hi] and b = [xi hr | xr hi], as in the sliding sums;
            // the real parts are a's low half minus its high half, the imaginary
            // parts b's high half plus its low half.
            for (size_t t = 0; t < numTiles; ++t, x += xStride, h += hStride, base += floatsPerTile, out += floatsPerTile)
            {
                const __m512 xv = _mm512_loadu_ps (x);
                const __m512 hv = _mm512_loadu_ps (h);
                const __m512 a = _mm512_mul_ps (xv, hv);
                const __m512 b = _mm512_mul_ps (_mm512_shuffle_f32x4 (xv, xv, 0x4e), hv);
                const __m512 re = _mm512_sub_ps (a, _mm512_shuffle_f32x4 (a, a, 0x4e));
                const __m512 im = _mm512_add_ps (b, _mm512_shuffle_f32x4 (b, b, 0x4e));
                _mm512_storeu_ps (out, _mm512_add_ps (_mm512_loadu_ps (base), _mm512_mask_blend_ps ((__mmask16) 0xff00, re, im)));
            }
        }
        #pragma GCC diagnostic pop
       #endif

        void plainSlidingSums (float* out, const float* x, const float* h, size_t n, size_t numOutputs) noexcept
        {
            inChunks<2> ([] (auto k, float* o, const float* xs, const float* hs, size_t count) noexcept
                         { slidingSumsPlain<decltype (k)::value> (o, xs, hs, count); },
                         out, x, h, n, numOutputs);
        }

       #if SV_SPECTRUM_KERNELS_X86
        void avx2SlidingSums (float* out, const float* x, const float* h, size_t n, size_t numOutputs) noexcept
        {
            inChunks<6> ([] (auto k, float* o, const float* xs, const float* hs, size_t count) noexcept
                         { slidingSumsAvx2<decltype (k)::value> (o, xs, hs, count); },
                         out, x, h, n, numOutputs);
        }

        void avx512SlidingSums (float* out, const float* x, const float* h, size_t n, size_t numOutputs) noexcept
        {
            inChunks<8> ([] (auto k, float* o, const float* xs, const float* hs, size_t count) noexcept
                         { slidingSumsAvx512<decltype (k)::value> (o, xs, hs, count); },
                         out, x, h, n, numOutputs);
        }
       #endif

        const SpectrumKernels plainKernels { plainSlidingSums, plainMultiplyAdd, 4 };
       #if SV_SPECTRUM_KERNELS_X86
        const SpectrumKernels avx2Kernels { avx2SlidingSums, avx2MultiplyAdd, 8 };
        const SpectrumKernels avx512Kernels { avx512SlidingSums, avx512MultiplyAdd, 8 };
       #endif
    }

    const SpectrumKernels& kernelsFor (SimdLevel level) noexcept
    {
        if (! isSupported (level))
            return plainKernels;
       #if SV_SPECTRUM_KERNELS_X86
        if (level >= SimdLevel::avx512)
            return avx512Kernels;
        if (level >= SimdLevel::avx2)
            return avx2Kernels;
       #endif
        return plainKernels;
    }
}
