// Stereo convolution with the embedded plate (66,002 frames) at 48 kHz, for
// several block sizes: our uniform kit (RTSingleReverb<1>), our two-stage kit
// with worker threads (on its own with a tail of 8 x the block, and as the
// RTFastReverb<1> stage with a tail of 2 x the block; both wait for every
// tail run so that none is skipped), the framework's convolution (zero latency, no trimming,
// no normalising) and, when installed, zita-convolver at the same minimum
// partition (uniform, and with its default largest partition).
//
// Counters, per second of audio: audio_cpu_s is the CPU time of the calling
// (audio) thread, total_cpu_s the CPU time of the whole process (workers
// included).

#include "dsp/Reverb.h"
#include "dsp/ThreadedReverb.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <thread>
#include <vector>

#if SV_HAVE_ZITA_CONVOLVER
 #include <sched.h>
 #include <zita-convolver.h>
#endif

namespace
{
    constexpr double rate = 48000.0;
    constexpr double secondsPerIteration = 2.0;

    double cpuSeconds (clockid_t clock)
    {
        timespec ts {};
        clock_gettime (clock, &ts);
        return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
    }

    const std::vector<std::vector<float>>& plate()
    {
        static const auto channels = []
        {
            std::vector<std::vector<float>> c;
            int64_t length = 0;
            reverb::readWavResponse (BinaryData::A_Plate_short_wav, (size_t) BinaryData::A_Plate_short_wavSize, c, length);
            return c;
        }();
        return channels;
    }

    juce::AudioBuffer<float> plateBuffer()
    {
        juce::AudioBuffer<float> b (2, (int) plate()[0].size());
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, plate()[(size_t) ch].data(), b.getNumSamples());
        return b;
    }

    juce::AudioBuffer<float> inputSignal (int blockSize)
    {
        juce::AudioBuffer<float> b (2, blockSize * 64);
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> d (-0.3f, 0.3f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, d (rng));
        return b;
    }

    // Runs `processBlock (float* const* io, int n)` over secondsPerIteration of
    // stereo audio per iteration and reports the CPU figures.
    template <typename ProcessBlock>
    void measure (benchmark::State& state, int blockSize, ProcessBlock&& processBlock)
    {
        const auto source = inputSignal (blockSize);
        juce::AudioBuffer<float> io (2, blockSize);
        const int blocksPerIteration = (int) (secondsPerIteration * rate / blockSize);
        double audioCpu = 0.0, totalCpu = 0.0, audioSeconds = 0.0;
        int cursor = 0;

        for (auto _ : state)
        {
            const double t0 = cpuSeconds (CLOCK_THREAD_CPUTIME_ID), p0 = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
            for (int b = 0; b < blocksPerIteration; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    io.copyFrom (ch, 0, source, ch, cursor * blockSize, blockSize);
                cursor = (cursor + 1) % 64;
                processBlock (io.getArrayOfWritePointers(), blockSize);
            }
            benchmark::DoNotOptimize (io.getSample (0, 0));
            audioCpu += cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - t0;
            totalCpu += cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - p0;
            audioSeconds += blocksPerIteration * blockSize / rate;
        }
        state.counters["audio_cpu_s"] = audioCpu / audioSeconds;
        state.counters["total_cpu_s"] = totalCpu / audioSeconds;
    }

    void processStage (FX& fx, float* const* io, int n)
    {
        juce::dsp::AudioBlock<float> block (io, 2, (size_t) n);
        RTContext c (block, nullptr);
        fx.process (c);
    }
}

static void UniformKit (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    RTSingleReverb<1> reverb;
    reverb.sampleRate = (float) rate;
    reverb.prepare ({ rate, (juce::uint32) blockSize, 2 });
    if (! reverb.loadEmbeddedImpulseResponse())
    {
        state.SkipWithError ("plate not loaded");
        return;
    }
    measure (state, blockSize, [&] (float* const* io, int n) { processStage (reverb, io, n); });
}

// The two-stage kit as a two-stage convolver is meant to be used: a tail
// partition well above the head (8 x the block), one worker per channel.
static void TwoStageKit (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    std::vector<std::unique_ptr<RTJobQueue<ThreadedConvolver>>> queues;
    std::vector<std::unique_ptr<ThreadedConvolver>> convolvers;
    for (size_t ch = 0; ch < 2; ++ch)
    {
        queues.push_back (std::make_unique<RTJobQueue<ThreadedConvolver>>());
        convolvers.push_back (std::make_unique<ThreadedConvolver>());
        convolvers[ch]->jobQueue = queues[ch].get();
        convolvers[ch]->waitTimeoutMicroseconds = -1; // every tail run is awaited: nothing is skipped
        convolvers[ch]->init ((size_t) blockSize, (size_t) blockSize * 8, plate()[ch].data(), plate()[ch].size());
        queues[ch]->startThread (juce::Thread::Priority::high);
    }
    measure (state, blockSize, [&] (float* const* io, int n)
    {
        for (size_t ch = 0; ch < 2; ++ch)
            convolvers[ch]->process (io[ch], io[ch], (size_t) n);
    });
    for (auto& c : convolvers)
        c->stopBackgroundProcessing();
    queues.clear(); // workers stop before their convolvers go
}

// The threaded reverb stage as it is set up: tail partition 2 x the block.
static void FastReverbStage (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    RTFastReverb<1> reverb;
    reverb.sampleRate = (float) rate;
    reverb.prepare ({ rate, (juce::uint32) blockSize, 2 });
    reverb.setImpulseResponse (plateBuffer());
    for (auto& c : reverb.convolvers)
        c->waitTimeoutMicroseconds = -1; // every tail run is awaited: nothing is skipped
    measure (state, blockSize, [&] (float* const* io, int n) { processStage (reverb, io, n); });
}

static void FrameworkConvolution (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Convolution convolution;
    convolution.prepare ({ rate, (juce::uint32) blockSize, 2 });
    // Given at the stream's rate so that it is not resampled: the same 66,002 samples.
    convolution.loadImpulseResponse (plateBuffer(), rate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    juce::AudioBuffer<float> silence (2, blockSize);
    for (int tries = 0; tries < 5000 && convolution.getCurrentIRSize() != (int) plate()[0].size(); ++tries)
    {
        silence.clear();
        juce::dsp::AudioBlock<float> b (silence);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (b));
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    if (convolution.getCurrentIRSize() != (int) plate()[0].size())
    {
        state.SkipWithError ("response not loaded");
        return;
    }
    measure (state, blockSize, [&] (float* const* io, int n)
    {
        juce::dsp::AudioBlock<float> block (io, 2, (size_t) n);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    });
}

#if SV_HAVE_ZITA_CONVOLVER
static void Zita (benchmark::State& state, bool uniform)
{
    const int blockSize = (int) state.range (0);
    const auto partition = (uint32_t) std::max (blockSize, (int) Convproc::MINPART);
    Convproc zita;
    zita.set_options (0);
    const auto length = (uint32_t) plate()[0].size();
    if (zita.configure (2, 2, length, (uint32_t) blockSize, partition, uniform ? partition : (uint32_t) Convproc::MAXPART, 0.5f) != 0)
    {
        state.SkipWithError ("zita configure failed");
        return;
    }
    for (uint32_t ch = 0; ch < 2; ++ch)
        zita.impdata_create (ch, ch, 1, const_cast<float*> (plate()[ch].data()), 0, (int32_t) length);
    if (zita.start_process (0, SCHED_OTHER) != 0)
    {
        state.SkipWithError ("zita start failed");
        return;
    }
    measure (state, blockSize, [&] (float* const* io, int n)
    {
        for (uint32_t ch = 0; ch < 2; ++ch)
            std::copy (io[ch], io[ch] + n, zita.inpdata (ch));
        zita.process (true); // waits for its background levels: nothing is skipped
        for (uint32_t ch = 0; ch < 2; ++ch)
            std::copy (zita.outdata (ch), zita.outdata (ch) + n, io[ch]);
    });
    zita.stop_process();
    while (! zita.check_stop())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    zita.cleanup();
}

static void ZitaUniform (benchmark::State& state) { Zita (state, true); }
static void ZitaNonUniform (benchmark::State& state) { Zita (state, false); }
#endif

#define SV_CONVOLUTION_BLOCKS ->Arg (64)->Arg (128)->Arg (256)->Arg (512)->Arg (1024)->Unit (benchmark::kMillisecond)->Iterations (3)

BENCHMARK (UniformKit) SV_CONVOLUTION_BLOCKS;
BENCHMARK (TwoStageKit) SV_CONVOLUTION_BLOCKS;
BENCHMARK (FastReverbStage) SV_CONVOLUTION_BLOCKS;
BENCHMARK (FrameworkConvolution) SV_CONVOLUTION_BLOCKS;
#if SV_HAVE_ZITA_CONVOLVER
BENCHMARK (ZitaUniform) SV_CONVOLUTION_BLOCKS;
BENCHMARK (ZitaNonUniform) SV_CONVOLUTION_BLOCKS;
#endif
