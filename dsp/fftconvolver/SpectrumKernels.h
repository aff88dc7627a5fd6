#pragma once

#include "dsp/SimdLevel.h"
#include <cstddef>

// The inner loop of uniformly partitioned convolution: products of input
// spectra with response spectra, summed over partitions.
//
// Spectra are kept in tiles of 8 bins: the 8 real parts, then the 8 imaginary
// parts (16 floats, 64 bytes). A run of partitions of one tile lies in
// consecutive tiles, so that the long sums stream through memory.
//
// Each kernel exists for plain SSE2 (the baseline of every x86-64 build) and,
// chosen at run time where the processor has them, for AVX2 with FMA and for
// AVX-512 (levels of SimdLevel.h). All give the same sums up to float rounding.
namespace fftconvolver
{
    constexpr size_t binsPerTile = 8;
    constexpr size_t floatsPerTile = 2 * binsPerTile;

    struct SpectrumKernels
    {
        // Sliding sums over a run of n partitions, for numOutputs consecutive
        // outputs at once (each input and response tile is read once for all
        // of them):
        //     out[j] += sum over q < n of x[q] * h[q + j],   j < numOutputs,
        // where x, h and out are consecutive tiles and * is the complex product
        // bin by bin. h holds n + numOutputs - 1 tiles.
        void (*slidingSums) (float* out, const float* x, const float* h, size_t n, size_t numOutputs) noexcept;

        // One product per tile, over numTiles tiles whose x and h lie
        // xStride and hStride floats apart (out and base consecutive; out may
        // be base):
        //     out[t] = base[t] + x[t] * h[t].
        void (*multiplyAdd) (float* out, const float* base, const float* x, size_t xStride,
                             const float* h, size_t hStride, size_t numTiles) noexcept;

        // How many outputs the sliding sums handle best in one pass.
        size_t preferredOutputs;
    };

    // The kernels of a level: those of AVX-512 from avx512 on, those of AVX2
    // from avx2 on, the plain ones below. A level the processor does not run
    // gives the plain ones.
    const SpectrumKernels& kernelsFor (SimdLevel level) noexcept;
}
