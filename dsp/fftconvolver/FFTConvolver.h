#pragma once

#include <atomic>
#include <cstddef>

// A small FFT convolution kit on FFTW3 (single precision).
//
// FFTConvolver: uniformly partitioned convolution with no added latency.
// The response is cut into partitions of B samples (B = the smallest power of
// two not below the block size) and kept as spectra of size 2B; the input
// spectra of the last partitions run through a frequency-domain delay line.
// Whatever the call length, every output sample is the exact linear
// convolution of the input stream so far with the response: the partition
// being filled is transformed again on every call, zero-padded.
//
// All memory is allocated and all FFT plans are made in init(); process()
// and clearState() allocate nothing, take no lock and make no system call.
namespace fftconvolver
{
    // Samples at the end of a response whose magnitude is below this are dropped.
    constexpr float silenceThreshold = 1.0e-6f;

    // FFT memory, aligned as FFTW likes it, zero-filled on allocation.
    class AlignedBuffer
    {
    public:
        AlignedBuffer() = default;
        ~AlignedBuffer();
        AlignedBuffer (const AlignedBuffer&) = delete;
        AlignedBuffer& operator= (const AlignedBuffer&) = delete;

        void allocate (size_t numFloats);
        void release();
        void clear();
        float* data() noexcept { return ptr; }
        const float* data() const noexcept { return ptr; }
        size_t size() const noexcept { return count; }

    private:
        float* ptr = nullptr;
        size_t count = 0;
    };

    // The smallest power of two not below n (n >= 1; 1 for n == 0).
    size_t nextPowerOfTwo (size_t n) noexcept;

    // Length of a response once trailing samples below the silence threshold are dropped.
    size_t trimmedLength (const float* ir, size_t length) noexcept;

    struct FFTPlans;

    class FFTConvolver
    {
    public:
        FFTConvolver();
        virtual ~FFTConvolver();
        FFTConvolver (const FFTConvolver&) = delete;
        FFTConvolver& operator= (const FFTConvolver&) = delete;

        // Drops any earlier response and state. Returns false (nothing loaded)
        // for a block size of 0. An empty or silent response gives a convolver
        // that outputs silence.
        bool init (size_t blockSize, const float* ir, size_t irLength);

        // Convolves numSamples of input; input and output may be the same array.
        // While stopFlag is set the call ends at its next partition step, clears
        // the flag and leaves zeros in the rest of the output.
        void process (const float* input, float* output, size_t numSamples) noexcept;

        // Forgets all signal history; keeps the response and the partitioning.
        void clearState() noexcept;

        size_t getPartitionSize() const noexcept { return partitionSize; }
        size_t getNumPartitions() const noexcept { return numPartitions; }

        std::atomic<bool> stopFlag { false };

    private:
        void reset();
        void multiplyAccumulate (float* accRe, float* accIm, const float* aRe, const float* aIm,
                                 const float* bRe, const float* bIm) const noexcept;
        // Spectra are multiplied over B bins: the Nyquist bin (real) travels
        // in the imaginary part of bin 0 (real too) from the forward transform
        // until just before the inverse one.
        void pack (float* re, float* im) const noexcept;
        // Two products of one spectrum a: acc += a b and acc2 += a c.
        void multiplyAccumulateTwice (float* accRe, float* accIm, float* acc2Re, float* acc2Im,
                                      const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                                      const float* cRe, const float* cIm) const noexcept;
        void sumEarlierPartitions() noexcept;
        void unpack (float* re, float* im) const noexcept;
        float* historyRe (size_t slot) noexcept { return history.data() + slot * 2 * paddedBins; }
        float* historyIm (size_t slot) noexcept { return history.data() + slot * 2 * paddedBins + paddedBins; }
        const float* responseRe (size_t p) const noexcept { return response.data() + p * 2 * paddedBins; }
        const float* responseIm (size_t p) const noexcept { return response.data() + p * 2 * paddedBins + paddedBins; }

        const FFTPlans* plans = nullptr;
        size_t partitionSize = 0;   // B
        size_t paddedBins = 0;      // B + 1 rounded up for vector loops
        size_t productBins = 0;     // bins multiplied: B when packed, else paddedBins
        bool packed = false;        // Nyquist kept in bin 0 (partitions of 8 and more)
        size_t numPartitions = 0;
        size_t inputPos = 0;        // samples of the current partition received so far
        size_t historyPos = 0;      // slot of the current partition's spectrum

        AlignedBuffer response;     // partition spectra (re then im), scaled by 1/2B
        AlignedBuffer history;      // input spectra, one slot per partition
        AlignedBuffer earlier;      // sum of older partitions' products for the current partition (re, im)
        AlignedBuffer later;        // the same for the partition after it, all but its newest product
        bool laterReady = false;    // `later` holds that partial sum
        AlignedBuffer accumulator;  // scratch spectrum for the inverse transform (re, im)
        AlignedBuffer inputFrame;   // 2B: current partition, then zeros
        AlignedBuffer outputFrame;  // 2B: inverse transform
        AlignedBuffer overlap;      // B: second half of the previous partition's result
    };
}
