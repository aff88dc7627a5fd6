/*
 * Convolves a stream with a long response in three parts: a head convolver with partitions of H
 * takes response samples 0 to T, a near-tail convolver with partitions of H takes samples T to 2T,
 * fed with the previous period's input, and a tail convolver with partitions of T takes the rest,
 * fed once per period with the period just completed. process() walks each period of T samples
 * head block by head block and adds the three outputs. tailBoundary() swaps the two period buffers
 * and hands the finished period to the tail run, whose result is added during the period after
 * next, which matches its 2T offset. clearState() and tailBoundary() share a generation count that
 * lets results from before a clear be dropped.
 */
#include "dsp/fftconvolver/TwoStageFFTConvolver.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fftconvolver
{
    TwoStageFFTConvolver::TwoStageFFTConvolver() = default;

    TwoStageFFTConvolver::~TwoStageFFTConvolver() = default;

    void TwoStageFFTConvolver::reset()
    {
        headSize = tailSize = tailPos = 0;
        // Initialising with an empty response leaves each convolver loaded but silent, with no
        // partitions, which the checks in process() and tailBoundary() rely on.
        headConvolver.init (1, nullptr, 0);
        nearTailConvolver.init (1, nullptr, 0);
        tailConvolver.init (1, nullptr, 0);
        periods.release();
        collected = previous = nullptr;
        nearTailOutput.release();
        tailOutput.release();
        backgroundInput.release();
        backgroundOutput.release();
        runOutstanding = false;
        generation = runGeneration = 0;
        lateTails = 0;
    }

    bool TwoStageFFTConvolver::init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength)
    {
        reset();
        if (headBlockSize == 0 || tailBlockSize == 0)
            return false;

        // Both sizes are powers of two with H <= T, so H divides T and head blocks never straddle
        // a period boundary.
        const size_t H = nextPowerOfTwo (std::min (headBlockSize, tailBlockSize));
        const size_t T = nextPowerOfTwo (std::max (headBlockSize, tailBlockSize));
        if (T > (size_t (1) << 28))
            return false;

        headSize = H;
        tailSize = T;

        // The head takes at most T samples, the near tail the next T, the tail whatever is left.
        // Example with T = 1024 and 3000 samples: 1024, 1024 and 952.
        irLength = trimmedLength (ir, irLength);
        if (irLength == 0)
            return true; // outputs silence

        bool ok = headConvolver.init (H, ir, std::min (irLength, T));
        if (irLength > T)
            ok = ok && nearTailConvolver.init (H, ir + T, std::min (irLength - T, T));
        if (irLength > 2 * T)
            ok = ok && tailConvolver.init (T, ir + 2 * T, irLength - 2 * T);
        // Any failed stage leaves the whole object empty rather than partly loaded.
        if (! ok)
        {
            reset();
            return false;
        }

        // With no period buffers allocated, collected stays null and process() uses the head
        // alone.
        if (nearTailConvolver.getNumPartitions() > 0 || tailConvolver.getNumPartitions() > 0)
        {
            periods.allocate (2 * T);
            collected = periods.data();
            previous = periods.data() + T;
            nearTailOutput.allocate (H);
        }
        if (tailConvolver.getNumPartitions() > 0)
        {
            tailOutput.allocate (T);
            backgroundInput.allocate (T);
            backgroundOutput.allocate (T);
        }
        return true;
    }

    void TwoStageFFTConvolver::process (const float* input, float* output, size_t numSamples) noexcept
    {
        if (numSamples == 0)
            return;

        if (collected == nullptr)
        {
            // The whole response fits the head (or there is none).
            headConvolver.process (input, output, numSamples);
            return;
        }

        const size_t H = headSize, T = tailSize;
        const bool nearTail = nearTailConvolver.getNumPartitions() > 0;
        const bool farTail = tailConvolver.getNumPartitions() > 0;

        size_t done = 0;
        while (done < numSamples)
        {
            // n stops at the end of the current head block. Example with H = 64 and tailPos = 100:
            // headPos is 36, so at most 28 samples are taken.
            const size_t headPos = tailPos % H;
            const size_t n = std::min (numSamples - done, H - headPos);

            // Keep the input before the output may overwrite it.
            std::memcpy (collected + tailPos, input + done, n * sizeof (float));
            headConvolver.process (input + done, output + done, n);

            if (nearTail)
            {
                // Its input is the previous period's, so a whole head block is known ahead.
                if (headPos == 0)
                    nearTailConvolver.process (previous + tailPos, nearTailOutput.data(), H);
                const float* near = nearTailOutput.data() + headPos;
                for (size_t i = 0; i < n; ++i)
                    output[done + i] += near[i];
            }

            if (farTail)
            {
                const float* far = tailOutput.data() + tailPos;
                for (size_t i = 0; i < n; ++i)
                    output[done + i] += far[i];
            }

            tailPos += n;
            done += n;
            // Because n never crosses a head block and H divides T, tailPos lands exactly on T.
            if (tailPos == T)
                tailBoundary();
        }
    }

    void TwoStageFFTConvolver::tailBoundary() noexcept
    {
        std::swap (collected, previous); // previous now holds the period just completed
        tailPos = 0;

        if (tailConvolver.getNumPartitions() == 0)
            return;

        const size_t T = tailSize;
        if (runOutstanding)
        {
            if (waitForBackgroundProcessing())
            {
                runOutstanding = false;
                // A generation mismatch means clearState() ran while this run was outstanding.
                if (runGeneration == generation)
                {
                    std::memcpy (tailOutput.data(), backgroundOutput.data(), T * sizeof (float));
                }
                else
                {
                    // A run from before clearState(): its result is stale and the
                    // background convolver's history must go as well.
                    tailConvolver.clearState();
                    backgroundOutput.clear();
                    tailOutput.clear();
                }
            }
            else
            {
                // Not ready: this period's far tail is left out, the buffers stay
                // with the run, and no new run is started.
                ++lateTails;
                tailOutput.clear();
            }
        }
        else
        {
            tailOutput.clear();
        }

        // Also reached after a stale or finished run; a late run keeps its buffers and blocks a
        // new start.
        if (! runOutstanding)
        {
            std::memcpy (backgroundInput.data(), previous, T * sizeof (float));
            // Clears any stop request, so the tail convolver processes the full period.
            tailConvolver.stopFlag.store (false, std::memory_order_relaxed);
            runGeneration = generation;
            runOutstanding = startBackgroundProcessing();
        }
    }

    void TwoStageFFTConvolver::doBackgroundProcessing() noexcept
    {
        tailConvolver.process (backgroundInput.data(), backgroundOutput.data(), tailSize);
    }

    // As written here the run is done at once, on the calling thread, and is reported as started.
    bool TwoStageFFTConvolver::startBackgroundProcessing()
    {
        doBackgroundProcessing();
        return true;
    }

    bool TwoStageFFTConvolver::waitForBackgroundProcessing() { return true; }

    // The near-tail and head history goes at once; the generation increment makes tailBoundary()
    // discard any run still outstanding.
    void TwoStageFFTConvolver::clearState() noexcept
    {
        headConvolver.clearState();
        nearTailConvolver.clearState();
        periods.clear();
        nearTailOutput.clear();
        tailOutput.clear();
        tailPos = 0;
        ++generation;

        if (! runOutstanding)
        {
            tailConvolver.clearState();
            backgroundInput.clear();
            backgroundOutput.clear();
        }
        // else: the background part belongs to the outstanding run; it is
        // cleared when that run has finished (see tailBoundary()).
    }
}
