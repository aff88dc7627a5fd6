#pragma once

#include "dsp/fftconvolver/SpectrumKernels.h"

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
// The long sums over older partitions are spread evenly over partition
// boundaries: the bins are split into G groups, and at each boundary one
// group sums the products for the next G partitions in one pass over its
// spectra (see SpectrumKernels.h); the other groups only add the newest
// partition's few products to the sums they already hold.
//
// All memory is allocated and all FFT plans are made in init(); process()
// and clearState() allocate nothing, take no lock and make no system call.
namespace fftconvolver
{
    // Samples at the end of a response whose magnitude is below this are dropped.
    constexpr float silenceThreshold = 1.0e-6f;

    // Memory for spectra and FFTs, aligned to 64 bytes, zero-filled on allocation.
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
        // that outputs silence. The sums run on the fastest kernels this
        // processor has, or on those of the given level where it runs them.
        bool init (size_t blockSize, const float* ir, size_t irLength);
        bool init (size_t blockSize, const float* ir, size_t irLength, SimdLevel level);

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
        // FFT output (interleaved bins 0 .. B) to tiles, and back. From 8
        // partitions up the Nyquist bin (real) travels in the imaginary part
        // of bin 0 (real too), so that B bins make whole tiles.
        void toTiles (const float* spectrum, float* tiles, size_t tileStride) const noexcept;
        void fromTiles (const float* tiles, float* spectrum) const noexcept;
        // out = base + x h over all tiles (x and h one partition each).
        void multiplyAdd (float* out, const float* base, const float* x, const float* h, size_t firstTile, size_t endTile) const noexcept;
        void endPartition() noexcept;
        void sumGroup (size_t group) noexcept;
        void sumRealBins (float* sums) noexcept;

        float* historyTile (size_t tile, size_t slot) noexcept { return history.data() + (tile * numPartitions + slot) * floatsPerTile; }
        const float* responseTile (size_t tile, size_t p) const noexcept { return response.data() + (tile * responseSpan + p) * floatsPerTile; }
        float* pendingTile (size_t slot, size_t tile) noexcept { return pending.data() + (slot * numTiles + tile) * floatsPerTile; }
        size_t groupStart (size_t group) const noexcept { return group * numTiles / numGroups; }

        const FFTPlans* plans = nullptr;
        const SpectrumKernels* kernels = nullptr;
        size_t partitionSize = 0;   // B
        bool packed = false;        // Nyquist kept in bin 0 (partitions of 8 and more)
        size_t numTiles = 0;        // tiles per spectrum
        size_t numPartitions = 0;   // P
        size_t numGroups = 0;       // G: bin groups, and partitions summed ahead
        size_t responseSpan = 0;    // P + G: each tile's response partitions, zeros after P
        size_t inputPos = 0;        // samples of the current partition received so far
        size_t historyPos = 0;      // slot of the current partition's spectrum; older ones follow
        size_t phase = 0;           // index of the current partition, modulo G

        AlignedBuffer response;     // partition spectra, tile by tile, scaled by 1/2B
        AlignedBuffer history;      // input spectra, tile by tile, one slot per partition
        AlignedBuffer pending;      // G spectra: sums of older partitions' products for the next G partitions
        AlignedBuffer groupSums;    // G tiles: one tile's sums during a group pass
        AlignedBuffer accumulator;  // spectrum for the inverse transform, in tiles
        AlignedBuffer spectrum;     // interleaved complex bins 0 .. B
        AlignedBuffer inputFrame;   // 2B: current partition, then zeros
        AlignedBuffer outputFrame;  // 2B: inverse transform
        AlignedBuffer overlap;      // B: second half of the previous partition's result
        AlignedBuffer responseDC;      // packed only: bin 0's two real parts of each response
        AlignedBuffer responseNyquist; // partition, contiguous, zeros after P
    };
}
