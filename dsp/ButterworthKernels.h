#pragma once

#include "dsp/ButterworthDesign.h"
#include "dsp/SimdLevel.h"
#include <cstddef>

// The loops that run samples through a Butterworth cascade, one kernel per
// instruction-set level the cascade is written for: SSE2 on every x86-64
// processor, and AVX2 with fused multiply-adds where the processor has them.
// The two differ only by rounding.
namespace Filter::Butter
{
    // Memory of one section for one channel.
    struct SectionState
    {
        double x2 = 0.0, y2 = 0.0, x1 = 0.0, y1 = 0.0;
    };

    // Samples between two steps of a ramp (the ramped variant's grid).
    constexpr int rampInterval = 8;

    // The coefficients a stretch runs with: one cascade throughout, or
    // (while ramping) one set per 8 samples, `stride` sections apart.
    struct CascadeCoefficients
    {
        const BiquadSection* sections;
        int numSections;
        const BiquadSection* sets;
        size_t stride;

        // The cascade for sample i of the stretch.
        const BiquadSection* at (size_t i) const noexcept
        {
            return sets != nullptr ? sets + i / (size_t) rampInterval * stride : sections;
        }
        // The same, for a stretch that starts `samples` (a multiple of 8) later.
        CascadeCoefficients advancedBy (size_t samples) const noexcept
        {
            return sets != nullptr ? CascadeCoefficients { at (samples), numSections, at (samples), stride } : *this;
        }
        // The same, from section k on.
        CascadeCoefficients from (int k) const noexcept
        {
            return { sections + k, numSections - k, sets != nullptr ? sets + k : nullptr, stride };
        }
    };

    struct CascadeKernel
    {
        // Runs `count` samples of two channels through every section: in0 to
        // out0 with the memory s0, in1 to out1 with s1. A lone channel is
        // passed as both (the same pointers twice).
        void (*runPair) (const CascadeCoefficients& coefficients, SectionState* s0, SectionState* s1,
                         const float* in0, const float* in1, float* out0, float* out1, size_t count) noexcept;
        // The level it is written for: plain or avx2.
        SimdLevel level;
    };

    // The kernel of a level: the AVX2 one from avx2 on, the baseline one
    // below. A level the processor does not run gives the baseline one.
    const CascadeKernel& cascadeKernelFor (SimdLevel level) noexcept;
}
