#include "dsp/fftconvolver/FFTConvolver.h"
#include "dsp/fftconvolver/TwoStageFFTConvolver.h"
#include "dsp/Reverb.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace fft_convolver_test
{

using fftconvolver::FFTConvolver;
using fftconvolver::TwoStageFFTConvolver;

namespace
{
    std::vector<float> noise (size_t n, uint32_t seed, float gain = 1.0f)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-gain, gain);
        std::vector<float> v (n);
        for (auto& x : v)
            x = dist (rng);
        return v;
    }

    // A response that decays like a reverb and never drops below the silence threshold.
    std::vector<float> decayingResponse (size_t n, uint32_t seed)
    {
        auto v = noise (n, seed);
        for (size_t i = 0; i < n; ++i)
        {
            v[i] *= std::exp (-3.0f * (float) i / (float) std::max<size_t> (n, 1));
            if (std::abs (v[i]) < 1.0e-3f)
                v[i] = 1.0e-3f;
        }
        return v;
    }

    const std::vector<float>& plateLeft()
    {
        static const std::vector<float> left = []
        {
            std::vector<std::vector<float>> channels;
            int64_t length = 0;
            reverb::readWavResponse (BinaryData::A_Plate_short_wav, (size_t) BinaryData::A_Plate_short_wavSize, channels, length);
            return channels.empty() ? std::vector<float>() : channels[0];
        }();
        return left;
    }

    // Input that is mostly silent, so that a direct convolution stays cheap:
    // a noise burst at the start and a few scattered spikes.
    std::vector<float> sparseInput (size_t n, uint32_t seed)
    {
        std::vector<float> x (n, 0.0f);
        auto burst = noise (std::min<size_t> (n, 100), seed);
        std::copy (burst.begin(), burst.end(), x.begin());
        std::mt19937 rng (seed + 1);
        for (int k = 0; k < 6 && n > 0; ++k)
            x[rng() % n] += (k % 2 == 0 ? 0.8f : -0.6f);
        return x;
    }

    // Reference: direct linear convolution in double precision.
    std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
    {
        std::vector<double> y (x.size(), 0.0);
        for (size_t m = 0; m < x.size(); ++m)
        {
            if (x[m] == 0.0f)
                continue;
            const size_t end = std::min (h.size(), x.size() - m);
            for (size_t k = 0; k < end; ++k)
                y[m + k] += (double) x[m] * (double) h[k];
        }
        return y;
    }

    // Call lengths 0 .. 2.5 x the block size, in a fixed pseudo-random order.
    std::vector<size_t> callLengths (size_t total, size_t blockSize, uint32_t seed)
    {
        std::mt19937 rng (seed);
        std::vector<size_t> lengths;
        size_t sum = 0;
        while (sum < total)
        {
            size_t n = rng() % (blockSize * 5 / 2 + 2);
            n = std::min (n, total - sum);
            lengths.push_back (n);
            sum += n;
        }
        return lengths;
    }

    template <typename Convolver>
    std::vector<float> run (Convolver& c, const std::vector<float>& x, const std::vector<size_t>& lengths, bool inPlace)
    {
        std::vector<float> y (x.size(), 0.0f);
        size_t pos = 0;
        for (auto n : lengths)
        {
            if (inPlace)
            {
                std::copy (x.begin() + (long) pos, x.begin() + (long) (pos + n), y.begin() + (long) pos);
                c.process (y.data() + pos, y.data() + pos, n);
            }
            else
            {
                c.process (x.data() + pos, y.data() + pos, n);
            }
            pos += n;
        }
        return y;
    }

    double peakOf (const std::vector<double>& v)
    {
        double p = 0.0;
        for (auto x : v)
            p = std::max (p, std::abs (x));
        return p;
    }

    double maxError (const std::vector<float>& y, const std::vector<double>& ref)
    {
        double e = 0.0;
        for (size_t i = 0; i < y.size(); ++i)
            e = std::max (e, std::abs ((double) y[i] - ref[i]));
        return e;
    }

    std::vector<float> responseOfLength (int kind, size_t blockSize)
    {
        const size_t B = fftconvolver::nextPowerOfTwo (blockSize);
        switch (kind)
        {
            case 0: return {};
            case 1: return decayingResponse (1, 7);
            case 2: return decayingResponse (B - 1 == 0 ? 1 : B - 1, 8);
            case 3: return decayingResponse (B, 9);
            case 4: return decayingResponse (B + 1, 10);
            case 5: return decayingResponse (5 * B + 3, 11);
            default: return plateLeft();
        }
    }

    const char* kindName (int kind)
    {
        static const char* names[] = { "empty", "1", "B-1", "B", "B+1", "5B+3", "plate" };
        return names[kind];
    }
}

namespace
{
    // The plate's reference is shared by all block sizes: it is the costly one.
    const std::vector<float>& plateInput()
    {
        static const auto x = sparseInput (plateLeft().size() + 3 * 4096 + 17, 1234);
        return x;
    }

    const std::vector<double>& plateReference()
    {
        static const auto y = directConvolution (plateInput(), plateLeft());
        return y;
    }
}

namespace
{
    std::string nameOfBlockAndLevel (const testing::TestParamInfo<std::tuple<size_t, SimdLevel>>& info)
    {
        static const char* levels[] = { "plain", "avx", "avx2", "avx512" };
        return std::to_string (std::get<0> (info.param)) + "_" + levels[(int) std::get<1> (info.param)];
    }
}

// Every response length against every block size, with call lengths that are
// 0, shorter, longer and not multiples of the partition, in place and not, on
// each set of spectrum kernels this processor runs.
class FFTConvolverAgainstDirect : public testing::TestWithParam<std::tuple<size_t, SimdLevel>> {};

TEST_P (FFTConvolverAgainstDirect, MatchesDirectConvolution)
{
    ASSERT_EQ (plateLeft().size(), 66002u);
    const size_t blockSize = std::get<0> (GetParam());
    const auto level = std::get<1> (GetParam());
    if (! isSupported (level))
        GTEST_SKIP() << "this processor lacks these kernels";

    for (int kind = 0; kind <= 6; ++kind)
    {
        if (kind == 6 && blockSize < 37)
            continue; // thousands of tiny partitions: correct, but too slow for a unit test

        const auto h = responseOfLength (kind, blockSize);
        const bool isPlate = kind == 6;
        const size_t length = h.size() + 3 * std::max<size_t> (blockSize, 64) + 17;
        const auto x = isPlate ? plateInput() : sparseInput (length, (uint32_t) (blockSize * 31 + (size_t) kind));
        const auto ref = isPlate ? plateReference() : directConvolution (x, h);
        const auto lengths = callLengths (x.size(), blockSize, (uint32_t) blockSize + 5);
        const double tolerance = 1.0e-5 * std::max (peakOf (ref), 1.0e-3);

        // The plate runs once per block size, in place on odd sizes and out of place on even ones.
        for (bool inPlace : { false, true })
        {
            if (isPlate && inPlace != (blockSize % 2 == 1))
                continue;
            SCOPED_TRACE (testing::Message() << "block " << blockSize << ", response " << kindName (kind)
                                             << (inPlace ? ", in place" : ", out of place"));
            FFTConvolver c;
            ASSERT_TRUE (c.init (blockSize, h.data(), h.size(), level));
            const auto y = run (c, x, lengths, inPlace);
            EXPECT_LE (maxError (y, ref), tolerance);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, FFTConvolverAgainstDirect,
                          testing::Combine (testing::Values (1, 7, 13, 32, 37, 480, 512, 4096),
                                            testing::Values (SimdLevel::plain, SimdLevel::avx2, SimdLevel::avx512)),
                          nameOfBlockAndLevel);

TEST (FFTConvolver, PartitionsFollowTheBlockSize)
{
    const auto& plate = plateLeft();
    FFTConvolver c;
    ASSERT_TRUE (c.init (480, plate.data(), plate.size()));
    EXPECT_EQ (c.getPartitionSize(), 512u);
    EXPECT_EQ (c.getNumPartitions(), 129u); // 66,002 frames: the last one is above the silence threshold
    ASSERT_TRUE (c.init (512, plate.data(), plate.size()));
    EXPECT_EQ (c.getNumPartitions(), 129u);
    ASSERT_TRUE (c.init (64, plate.data(), plate.size()));
    EXPECT_EQ (c.getNumPartitions(), 1032u);
}

TEST (FFTConvolver, InitEdgeCases)
{
    std::vector<float> h (100, 0.5f);
    FFTConvolver c;
    EXPECT_FALSE (c.init (0, h.data(), h.size()));
    EXPECT_EQ (c.getNumPartitions(), 0u);

    // Trailing samples below 1e-6 are dropped: 100 loud samples and 500 quiet ones fit two partitions of 64.
    h.resize (600, 0.9e-6f);
    ASSERT_TRUE (c.init (64, h.data(), h.size()));
    EXPECT_EQ (c.getNumPartitions(), 2u);

    // Empty, null and all-quiet responses give a convolver that outputs silence.
    std::vector<float> quiet (300, -0.5e-6f);
    const auto x = noise (1000, 3);
    for (const float* ir : std::vector<const float*> { nullptr, quiet.data() })
    {
        ASSERT_TRUE (c.init (64, ir, ir == nullptr ? 0 : quiet.size()));
        std::vector<float> y (x.size(), 1.0f);
        c.process (x.data(), y.data(), y.size());
        for (auto v : y)
            ASSERT_EQ (v, 0.0f);
    }

    // A convolver that was never set up outputs silence as well.
    FFTConvolver fresh;
    std::vector<float> y (64, 1.0f);
    fresh.process (x.data(), y.data(), y.size());
    EXPECT_EQ (*std::max_element (y.begin(), y.end()), 0.0f);
}

// Output sample n depends only on input samples up to n, and an impulse
// comes back at its own sample (no latency).
TEST (FFTConvolver, ZeroLatencyAndCausal)
{
    const auto h = decayingResponse (3000, 11);
    for (size_t blockSize : { 64u, 500u })
    {
        const auto lengths = callLengths (8000, blockSize, 99);
        auto a = noise (8000, 12);
        auto b = a;
        const size_t change = 2345;
        for (size_t i = change; i < b.size(); ++i)
            b[i] = -b[i] + 0.25f;

        FFTConvolver ca, cb;
        ca.init (blockSize, h.data(), h.size());
        cb.init (blockSize, h.data(), h.size());
        const auto ya = run (ca, a, lengths, false);
        const auto yb = run (cb, b, lengths, false);
        for (size_t i = 0; i < change; ++i)
            ASSERT_NEAR (ya[i], yb[i], 1.0e-4) << "sample " << i;
        EXPECT_GT (std::abs (ya[change] - yb[change]), 0.01f);

        std::vector<float> impulse (4000, 0.0f);
        impulse[777] = 1.0f;
        FFTConvolver ci;
        ci.init (blockSize, h.data(), h.size());
        const auto yi = run (ci, impulse, callLengths (impulse.size(), blockSize, 98), true);
        for (size_t i = 0; i < 777; ++i)
            ASSERT_NEAR (yi[i], 0.0f, 1.0e-6);
        for (size_t k = 0; k < 3000 && 777 + k < yi.size(); ++k)
            ASSERT_NEAR (yi[777 + k], h[k], 1.0e-5) << "lag " << k;
    }
}

TEST (FFTConvolver, ClearStateThenImpulseEqualsFreshConvolver)
{
    const auto h = decayingResponse (5000, 21);
    FFTConvolver used, fresh;
    used.init (128, h.data(), h.size());
    fresh.init (128, h.data(), h.size());

    const auto loud = noise (3333, 22); // leaves the convolver mid-partition
    std::vector<float> sink (loud.size());
    used.process (loud.data(), sink.data(), loud.size());
    used.clearState();

    std::vector<float> impulse (7000, 0.0f);
    impulse[5] = 1.0f;
    const auto lengths = callLengths (impulse.size(), 128, 4);
    const auto a = run (used, impulse, lengths, false);
    const auto b = run (fresh, impulse, lengths, false);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1.0e-6) << "sample " << i;
}

TEST (FFTConvolver, StopFlagEndsProcessingEarlyAndIsCleared)
{
    const auto h = decayingResponse (1000, 31);
    FFTConvolver c;
    c.init (64, h.data(), h.size());
    const auto x = noise (256, 32);
    std::vector<float> y (x.size(), 1.0f);
    c.stopFlag = true;
    c.process (x.data(), y.data(), y.size());
    EXPECT_FALSE (c.stopFlag.load());
    for (auto v : y)
        ASSERT_EQ (v, 0.0f);
}

//==============================================================================
struct TwoStageSizes
{
    size_t head, tail, calls;
    bool inPlace;
};

class TwoStageAgainstDirect : public testing::TestWithParam<TwoStageSizes> {};

TEST_P (TwoStageAgainstDirect, EqualsUniformConvolver)
{
    const auto& plate = plateLeft();
    const auto& x = plateInput();
    const auto& ref = plateReference();
    const double tolerance = 1.0e-5 * peakOf (ref);
    const auto s = GetParam();

    TwoStageFFTConvolver two;
    ASSERT_TRUE (two.init (s.head, s.tail, plate.data(), plate.size()));
    EXPECT_EQ (two.getHeadPartitionSize(), fftconvolver::nextPowerOfTwo (std::min (s.head, s.tail)));
    EXPECT_EQ (two.getTailPartitionSize(), fftconvolver::nextPowerOfTwo (std::max (s.head, s.tail)));

    const auto lengths = callLengths (x.size(), s.calls, (uint32_t) s.head);
    const auto a = run (two, x, lengths, s.inPlace);
    EXPECT_LE (maxError (a, ref), tolerance);

    // And sample for sample the same as the uniform convolver at the head size.
    FFTConvolver uniform;
    ASSERT_TRUE (uniform.init (s.head, plate.data(), plate.size()));
    const auto b = run (uniform, x, lengths, s.inPlace);
    double diff = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        diff = std::max (diff, (double) std::abs (a[i] - b[i]));
    EXPECT_LE (diff, tolerance);
}

INSTANTIATE_TEST_SUITE_P (HeadAndTail, TwoStageAgainstDirect,
                          testing::Values (TwoStageSizes { 64, 128, 64, false }, TwoStageSizes { 480, 960, 480, true },
                                           TwoStageSizes { 256, 4096, 300, false }, TwoStageSizes { 4096, 256, 77, true },
                                           TwoStageSizes { 128, 128, 1000, false }));

TEST (TwoStageFFTConvolver, ShortResponsesAndEdgeCases)
{
    TwoStageFFTConvolver c;
    std::vector<float> h (10, 0.25f);
    EXPECT_FALSE (c.init (0, 128, h.data(), h.size()));
    EXPECT_FALSE (c.init (64, 0, h.data(), h.size()));

    // Responses ending inside the head, inside the near tail and just past it.
    for (size_t len : { 0u, 1u, 127u, 128u, 129u, 255u, 256u, 257u })
    {
        SCOPED_TRACE (len);
        const auto hr = decayingResponse (len, (uint32_t) len + 50);
        const auto x = sparseInput (len + 700, 51);
        const auto ref = directConvolution (x, hr);
        ASSERT_TRUE (c.init (64, 128, hr.data(), hr.size()));
        const auto y = run (c, x, callLengths (x.size(), 64, 52), true);
        EXPECT_LE (maxError (y, ref), 1.0e-5 * std::max (peakOf (ref), 1.0e-3));
    }
}

TEST (TwoStageFFTConvolver, ClearStateThenImpulseEqualsFreshConvolver)
{
    const auto h = decayingResponse (20000, 61);
    TwoStageFFTConvolver used, fresh;
    used.init (64, 256, h.data(), h.size());
    fresh.init (64, 256, h.data(), h.size());

    const auto loud = noise (5000, 62);
    std::vector<float> sink (loud.size());
    used.process (loud.data(), sink.data(), loud.size());
    used.clearState();

    std::vector<float> impulse (22000, 0.0f);
    impulse[3] = 1.0f;
    const auto lengths = callLengths (impulse.size(), 64, 63);
    const auto a = run (used, impulse, lengths, false);
    const auto b = run (fresh, impulse, lengths, false);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1.0e-6) << "sample " << i;
}

namespace
{
    // A background that runs only when asked: the test decides whether a run
    // has finished by the time its result is due.
    struct ManualBackground : TwoStageFFTConvolver
    {
        int starts = 0, waits = 0;
        bool outstanding = false;
        std::vector<bool> waitResults; // per wait; missing entries finish the run

        bool startBackgroundProcessing() override
        {
            ++starts;
            outstanding = true;
            return true;
        }

        bool waitForBackgroundProcessing() override
        {
            const size_t w = (size_t) waits++;
            if (w < waitResults.size() && ! waitResults[w])
                return false;
            finish();
            return true;
        }

        void finish()
        {
            if (outstanding)
                doBackgroundProcessing();
            outstanding = false;
        }
    };
}

// When the background run is late, that period's far tail is left out and
// the result arrives one period late; nothing is torn or doubled.
TEST (TwoStageFFTConvolver, LateBackgroundRunIsSkippedNotTorn)
{
    const size_t T = 256;
    const auto h = decayingResponse (8 * T, 71);
    ManualBackground c;
    ASSERT_TRUE (c.init (64, T, h.data(), h.size()));
    c.waitResults = { false }; // the first wait (end of period 1) finds the run of period 0 unfinished

    std::vector<float> x (7 * T, 0.0f);
    x[0] = 1.0f;
    const auto y = run (c, x, callLengths (x.size(), 64, 72), false);

    EXPECT_EQ (c.getLateTailCount(), 1u);
    EXPECT_EQ (c.starts, 6); // at the ends of periods 0, 2, 3, 4, 5 and 6: none while the run is late
    for (size_t k = 0; k < 2 * T; ++k)
        ASSERT_NEAR (y[k], h[k], 1.0e-5) << "head and near tail, sample " << k;
    for (size_t k = 2 * T; k < 3 * T; ++k)
        ASSERT_NEAR (y[k], 0.0f, 1.0e-6) << "skipped period, sample " << k;
    for (size_t k = 3 * T; k < 5 * T; ++k)
        ASSERT_NEAR (y[k], h[k - T], 1.0e-5) << "late far tail, sample " << k;
}

// clearState() while a run is outstanding: that run's result and the
// background history it leaves behind never reach the output.
TEST (TwoStageFFTConvolver, FlushDuringOutstandingRunDiscardsItsResult)
{
    const size_t T = 256;
    const auto h = decayingResponse (12 * T, 81);
    ManualBackground used;
    TwoStageFFTConvolver fresh;
    ASSERT_TRUE (used.init (64, T, h.data(), h.size()));
    ASSERT_TRUE (fresh.init (64, T, h.data(), h.size()));

    // Loud input for a few periods; leave a run outstanding, mid-period.
    const auto loud = noise (4 * T + 100, 82);
    std::vector<float> sink (loud.size());
    used.process (loud.data(), sink.data(), loud.size());
    ASSERT_TRUE (used.outstanding);
    used.clearState();

    // The stale run finishes afterwards (from its own input) and reports back at the next boundary.
    std::vector<float> impulse (10 * T, 0.0f);
    impulse[10] = 1.0f;
    const auto lengths = callLengths (impulse.size(), 64, 83);
    const auto a = run (used, impulse, lengths, false);
    const auto b = run (fresh, impulse, lengths, false);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1.0e-6) << "sample " << i;
}

} // namespace fft_convolver_test
} // namespace
