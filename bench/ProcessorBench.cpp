// The whole processor on 60 seconds of a voice-like signal, 48 kHz stereo,
// at three block sizes, with the controls at their defaults and with every
// macro at 1. Reports the real-time factor (seconds of audio per second of
// CPU on one core), the heap the processor holds once prepared, and how many
// allocations happened while blocks ran (there must be none).

#include "processor/Processor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{
    // Every counting operator new below increments this counter. Relaxed ordering is enough
    // because only the difference between two loads taken around the block loop is used.
    std::atomic<long> allocationCount { 0 };
}

// Counting replacements of the global allocation functions.
void* operator new (std::size_t size)
{
    // The count is taken before malloc, so a failed request is counted as well.
    allocationCount.fetch_add (1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure, so a zero-size request asks for
    // 1 byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// The array forms forward to the scalar forms, so each allocation is counted exactly once.
void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    allocationCount.fetch_add (1, std::memory_order_relaxed);
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }
// Frees are not counted. Every block comes from malloc, so free is the matching release.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double seconds = 60.0;

    // A gliding harmonic tone with breath noise and syllable-like movement,
    // made once and shared by every run.
    const juce::AudioBuffer<float>& voiceSignal()
    {
        // Built on the first call inside a static initialiser and kept for the life of the
        // process, so the 2,880,000 samples are generated only once.
        static const juce::AudioBuffer<float> signal = [] {
            const int n = (int) (sampleRate * seconds);
            juce::AudioBuffer<float> b (2, n);
            juce::Random random (3);
            double phase = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double t = i / sampleRate;
                // The pitch glides between 90 and 210 Hz at 0.4 Hz. The phase accumulates f0 per
                // sample, so the glide never jumps.
                const double f0 = 150.0 + 60.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.4 * t);
                phase += f0 / sampleRate;
                double v = 0.0;
                // Harmonic h is weighted 1 / (h² × 0.5 + 0.5): 1 for h = 1, 0.4 for h = 2, 0.2 for
                // h = 3.
                for (int h = 1; h <= 16; ++h)
                    v += std::sin (2.0 * juce::MathConstants<double>::pi * phase * h) / (h * h * 0.5 + 0.5);
                // A half-wave rectified 2.5 Hz sine gives 0.2 s of tone and then 0.2 s in which
                // only the breath noise is left.
                const double syllable = std::max (0.0, std::sin (2.0 * juce::MathConstants<double>::pi * 2.5 * t));
                const float breath = 0.02f * (random.nextFloat() * 2.0f - 1.0f);
                const float s = (float) (0.25 * v * syllable) + breath;
                b.setSample (0, i, s);
                b.setSample (1, i, s * 0.9f);
            }
            return b;
        }();
        return signal;
    }

    // mallinfo2, a glibc call, gives the bytes in use in ordinary chunks (uordblks) plus those in
    // mmap'd chunks (hblkhd).
    size_t heapInUse()
    {
        const auto m = mallinfo2();
        return m.uordblks + m.hblkhd;
    }

    void renderProcessor (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const bool macrosAtOne = state.range (1) != 0;
        const auto& signal = voiceSignal();

        const auto heapBefore = heapInUse();
        auto processor = std::make_unique<Processor>();
        processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        if (macrosAtOne)
            for (int i = 0; i < 8; ++i)
                processor->getParameters()[i]->setValue (1.0f);
        // The footprint spans construction, preparation and the macro settings, and is measured
        // before any block runs.
        const auto footprint = (double) heapInUse() - (double) heapBefore;

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const int total = signal.getNumSamples();
        long allocations = 0;

        for (auto _ : state)
        {
            const long before = allocationCount.load();
            // Only whole blocks are processed, and at every block size nothing is dropped:
            // 2,880,000 samples make 45,000 blocks of 64, 11,250 of 256 and 5,625 of 512.
            for (int start = 0; start + blockSize <= total; start += blockSize)
            {
                block.copyFrom (0, 0, signal, 0, start, blockSize);
                block.copyFrom (1, 0, signal, 1, start, blockSize);
                processor->processBlock (block, midi);
            }
            // The counter is global, so allocations made by any thread during the loop are
            // included.
            allocations += allocationCount.load() - before;
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        // kIsRate divides 60 seconds of audio per iteration by the measured time; for example, 2
        // iterations measured at 1 s give a factor of 120.
        state.counters["realtime_factor"] = benchmark::Counter (seconds * (double) state.iterations(),
                                                                benchmark::Counter::kIsRate);
        state.counters["footprint_MiB"] = footprint / (1024.0 * 1024.0);
        state.counters["allocs_in_blocks"] = (double) allocations;
        state.SetLabel (macrosAtOne ? "macros at 1" : "defaults");
    }
}

// ArgsProduct gives six runs, each of the three block sizes with macros off and on, and each run
// has exactly two iterations.
BENCHMARK (renderProcessor)
    ->ArgNames ({ "block", "macros_at_1" })
    ->ArgsProduct ({ { 64, 256, 512 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2);
