/*
 * Times the multi-tap delay at 48 kHz stereo in blocks of 512, once loaded with eight
 * pitch-shifted doubler taps and once with six filtered echo taps, and times a single pitch
 * shifter on its own at two block sizes. runSection builds a SuperTapDelay from a tap table and
 * prepares it. Each iteration then restores the same noise block from a saved copy and runs it
 * through processWithMix, with a scratch pool sized for one block. Every benchmark reports
 * ns_per_sample_per_channel, an inverted rate over samples times channels, so the figure reads as
 * time per sample per channel.
 */
#include "dsp/Delay.h"
#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int channels = 2;

    // One tap's settings, in the order SingleTapDelay's constructor takes them: time, semitones,
    // level, cutoff, pan.
    struct Tap { float time, semitones, level, cutoff, pan; };

    const Tap doublerTaps[] = {
        { 0.0094f, 0.03f, 0.431519f, -1.0f, -0.1f },  { 0.016f, -0.03f, 0.248313f, -1.0f, 0.107f },
        { 0.0237f, -0.06f, 0.495450f, -1.0f, 0.107f }, { 0.021f, 0.06f, 0.216272f, -1.0f, -0.1f },
        { 0.0094f, 0.09f, 0.506991f, -1.0f, -0.14f },  { 0.016f, -0.09f, 0.248313f, -1.0f, 0.157f },
        { 0.0237f, 0.12f, 0.501187f, -1.0f, 0.157f },  { 0.021f, -0.12f, 0.254097f, -1.0f, -0.14f },
    };
    const Tap echoTaps[] = {
        { 0.25f, 0.0f, 0.316228f, 1100.0f, -0.14f }, { 0.375f, 0.0f, 0.316228f, 1500.0f, 0.14f },
        { 0.5f, 0.0f, 0.158489f, 1500.0f, 0.1f },    { 0.625f, 0.0f, 0.158489f, 1000.0f, -0.1f },
        { 0.75f, 0.0f, 0.1f, 700.0f, 0.0f },         { 0.875f, 0.0f, 0.049545f, 500.0f, 0.0f },
    };

    // N is deduced from the array's type, so setMaxDelays is given exactly the number of taps that
    // the loop below adds.
    template <size_t N>
    void runSection (benchmark::State& state, const Tap (&taps)[N])
    {
        // The pool gets the stage's channel count and block size before any RTContext is given it.
        ScratchBufferPool pool;
        pool.setSize (channels, blockSize);
        pool.setNumSamples (blockSize);

        SuperTapDelay delay;
        delay.setMaxDelays ((int) N);
        for (const auto& t : taps)
            delay.addDelay (new SingleTapDelay (t.time, t.semitones, t.level, t.cutoff, t.pan));
        prepareStage (delay, { rate, (juce::uint32) blockSize, (juce::uint32) channels });

        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::Random random (1);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
        // The untouched noise, kept so that each iteration starts from the same input and not from
        // the previous iteration's output.
        juce::AudioBuffer<float> source (buffer);

        for (auto _ : state)
        {
            // With avoidReallocating set to true, the copy reuses buffer's memory; the copy is
            // part of the timed work.
            buffer.makeCopyOf (source, true);
            juce::dsp::AudioBlock<float> block (buffer);
            RTContext ctx (block, &pool);
            processWithMix (delay, ctx);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        // Items are samples times channels. kIsRate divides the value by the elapsed seconds and
        // kInvert flips the result, so a value of items times 1e-9 comes out in nanoseconds per
        // item. For example, 1,024,000 items in 0.001 s gives 0.001 / 0.001024, about 0.98 ns.
        const double items = (double) state.iterations() * blockSize * channels;
        state.SetItemsProcessed ((int64_t) items);
        state.counters["ns_per_sample_per_channel"] =
            benchmark::Counter (items * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

// One doubler tap's pitch shifter alone (0.06 semitones, stereo), from a
// noise block into a second block, so no copy is timed with it. The argument
// is the block size.
static void PitchShifter (benchmark::State& state)
{
    const int block = (int) state.range (0);
    MinorPitchShifter shifter;
    shifter.setParameter (0, 0.06f);
    prepareStage (shifter, { rate, (juce::uint32) block, (juce::uint32) channels });

    juce::AudioBuffer<float> input (channels, block), output (channels, block);
    juce::Random random (1);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < block; ++i)
            input.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    juce::dsp::AudioBlock<float> in (input), out (output);

    for (auto _ : state)
    {
        // A non-replacing context over the same two blocks, with no scratch pool, built anew on
        // each iteration.
        RTContextNonReplacing ctx (in, out, nullptr);
        shifter.process (ctx);
        benchmark::DoNotOptimize (output.getReadPointer (0));
        // ClobberMemory makes the shifter's stores to output count as observed, so they cannot be
        // dropped.
        benchmark::ClobberMemory();
    }

    const double items = (double) state.iterations() * block * channels;
    state.SetItemsProcessed ((int64_t) items);
    state.counters["ns_per_sample_per_channel"] =
        benchmark::Counter (items * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// At two block sizes, the cost that is paid once per block is spread over 64 samples in one run
// and over 512 in the other.
BENCHMARK (PitchShifter)->Arg (64)->Arg (512);

// The doubler: eight detuned taps, each with its own pitch shifter.
static void DoublerSection (benchmark::State& state) { runSection (state, doublerTaps); }
BENCHMARK (DoublerSection);

// The echo: six low-passed taps without pitch shift.
static void EchoSection (benchmark::State& state) { runSection (state, echoTaps); }
BENCHMARK (EchoSection);
