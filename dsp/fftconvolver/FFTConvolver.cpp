#include "dsp/fftconvolver/FFTConvolver.h"

#include <fftw3.h>
#include <xmmintrin.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace fftconvolver
{
    //==============================================================================
    AlignedBuffer::~AlignedBuffer() { release(); }

    void AlignedBuffer::allocate (size_t numFloats)
    {
        release();
        if (numFloats == 0)
            return;
        const size_t bytes = (numFloats * sizeof (float) + 63) / 64 * 64;
        ptr = static_cast<float*> (std::aligned_alloc (64, bytes));
        if (ptr == nullptr)
            throw std::bad_alloc();
        count = numFloats;
        clear();
    }

    void AlignedBuffer::release()
    {
        if (ptr != nullptr)
            std::free (ptr);
        ptr = nullptr;
        count = 0;
    }

    void AlignedBuffer::clear()
    {
        if (ptr != nullptr)
            std::memset (ptr, 0, count * sizeof (float));
    }

    size_t nextPowerOfTwo (size_t n) noexcept
    {
        size_t p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    size_t trimmedLength (const float* ir, size_t length) noexcept
    {
        if (ir == nullptr)
            return 0;
        while (length > 0 && std::abs (ir[length - 1]) < silenceThreshold)
            --length;
        return length;
    }

    //==============================================================================
    // FFTW's planner is not thread-safe and can take a while, so plans are made
    // once per size, under one process-wide lock, and shared: the new-array
    // execute calls are safe from any thread as long as the arrays are aligned
    // as when planning, which every AlignedBuffer is.
    struct FFTPlans
    {
        size_t size = 0;
        fftwf_plan forward = nullptr;  // real 2B -> interleaved complex B+1
        fftwf_plan inverse = nullptr;  // interleaved complex B+1 -> real 2B (overwrites its input)
    };

    namespace
    {
        struct PlanRegistry
        {
            std::mutex lock;
            std::map<size_t, std::unique_ptr<FFTPlans>> plans;
        };

        // Never destroyed: plans stay valid for convolvers alive during shutdown.
        PlanRegistry& registry()
        {
            static PlanRegistry* r = new PlanRegistry();
            return *r;
        }

        const FFTPlans* acquirePlans (size_t fftSize)
        {
            auto& r = registry();
            std::lock_guard<std::mutex> guard (r.lock);

            auto found = r.plans.find (fftSize);
            if (found != r.plans.end())
                return found->second.get();

            AlignedBuffer real, spectrum;
            real.allocate (fftSize);
            spectrum.allocate (fftSize + 2);
            auto* complex = reinterpret_cast<fftwf_complex*> (spectrum.data());

            auto plans = std::make_unique<FFTPlans>();
            plans->size = fftSize;
            for (auto flags : { FFTW_MEASURE, FFTW_ESTIMATE })
            {
                if (plans->forward == nullptr)
                    plans->forward = fftwf_plan_dft_r2c_1d ((int) fftSize, real.data(), complex, flags);
                if (plans->inverse == nullptr)
                    plans->inverse = fftwf_plan_dft_c2r_1d ((int) fftSize, complex, real.data(), flags);
            }

            if (plans->forward == nullptr || plans->inverse == nullptr)
            {
                if (plans->forward != nullptr) fftwf_destroy_plan (plans->forward);
                if (plans->inverse != nullptr) fftwf_destroy_plan (plans->inverse);
                return nullptr;
            }

            auto* result = plans.get();
            r.plans.emplace (fftSize, std::move (plans));
            return result;
        }

        // Four floats (half a tile's real or imaginary parts).
        typedef float v4sf __attribute__ ((vector_size (16), aligned (4), may_alias));

        // The largest number of bin groups: partitions summed ahead.
        constexpr size_t maxGroups = 8;
    }

    //==============================================================================
    FFTConvolver::FFTConvolver() = default;

    FFTConvolver::~FFTConvolver() = default;

    void FFTConvolver::reset()
    {
        plans = nullptr;
        kernels = nullptr;
        partitionSize = numTiles = numPartitions = numGroups = responseSpan = 0;
        packed = false;
        inputPos = historyPos = phase = 0;
        response.release();
        history.release();
        pending.release();
        groupSums.release();
        accumulator.release();
        spectrum.release();
        inputFrame.release();
        outputFrame.release();
        overlap.release();
        responseDC.release();
        responseNyquist.release();
    }

    bool FFTConvolver::init (size_t blockSize, const float* ir, size_t irLength)
    {
        return init (blockSize, ir, irLength, bestSimdLevel());
    }

    bool FFTConvolver::init (size_t blockSize, const float* ir, size_t irLength, SimdLevel level)
    {
        reset();
        if (blockSize == 0 || blockSize > (size_t (1) << 28))
            return false;

        irLength = trimmedLength (ir, irLength);
        if (irLength == 0)
            return true; // outputs silence

        const size_t B = nextPowerOfTwo (blockSize);
        const size_t fftSize = 2 * B;
        plans = acquirePlans (fftSize);
        if (plans == nullptr)
            return false;

        kernels = &kernelsFor (level);
        partitionSize = B;
        packed = B >= binsPerTile;
        numTiles = packed ? B / binsPerTile : 1;
        numPartitions = (irLength + B - 1) / B;
        numGroups = std::min ({ kernels->preferredOutputs, maxGroups, numTiles });
        responseSpan = numPartitions + numGroups;

        response.allocate (numTiles * responseSpan * floatsPerTile);
        history.allocate (numTiles * numPartitions * floatsPerTile);
        pending.allocate (numGroups * numTiles * floatsPerTile);
        groupSums.allocate (numGroups * floatsPerTile);
        accumulator.allocate (numTiles * floatsPerTile);
        spectrum.allocate (fftSize + 2);
        inputFrame.allocate (fftSize);
        outputFrame.allocate (fftSize);
        overlap.allocate (B);
        if (packed)
        {
            responseDC.allocate (responseSpan + maxGroups);
            responseNyquist.allocate (responseSpan + maxGroups);
        }

        // Partition spectra, scaled so that forward and inverse transforms give unity.
        const float scale = 1.0f / (float) fftSize;
        for (size_t p = 0; p < numPartitions; ++p)
        {
            const size_t start = p * B;
            const size_t n = std::min (B, irLength - start);
            inputFrame.clear();
            for (size_t i = 0; i < n; ++i)
                inputFrame.data()[i] = ir[start + i] * scale;

            fftwf_execute_dft_r2c (plans->forward, inputFrame.data(), reinterpret_cast<fftwf_complex*> (spectrum.data()));
            toTiles (spectrum.data(), response.data() + p * floatsPerTile, responseSpan * floatsPerTile);
            if (packed)
            {
                responseDC.data()[p] = response.data()[p * floatsPerTile];
                responseNyquist.data()[p] = response.data()[p * floatsPerTile + binsPerTile];
            }
        }
        inputFrame.clear();
        spectrum.clear();
        return true;
    }

    void FFTConvolver::toTiles (const float* bins, float* tiles, size_t tileStride) const noexcept
    {
        if (! packed)
        {
            for (size_t k = 0; k <= partitionSize; ++k)
            {
                tiles[k] = bins[2 * k];
                tiles[k + binsPerTile] = bins[2 * k + 1];
            }
            return;
        }

        // Four complex bins (re, im, re, im) at a time: reals to one half of
        // the tile, imaginary parts to the other.
        for (size_t t = 0; t < numTiles; ++t)
        {
            const float* c = bins + t * floatsPerTile;
            float* tile = tiles + t * tileStride;
            const __m128 c0 = _mm_loadu_ps (c), c1 = _mm_loadu_ps (c + 4);
            const __m128 c2 = _mm_loadu_ps (c + 8), c3 = _mm_loadu_ps (c + 12);
            _mm_storeu_ps (tile, _mm_shuffle_ps (c0, c1, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (tile + 4, _mm_shuffle_ps (c2, c3, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (tile + 8, _mm_shuffle_ps (c0, c1, _MM_SHUFFLE (3, 1, 3, 1)));
            _mm_storeu_ps (tile + 12, _mm_shuffle_ps (c2, c3, _MM_SHUFFLE (3, 1, 3, 1)));
        }
        tiles[binsPerTile] = bins[2 * partitionSize];
    }

    void FFTConvolver::fromTiles (const float* tiles, float* bins) const noexcept
    {
        if (! packed)
        {
            for (size_t k = 0; k <= partitionSize; ++k)
            {
                bins[2 * k] = tiles[k];
                bins[2 * k + 1] = tiles[k + binsPerTile];
            }
            return;
        }

        for (size_t t = 0; t < numTiles; ++t)
        {
            const float* tile = tiles + t * floatsPerTile;
            float* c = bins + t * floatsPerTile;
            const __m128 re0 = _mm_loadu_ps (tile), re1 = _mm_loadu_ps (tile + 4);
            const __m128 im0 = _mm_loadu_ps (tile + 8), im1 = _mm_loadu_ps (tile + 12);
            _mm_storeu_ps (c, _mm_unpacklo_ps (re0, im0));
            _mm_storeu_ps (c + 4, _mm_unpackhi_ps (re0, im0));
            _mm_storeu_ps (c + 8, _mm_unpacklo_ps (re1, im1));
            _mm_storeu_ps (c + 12, _mm_unpackhi_ps (re1, im1));
        }
        bins[1] = 0.0f;
        bins[2 * partitionSize] = tiles[binsPerTile];
        bins[2 * partitionSize + 1] = 0.0f;
    }

    void FFTConvolver::multiplyAdd (float* out, const float* base, const float* x, const float* h,
                                    size_t firstTile, size_t endTile) const noexcept
    {
        // x and h: tile 0 of one partition, in history and response order.
        const size_t xStride = numPartitions * floatsPerTile, hStride = responseSpan * floatsPerTile;
        const float dc = base[0], nyquist = base[binsPerTile]; // out may be base
        kernels->multiplyAdd (out + firstTile * floatsPerTile, base + firstTile * floatsPerTile, x + firstTile * xStride, xStride,
                              h + firstTile * hStride, hStride, endTile - firstTile);
        if (packed && firstTile == 0)
        {
            // Bin 0 holds two real bins: DC, and Nyquist in place of the imaginary part.
            out[0] = dc + x[0] * h[0];
            out[binsPerTile] = nyquist + x[binsPerTile] * h[binsPerTile];
        }
    }

    void FFTConvolver::process (const float* input, float* output, size_t numSamples) noexcept
    {
        if (numSamples == 0)
            return;

        if (numPartitions == 0)
        {
            std::fill (output, output + numSamples, 0.0f);
            return;
        }

        const size_t B = partitionSize;
        auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.data());

        size_t done = 0;
        while (done < numSamples)
        {
            if (stopFlag.load (std::memory_order_relaxed))
            {
                std::fill (output + done, output + numSamples, 0.0f);
                stopFlag.store (false, std::memory_order_relaxed);
                return;
            }

            const size_t n = std::min (numSamples - done, B - inputPos);

            // The input is taken first, so that input and output may share memory.
            std::memcpy (inputFrame.data() + inputPos, input + done, n * sizeof (float));

            fftwf_execute_dft_r2c (plans->forward, inputFrame.data(), bins);
            float* current = historyTile (0, historyPos);
            toTiles (spectrum.data(), current, numPartitions * floatsPerTile);

            multiplyAdd (accumulator.data(), pendingTile (phase, 0), current, responseTile (0, 0), 0, numTiles);
            fromTiles (accumulator.data(), spectrum.data());
            fftwf_execute_dft_c2r (plans->inverse, bins, outputFrame.data());

            const float* result = outputFrame.data() + inputPos;
            const float* tail = overlap.data() + inputPos;
            for (size_t i = 0; i < n; ++i)
                output[done + i] = result[i] + tail[i];

            inputPos += n;
            done += n;

            if (inputPos == B)
            {
                // The partition is complete: keep the second half of its result
                // for the next one and bring the older partitions' sums forward.
                std::memcpy (overlap.data(), outputFrame.data() + B, B * sizeof (float));
                std::memset (inputFrame.data(), 0, B * sizeof (float));
                inputPos = 0;
                endPartition();
            }
        }
    }

    // Partition s is complete; X[s - q] is in history slot historyPos + q.
    // The current partition's own product comes in on every call; the rest,
    //     E[s'] = sum over p = 1 .. P-1 of X[s' - p] H[p],
    // is held in `pending` for the next G partitions. Group g recomputes its
    // bins of E[s + 1 .. s + G] in full at the boundaries where s = g modulo
    // G; at the other boundaries it adds the new spectrum's products X[s] H[p]
    // to those of its sums that are still to come.
    void FFTConvolver::endPartition() noexcept
    {
        const size_t G = numGroups;
        const size_t P = numPartitions;
        sumGroup (phase);

        const float* newest = historyTile (0, historyPos);
        for (size_t group = 0; group < G; ++group)
        {
            if (group == phase)
                continue;
            const size_t sinceSum = (phase + G - group) % G; // boundaries since its last full sum
            const size_t ahead = std::min (G - sinceSum, P - 1);
            for (size_t p = 1; p <= ahead; ++p)
            {
                float* sums = pendingTile ((phase + p) % G, 0);
                multiplyAdd (sums, sums, newest, responseTile (0, p), groupStart (group), groupStart (group + 1));
            }
        }

        historyPos = (historyPos + P - 1) % P;
        phase = (phase + 1) % G;
    }

    void FFTConvolver::sumGroup (size_t group) noexcept
    {
        const size_t G = numGroups;
        const size_t P = numPartitions;
        const size_t firstRun = P - historyPos; // slots historyPos .. P-1, then 0 .. historyPos-1
        float* sums = groupSums.data();

        for (size_t t = groupStart (group); t < groupStart (group + 1); ++t)
        {
            std::memset (sums, 0, G * floatsPerTile * sizeof (float));
            kernels->slidingSums (sums, historyTile (t, historyPos), responseTile (t, 1), firstRun, G);
            if (historyPos > 0)
                kernels->slidingSums (sums, historyTile (t, 0), responseTile (t, 1 + firstRun), historyPos, G);

            if (packed && t == 0)
                sumRealBins (sums);

            for (size_t j = 0; j < G; ++j)
                std::memcpy (pendingTile ((phase + 1 + j) % G, t), sums + j * floatsPerTile, floatsPerTile * sizeof (float));
        }
    }

    // DC and Nyquist share bin 0 as two real bins, which the complex sums get
    // wrong: they are summed again here, for all G outputs at once from the
    // response's own contiguous copy of them.
    void FFTConvolver::sumRealBins (float* sums) noexcept
    {
        v4sf dc[2] = {}, nyquist[2] = {};
        auto accumulate = [&] (const float* x, size_t firstPartition, size_t n)
        {
            const auto* hDC = responseDC.data() + firstPartition;
            const auto* hNyquist = responseNyquist.data() + firstPartition;
            for (size_t q = 0; q < n; ++q, x += floatsPerTile)
            {
                const float xDC = x[0], xNyquist = x[binsPerTile];
                for (size_t half = 0; half < 2; ++half)
                {
                    dc[half] += xDC * *reinterpret_cast<const v4sf*> (hDC + q + 4 * half);
                    nyquist[half] += xNyquist * *reinterpret_cast<const v4sf*> (hNyquist + q + 4 * half);
                }
            }
        };
        const size_t firstRun = numPartitions - historyPos;
        accumulate (historyTile (0, historyPos), 1, firstRun);
        accumulate (historyTile (0, 0), 1 + firstRun, historyPos);

        for (size_t j = 0; j < numGroups; ++j)
        {
            sums[j * floatsPerTile] = dc[j / 4][j % 4];
            sums[j * floatsPerTile + binsPerTile] = nyquist[j / 4][j % 4];
        }
    }

    void FFTConvolver::clearState() noexcept
    {
        history.clear();
        pending.clear();
        groupSums.clear();
        accumulator.clear();
        spectrum.clear();
        inputFrame.clear();
        outputFrame.clear();
        overlap.clear();
        inputPos = 0;
        historyPos = 0;
        phase = 0;
    }
}
