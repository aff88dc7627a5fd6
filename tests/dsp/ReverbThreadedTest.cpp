/*
 * Tests the threaded convolution reverb and the parts it runs on: the wait-budget and queue-count
 * helpers, MicrosecondEvent, RTJobQueue, and RTFastReverb itself. RTFastReverb assigns worker
 * queues round robin to its convolvers. With unlimited waits, its output must match RTSingleReverb
 * on the same plate within 1e-5 of the reference's peak. With busy workers, bypass flushes,
 * preparing again and destruction mid-run, its output must stay finite and bounded. Helpers build
 * the plate as an AudioBuffer, seeded noise bursts and buffer comparisons.
 */
#include "dsp/ThreadedReverb.h"
#include "tests/dsp/ReverbTestSupport.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace reverb_threaded_test
{

namespace
{
    // Copies the decoded plate into a buffer sized by its channel count and length, the form
    // setImpulseResponse takes.
    juce::AudioBuffer<float> plateBuffer()
    {
        std::vector<std::vector<float>> c;
        int64_t length = 0;
        reverb::readWavResponse (BinaryData::A_Plate_short_wav, (size_t) BinaryData::A_Plate_short_wavSize, c, length);
        juce::AudioBuffer<float> b ((int) c.size(), (int) length);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.copyFrom (ch, 0, c[(size_t) ch].data(), b.getNumSamples());
        return b;
    }

    // Noise fills only the first `burst` samples, capped at `length`, with silence after it, so
    // the reverb tail can be seen on its own. The same seed gives the same burst.
    juce::AudioBuffer<float> noiseBurst (int channels, int length, int burst, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> d (-0.5f, 0.5f);
        juce::AudioBuffer<float> b (channels, length);
        b.clear();
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < std::min (burst, length); ++i)
                b.setSample (ch, i, d (rng));
        return b;
    }

    using reverbtest::runInPlace;

    // b must have at least a's channels and samples, since only a's size is walked.
    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float d = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                d = std::max (d, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return d;
    }

    bool allFinite (const juce::AudioBuffer<float>& a)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (! std::isfinite (a.getSample (ch, i)))
                    return false;
        return true;
    }
}

TEST (ThreadedReverbSetup, WaitBudgetIsAFractionOfTheBlock)
{
    struct Case { int block; float rate; int channels; int32_t expected; };
    // Doubling the channels from one to two halves the budget, from 2902 to 1451, and zero
    // channels get the one-channel budget. A zero or negative rate, a zero block, or a one-sample
    // block at 192 kHz over eight channels all yield 1, never 0 or a negative wait.
    for (auto c : { Case { 512, 44100.0f, 2, 1451 }, Case { 512, 44100.0f, 1, 2902 }, Case { 1, 192000.0f, 8, 1 },
                    Case { 512, 0.0f, 2, 1 }, Case { 512, 44100.0f, 0, 2902 }, Case { 0, 44100.0f, 2, 1 },
                    Case { 512, -48000.0f, 2, 1 } })
        EXPECT_EQ (reverb::waitTimeoutFor (c.block, c.rate, c.channels), c.expected)
            << c.block << " samples at " << c.rate << " Hz, " << c.channels << " channels";
}

TEST (ThreadedReverbSetup, QueuesAndTheirConvolvers)
{
    // The count is the channel count capped at the second argument, with at least one queue: 6
    // channels over 4 give 4, and a 0 in either argument gives 1.
    EXPECT_EQ (reverb::queueCountFor (2, 4), 2);
    EXPECT_EQ (reverb::queueCountFor (6, 4), 4);
    EXPECT_EQ (reverb::queueCountFor (0, 4), 1);
    EXPECT_EQ (reverb::queueCountFor (2, 0), 1);

    RTFastReverb<1> reverb;
    prepareStage (reverb, { 44100.0, 512, 6 });
    ASSERT_EQ (reverb.convolvers.size(), 6u);
    ASSERT_EQ ((int) reverb.jobQueues.size(), reverb.numQueues);
    // The machine's physical CPU count sets the cap, so the number of queues varies by machine
    // while its relation to queueCountFor does not.
    EXPECT_EQ (reverb.numQueues, reverb::queueCountFor (6, juce::SystemStats::getNumPhysicalCpus()));
    for (size_t i = 0; i < 6; ++i)
    {
        // Convolver i uses queue i mod numQueues; with 4 queues, convolvers 4 and 5 share queues 0
        // and 1. Each convolver gets the budget computed for the whole six-channel spec.
        EXPECT_EQ (reverb.convolvers[i]->jobQueue, reverb.jobQueues[i % (size_t) reverb.numQueues].get());
        EXPECT_EQ (reverb.convolvers[i]->waitTimeoutMicroseconds, reverb::waitTimeoutFor (512, 44100.0f, 6));
        EXPECT_TRUE (reverb.jobQueues[i % (size_t) reverb.numQueues]->isThreadRunning());
    }

    RTFastReverb<0> mono;
    // The mono-sum stage needs one convolver and so one queue, even with two channels prepared.
    prepareStage (mono, { 48000.0, 256, 2 });
    EXPECT_EQ (mono.numQueues, 1);
    EXPECT_EQ (mono.convolvers.size(), 1u);

    // No channels, no rate: still one queue and no division by zero.
    RTFastReverb<1> empty;
    prepareStage (empty, { 0.0, 256, 0 });
    EXPECT_EQ (empty.numQueues, 1);
    EXPECT_TRUE (empty.convolvers.empty());
}

TEST (ThreadedReverbSetup, ZeroBlockSizeBypasses)
{
    RTFastReverb<1> reverb;
    prepareStage (reverb, { 44100.0, 0, 2 });
    // With a block size of 0, setImpulseResponse refuses the plate and the stage bypasses itself.
    EXPECT_FALSE (reverb.setImpulseResponse (plateBuffer()));
    EXPECT_TRUE (reverb.isBypassed());
}

TEST (ConcurrentMicrosecondEvent, WaitSignalAndReset)
{
    MicrosecondEvent e;
    const auto t0 = std::chrono::steady_clock::now();
    // Nothing has been signalled, so wait(0) returns at once and wait(1000) times out. The elapsed
    // time shows the second wait lasted at least its 1000 µs.
    EXPECT_FALSE (e.wait (0));
    EXPECT_FALSE (e.wait (1000));
    EXPECT_GE (std::chrono::steady_clock::now() - t0, std::chrono::microseconds (1000));

    e.signal();
    // A signal given before the wait is kept until a wait takes it, so wait(0) finds it.
    EXPECT_TRUE (e.wait (0));
    EXPECT_FALSE (e.wait (0)) << "automatic reset";

    e.signal();
    // reset drops a pending signal.
    e.reset();
    EXPECT_FALSE (e.wait (0));

    MicrosecondEvent manual (true);
    manual.signal();
    EXPECT_TRUE (manual.wait (0));
    EXPECT_TRUE (manual.wait (0)) << "manual reset keeps it set";

    // An unlimited wait returns once another thread signals.
    std::atomic<bool> woke { false };
    // wait(-1) has no time limit. The 5 ms sleep lets the waiter block first, but the test passes
    // either way, because an earlier signal stays set until a wait takes it.
    std::thread waiter ([&] { woke = e.wait (-1); });
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    e.signal();
    waiter.join();
    EXPECT_TRUE (woke.load());
}

namespace
{
    // Shared by every job. order records job ids as they run, under lock, because the worker
    // thread appends while the test thread reads.
    struct Counter
    {
        std::vector<int> order;
        std::mutex lock;
        int id = 0;
    };

    // Job payload: the counter to append to and the id to record.
    struct Tagged
    {
        Counter* counter;
        int id;
    };
}

TEST (ConcurrentJobQueue, RunsJobsInOrderAndWakesOnPush)
{
    Counter counter;
    std::vector<Tagged> jobs;
    for (int i = 0; i < 40; ++i) // more than the reserved nodes
        jobs.push_back ({ &counter, i });

    RTJobQueue<Tagged> queue;
    queue.startThread();
    for (auto& j : jobs)
        queue.push (&j, [] (Tagged* t)
        {
            // The job is a captureless function, so it reaches the counter and the id only through
            // the Tagged pointer.
            std::lock_guard<std::mutex> g (t->counter->lock);
            t->counter->order.push_back (t->id);
        });

    // Polls for about 2 s at most. The inner scope releases the lock before each sleep, so the
    // worker can append.
    for (int tries = 0; tries < 2000; ++tries)
    {
        {
            std::lock_guard<std::mutex> g (counter.lock);
            if (counter.order.size() == jobs.size())
                break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    std::lock_guard<std::mutex> g (counter.lock);
    ASSERT_EQ (counter.order.size(), jobs.size());
    // Jobs must run in push order, 0 through 39.
    for (int i = 0; i < (int) jobs.size(); ++i)
        EXPECT_EQ (counter.order[(size_t) i], i);
}

TEST (ConcurrentJobQueue, BoundedPushNeverGrowsTheQueue)
{
    // With capacity 4 and no thread taking jobs off, pushes fill the queue and then fail.
    RTJobQueue<int> queue (4); // not started: nothing is taken off
    int value = 0;
    int accepted = 0;
    for (int i = 0; i < 20; ++i)
        accepted += queue.tryPush (&value, [] (int*) {}) ? 1 : 0;
    // Of the 20 pushes, 3 or 4 may be accepted; after clear() there is room again.
    EXPECT_GE (accepted, 3);
    EXPECT_LE (accepted, 4);
    queue.clear();
    EXPECT_TRUE (queue.tryPush (&value, [] (int*) {}));
}

// With workers that keep up, the threaded reverb equals the uniform one.
TEST (ConcurrentFastReverb, MatchesUniformReverbWhenWorkersKeepUp)
{
    const auto response = plateBuffer();
    // 3000 noise samples in 16000, which leaves 13000 samples of pure tail.
    const auto input = noiseBurst (2, 16000, 3000, 7); // far past the two tail partitions on the audio thread

    RTSingleReverb<1> uniform;
    prepareStage (uniform, { 48000.0, 256, 2 });
    ASSERT_TRUE (uniform.loadEmbeddedImpulseResponse());
    const auto expected = runInPlace (uniform, input, 256);

    RTFastReverb<1> fast;
    prepareStage (fast, { 48000.0, 256, 2 });
    ASSERT_TRUE (fast.setImpulseResponse (response));
    for (auto& c : fast.convolvers)
        c->waitTimeoutMicroseconds = -1; // wait as long as it takes: nothing is late
    const auto first = runInPlace (fast, input, 256);
    // The tolerance is relative: 1e-5 of the reference's peak over all channels and samples.
    EXPECT_LT (maxDifference (first, expected), 1.0e-5f * expected.getMagnitude (0, expected.getNumSamples()));
    // Unlimited waits mean no tail could be late.
    for (auto& c : fast.convolvers)
        EXPECT_EQ (c->getLateTailCount(), 0u);

    // Bypass flushes once; processing resumes without the old tail and with the full response.
    juce::AudioBuffer<float> passing (2, 256);
    passing.clear();
    juce::dsp::AudioBlock<float> pb (passing);
    RTContext bypassed (pb, nullptr, true);
    processWithMix (fast, bypassed);
    EXPECT_TRUE (fast.flushed);
    processWithMix (fast, bypassed);

    // The reference is flushed too, so both stages run the input again from silence and must agree
    // as they did the first time.
    uniform.flush();
    const auto again = runInPlace (fast, input, 256);
    const auto expectedAgain = runInPlace (uniform, input, 256);
    EXPECT_LT (maxDifference (again, expectedAgain), 1.0e-5f * expected.getMagnitude (0, expected.getNumSamples()));
}

TEST (ConcurrentFastReverb, MonoSumMatchesUniformMonoSum)
{
    const auto input = noiseBurst (2, 20000, 2000, 8);
    RTSingleReverb<0> uniform;
    prepareStage (uniform, { 44100.0, 128, 2 });
    ASSERT_TRUE (uniform.loadEmbeddedImpulseResponse());
    const auto expected = runInPlace (uniform, input, 128);

    RTFastReverb<0> fast;
    prepareStage (fast, { 44100.0, 128, 2 });
    ASSERT_TRUE (fast.setImpulseResponse (plateBuffer()));
    // The mono-sum stage has one convolver, so one unlimited wait covers it.
    fast.convolvers[0]->waitTimeoutMicroseconds = -1;
    const auto out = runInPlace (fast, input, 128);
    EXPECT_LT (maxDifference (out, expected), 1.0e-5f * expected.getMagnitude (0, expected.getNumSamples()));
}

// Workers that cannot keep up: tails come late or are left out, never torn,
// nothing allocates or races, and flushes in between are safe.
TEST (ConcurrentFastReverb, LateWorkersAndFlushesStaySafe)
{
    RTFastReverb<1> fast;
    prepareStage (fast, { 48000.0, 64, 2 });
    ASSERT_TRUE (fast.setImpulseResponse (plateBuffer()));

    // Keep the worker busy for a while so that tail runs are late.
    static std::atomic<int> slowRuns { 0 };
    // The static lets the captureless job functions below use it without capturing. It is reset to
    // 0 because a static keeps its value across runs of the test.
    slowRuns = 0;
    // Three 4 ms jobs on queue 0 with no payload; they only hold that queue's worker while the
    // audio thread keeps producing blocks.
    for (int i = 0; i < 3; ++i)
        fast.jobQueues[0]->push (nullptr, [] (ThreadedConvolver*)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (4));
            ++slowRuns;
        });

    const auto source = noiseBurst (2, 64, 64, 9);
    uint64_t late = 0;
    for (int block = 0; block < 3000; ++block)
    {
        auto io = source; // fresh input every block: the output is not fed back
        // A burst every third block with silence in between, so tails from earlier bursts are
        // still being mixed in.
        if (block % 3 != 0)
            io.clear();
        juce::dsp::AudioBlock<float> b (io);
        // Blocks 50, 147, 244 and so on are bypassed, 31 of the 3000.
        RTContext c (b, nullptr, block % 97 == 50); // a bypassed block now and then flushes
        processWithMix (fast, c);
        ASSERT_TRUE (allFinite (io)) << "block " << block;
        // 64 samples of noise in [-0.5, 0.5) through the plate should stay well under 20, so this
        // bound catches a runaway output.
        ASSERT_LT (io.getMagnitude (0, 64), 20.0f) << "block " << block;
        // Keeps the highest late-tail count seen on convolver 0.
        late = std::max (late, fast.convolvers[0]->getLateTailCount());
    }
    EXPECT_GT (late, 0u) << "the busy worker made some tails late";
    // After 3000 blocks, all three slow jobs have run.
    EXPECT_EQ (slowRuns.load(), 3);

    // Destroying the stage while runs may be outstanding stops the workers first.
}

TEST (ConcurrentFastReverb, DestroyWhileWorkersAreBusy)
{
    for (int round = 0; round < 5; ++round)
    {
        // Built on the heap so that fast.reset() below destroys it at a chosen point, right after
        // the last blocks were handed to its workers.
        auto fast = std::make_unique<RTFastReverb<1>>();
        prepareStage (*fast, { 44100.0, 32, 4 });
        ASSERT_TRUE (fast->setImpulseResponse (plateBuffer()));
        const auto source = noiseBurst (4, 32, 32, (unsigned) round);
        for (int block = 0; block < 200; ++block)
        {
            auto io = source;
            juce::dsp::AudioBlock<float> b (io);
            processBlockWithMix (*fast, b, nullptr);
        }
        prepareStage (*fast, { 44100.0, 64, 2 }); // preparing again releases the old workers first
        for (int block = 0; block < 50; ++block)
        {
            auto io = source;
            juce::dsp::AudioBlock<float> b (io);
            // The buffer has four channels but the stage is now prepared for two, so only the
            // first two channels are passed.
            auto sub = b.getSubsetChannelBlock (0, 2);
            processBlockWithMix (*fast, sub, nullptr);
        }
        // No assertion follows; the round passes when destruction and the re-preparation above
        // complete without crashing or hanging.
        fast.reset();
    }
}

} // namespace reverb_threaded_test
} // namespace
