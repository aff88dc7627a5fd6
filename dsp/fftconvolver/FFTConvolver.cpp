#include "dsp/fftconvolver/FFTConvolver.h"

#include <fftw3.h>
#include <algorithm>
#include <cmath>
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
        ptr = static_cast<float*> (fftwf_malloc (numFloats * sizeof (float)));
        if (ptr == nullptr)
            throw std::bad_alloc();
        count = numFloats;
        clear();
    }

    void AlignedBuffer::release()
    {
        if (ptr != nullptr)
            fftwf_free (ptr);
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
    // execute calls are safe from any thread as long as the arrays are laid out
    // as when planning: every array comes from fftwf_malloc, every spectrum
    // slot starts at a multiple of 64 bytes from it and keeps its imaginary
    // half at the same distance from its real half.
    struct FFTPlans
    {
        size_t size = 0;
        fftwf_plan forward = nullptr;  // real 2B -> split complex B+1
        fftwf_plan inverse = nullptr;  // split complex B+1 -> real 2B
    };

    namespace
    {
        constexpr size_t binAlignment = 8; // floats: 32 bytes, so every spectrum slot starts 64-byte aligned

        size_t padBins (size_t bins) { return (bins + binAlignment - 1) / binAlignment * binAlignment; }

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

            // Split spectra are always laid out as [re | im] with im = re + padded bins:
            // FFTW may build the distance between the two into the plan.
            const size_t bins = padBins (fftSize / 2 + 1);
            AlignedBuffer real, spectrum;
            real.allocate (fftSize);
            spectrum.allocate (2 * bins);
            float* re = spectrum.data();
            float* im = re + bins;

            fftwf_iodim dim { (int) fftSize, 1, 1 };
            auto plans = std::make_unique<FFTPlans>();
            plans->size = fftSize;
            for (auto flags : { FFTW_MEASURE, FFTW_ESTIMATE })
            {
                if (plans->forward == nullptr)
                    plans->forward = fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, real.data(), re, im, flags);
                if (plans->inverse == nullptr)
                    plans->inverse = fftwf_plan_guru_split_dft_c2r (1, &dim, 0, nullptr, re, im, real.data(), flags);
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

        // Four floats at a 16-byte aligned address (every spectrum array is).
        typedef float v4sf __attribute__ ((vector_size (16), may_alias));
    }

    //==============================================================================
    FFTConvolver::FFTConvolver() = default;

    FFTConvolver::~FFTConvolver() = default;

    void FFTConvolver::reset()
    {
        plans = nullptr;
        partitionSize = paddedBins = productBins = numPartitions = 0;
        packed = false;
        inputPos = historyPos = 0;
        response.release();
        history.release();
        earlier.release();
        later.release();
        laterReady = false;
        accumulator.release();
        inputFrame.release();
        outputFrame.release();
        overlap.release();
    }

    bool FFTConvolver::init (size_t blockSize, const float* ir, size_t irLength)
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

        partitionSize = B;
        paddedBins = padBins (B + 1);
        packed = B >= 8;
        productBins = packed ? B : paddedBins;
        numPartitions = (irLength + B - 1) / B;

        response.allocate (numPartitions * 2 * paddedBins);
        history.allocate (numPartitions * 2 * paddedBins);
        earlier.allocate (2 * paddedBins);
        later.allocate (2 * paddedBins);
        accumulator.allocate (2 * paddedBins);
        inputFrame.allocate (fftSize);
        outputFrame.allocate (fftSize);
        overlap.allocate (B);

        // Partition spectra, scaled so that forward and inverse transforms give unity.
        const float scale = 1.0f / (float) fftSize;
        for (size_t p = 0; p < numPartitions; ++p)
        {
            const size_t start = p * B;
            const size_t n = std::min (B, irLength - start);
            inputFrame.clear();
            for (size_t i = 0; i < n; ++i)
                inputFrame.data()[i] = ir[start + i] * scale;

            auto* re = response.data() + p * 2 * paddedBins;
            fftwf_execute_split_dft_r2c (plans->forward, inputFrame.data(), re, re + paddedBins);
            pack (re, re + paddedBins);
        }
        inputFrame.clear();
        return true;
    }

    void FFTConvolver::multiplyAccumulate (float* accRe, float* accIm, const float* aRe, const float* aIm,
                                           const float* bRe, const float* bIm) const noexcept
    {
        auto* sumRe = reinterpret_cast<v4sf*> (accRe);
        auto* sumIm = reinterpret_cast<v4sf*> (accIm);
        const auto* xr = reinterpret_cast<const v4sf*> (aRe);
        const auto* xi = reinterpret_cast<const v4sf*> (aIm);
        const auto* hr = reinterpret_cast<const v4sf*> (bRe);
        const auto* hi = reinterpret_cast<const v4sf*> (bIm);
        const float dc = accRe[0], nyquist = accIm[0];
        for (size_t v = 0, n = productBins / 4; v < n; ++v)
        {
            sumRe[v] += xr[v] * hr[v] - xi[v] * hi[v];
            sumIm[v] += xr[v] * hi[v] + xi[v] * hr[v];
        }
        if (packed)
        {
            // Bin 0 holds two real bins: DC, and Nyquist in place of the imaginary part.
            accRe[0] = dc + aRe[0] * bRe[0];
            accIm[0] = nyquist + aIm[0] * bIm[0];
        }
    }

    void FFTConvolver::multiplyAccumulateTwice (float* accRe, float* accIm, float* acc2Re, float* acc2Im,
                                                const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                                                const float* cRe, const float* cIm) const noexcept
    {
        auto* sumRe = reinterpret_cast<v4sf*> (accRe);
        auto* sumIm = reinterpret_cast<v4sf*> (accIm);
        auto* sum2Re = reinterpret_cast<v4sf*> (acc2Re);
        auto* sum2Im = reinterpret_cast<v4sf*> (acc2Im);
        const auto* xr = reinterpret_cast<const v4sf*> (aRe);
        const auto* xi = reinterpret_cast<const v4sf*> (aIm);
        const auto* hr = reinterpret_cast<const v4sf*> (bRe);
        const auto* hi = reinterpret_cast<const v4sf*> (bIm);
        const auto* gr = reinterpret_cast<const v4sf*> (cRe);
        const auto* gi = reinterpret_cast<const v4sf*> (cIm);
        const float dc = accRe[0], nyquist = accIm[0], dc2 = acc2Re[0], nyquist2 = acc2Im[0];
        for (size_t v = 0, n = productBins / 4; v < n; ++v)
        {
            const v4sf r = xr[v], i = xi[v];
            sumRe[v] += r * hr[v] - i * hi[v];
            sumIm[v] += r * hi[v] + i * hr[v];
            sum2Re[v] += r * gr[v] - i * gi[v];
            sum2Im[v] += r * gi[v] + i * gr[v];
        }
        if (packed)
        {
            accRe[0] = dc + aRe[0] * bRe[0];
            accIm[0] = nyquist + aIm[0] * bIm[0];
            acc2Re[0] = dc2 + aRe[0] * cRe[0];
            acc2Im[0] = nyquist2 + aIm[0] * cIm[0];
        }
    }

    void FFTConvolver::pack (float* re, float* im) const noexcept
    {
        if (packed)
            im[0] = re[partitionSize];
    }

    void FFTConvolver::unpack (float* re, float* im) const noexcept
    {
        if (packed)
        {
            re[partitionSize] = im[0];
            im[0] = 0.0f;
            im[partitionSize] = 0.0f;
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
        float* accRe = accumulator.data();
        float* accIm = accRe + paddedBins;
        const float* earlierRe = earlier.data();
        const float* earlierIm = earlierRe + paddedBins;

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

            float* curRe = historyRe (historyPos);
            float* curIm = historyIm (historyPos);
            fftwf_execute_split_dft_r2c (plans->forward, inputFrame.data(), curRe, curIm);
            pack (curRe, curIm);

            std::memcpy (accRe, earlierRe, productBins * sizeof (float));
            std::memcpy (accIm, earlierIm, productBins * sizeof (float));
            multiplyAccumulate (accRe, accIm, curRe, curIm, responseRe (0), responseIm (0));
            unpack (accRe, accIm);
            fftwf_execute_split_dft_c2r (plans->inverse, accRe, accIm, outputFrame.data());

            const float* result = outputFrame.data() + inputPos;
            const float* tail = overlap.data() + inputPos;
            for (size_t i = 0; i < n; ++i)
                output[done + i] = result[i] + tail[i];

            inputPos += n;
            done += n;

            if (inputPos == B)
            {
                // The partition is complete: keep the second half of its result
                // for the next one and sum the older partitions' products that
                // the next partition will need.
                std::memcpy (overlap.data(), outputFrame.data() + B, B * sizeof (float));
                std::memset (inputFrame.data(), 0, B * sizeof (float));
                inputPos = 0;
                historyPos = (historyPos + 1) % numPartitions;

                sumEarlierPartitions();
            }
        }
    }

    // Slot k back from the current one holds the spectrum of the partition
    // that ended k partitions ago, X[-k]; the next partition needs
    //     earlier = sum over p = 1 .. P-1 of X[1-p] H[p].
    // The one after it needs X[0] H[1] plus terms of partitions that exist
    // already, so with three partitions or more every other boundary sums both
    // in one pass (each spectrum read once for two products, which halves the
    // memory traffic of the long sum), and the boundary after it adds the one
    // missing product.
    void FFTConvolver::sumEarlierPartitions() noexcept
    {
        const size_t P = numPartitions;
        float* sumRe = earlier.data();
        float* sumIm = sumRe + paddedBins;
        auto back = [this, P] (size_t k) { return (historyPos + P - k) % P; };

        if (P < 3)
        {
            std::memset (sumRe, 0, 2 * paddedBins * sizeof (float));
            for (size_t p = 1; p < P; ++p)
                multiplyAccumulate (sumRe, sumIm, historyRe (back (p)), historyIm (back (p)), responseRe (p), responseIm (p));
            return;
        }

        if (laterReady)
        {
            const size_t slot = back (1);
            std::memcpy (sumRe, later.data(), 2 * paddedBins * sizeof (float));
            multiplyAccumulate (sumRe, sumIm, historyRe (slot), historyIm (slot), responseRe (1), responseIm (1));
            laterReady = false;
            return;
        }

        float* nextRe = later.data();
        float* nextIm = nextRe + paddedBins;
        std::memset (sumRe, 0, 2 * paddedBins * sizeof (float));
        std::memset (nextRe, 0, 2 * paddedBins * sizeof (float));
        for (size_t p = 1; p + 1 < P; ++p)
        {
            const size_t slot = back (p);
            multiplyAccumulateTwice (sumRe, sumIm, nextRe, nextIm, historyRe (slot), historyIm (slot),
                                     responseRe (p), responseIm (p), responseRe (p + 1), responseIm (p + 1));
        }
        const size_t last = back (P - 1);
        multiplyAccumulate (sumRe, sumIm, historyRe (last), historyIm (last), responseRe (P - 1), responseIm (P - 1));
        laterReady = true;
    }

    void FFTConvolver::clearState() noexcept
    {
        history.clear();
        earlier.clear();
        later.clear();
        laterReady = false;
        accumulator.clear();
        inputFrame.clear();
        outputFrame.clear();
        overlap.clear();
        inputPos = 0;
        historyPos = 0;
    }
}
