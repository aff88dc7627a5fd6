#pragma once

#include "dsp/fftconvolver/FFTConvolver.h"
#include <cstdint>

namespace fftconvolver
{
    // Two-stage partitioned convolution with no added latency.
    //
    // With a head partition H and a tail partition T (powers of two, H <= T):
    //  - response [0, T) runs through the head convolver (partitions of H);
    //  - response [T, 2T) runs, also in the calling thread, through a second
    //    convolver of partition H, fed with the input delayed by T (known a
    //    whole head block ahead, so it always runs on whole blocks);
    //  - response [2T, end) runs through the background convolver (partition
    //    T) once per tail period: at the end of each period of T input samples
    //    the previous background result becomes the tail that is added during
    //    the next period, and the collected input is handed to the next run.
    //
    // The background run is started and awaited through two hooks. By default
    // it runs at once in the calling thread; a subclass may hand it to another
    // thread. Its buffers are only touched by the calling thread while no run
    // is outstanding: if a run has not finished by the time its result is
    // due, that period's far tail is left out (and the late result is used one
    // period later), and no new run is started until it has finished.
    // clearState() while a run is outstanding discards that run's result when
    // it arrives (the generation count) and clears the background part then.
    class TwoStageFFTConvolver
    {
    public:
        TwoStageFFTConvolver();
        virtual ~TwoStageFFTConvolver();
        TwoStageFFTConvolver (const TwoStageFFTConvolver&) = delete;
        TwoStageFFTConvolver& operator= (const TwoStageFFTConvolver&) = delete;

        // Returns false when either block size is 0. Call only while no
        // background run is outstanding (e.g. before the worker starts).
        bool init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength);

        // Same contract as FFTConvolver::process.
        void process (const float* input, float* output, size_t numSamples) noexcept;

        // Forgets all signal history; keeps the response and both partition sizes.
        void clearState() noexcept;

        // Runs the background convolver over the background input into the
        // background output (one tail period).
        void doBackgroundProcessing() noexcept;

        // The background tail convolver's stop flag: while set, a running tail
        // run returns early (its result is then discarded by clearState()).
        std::atomic<bool>& backgroundStopFlag() noexcept { return tailConvolver.stopFlag; }

        size_t getHeadPartitionSize() const noexcept { return headSize; }
        size_t getTailPartitionSize() const noexcept { return tailSize; }
        bool hasBackgroundTail() const noexcept { return tailConvolver.getNumPartitions() > 0; }

        // Statistics of the hand-over (read on the processing thread, or after it stopped).
        uint64_t getLateTailCount() const noexcept { return lateTails; }

    protected:
        // Starts a background run over the background input. Returns false if
        // it could not be started (its period's far tail is then left out).
        virtual bool startBackgroundProcessing();

        // Waits for the outstanding background run. Returns true once it has
        // finished (its buffers may then be used), false if it still runs.
        virtual bool waitForBackgroundProcessing();

    private:
        void reset();
        void tailBoundary() noexcept;

        size_t headSize = 0, tailSize = 0;
        size_t tailPos = 0;   // position within the current tail period

        FFTConvolver headConvolver;       // response [0, T)
        FFTConvolver nearTailConvolver;   // response [T, 2T), partition H
        FFTConvolver tailConvolver;       // response [2T, end), partition T

        AlignedBuffer periods;            // 2T: input of the current and of the previous period
        float* collected = nullptr;       // input of the current period
        float* previous = nullptr;        // input of the previous period
        AlignedBuffer nearTailOutput;     // H: near-tail result for the current head block
        AlignedBuffer tailOutput;         // T: far tail added during the current period
        AlignedBuffer backgroundInput;    // T: owned by the background run while outstanding
        AlignedBuffer backgroundOutput;   // T: owned by the background run while outstanding

        bool runOutstanding = false;
        uint64_t generation = 0, runGeneration = 0;
        uint64_t lateTails = 0;
    };
}
