#pragma once

// Instruction-set levels the kernels are written for, each level including
// the ones below it:
//   plain   SSE2, which every x86-64 processor has (the baseline of every build)
//   avx     AVX
//   avx2    AVX2 with fused multiply-adds (FMA)
//   avx512  AVX-512F
// The processor is read once. Every user of a kernel takes the level when it
// is set up and keeps the kernel it chose, never asking again per sample.
enum class SimdLevel
{
    plain,
    avx,
    avx2,
    avx512
};

// The highest level this processor (and its operating system) runs.
SimdLevel bestSimdLevel() noexcept;

// Whether this processor runs a level: every level up to the best one.
bool isSupported (SimdLevel level) noexcept;
