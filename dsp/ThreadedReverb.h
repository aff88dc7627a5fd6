#pragma once

#include "dsp/Reverb.h"
#include "dsp/fftconvolver/TwoStageFFTConvolver.h"
#include <boost/lockfree/queue.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>

// The threaded convolution reverb: each channel's short head is convolved on
// the audio thread, the long tail by worker threads.

// An event whose wait times out in microseconds. With automatic reset (the
// default) every successful wait clears it.
class MicrosecondEvent
{
public:
    explicit MicrosecondEvent (bool manualResetMode = false) : manualReset (manualResetMode) {}

    // True when the event was signalled within the time; a negative time waits without limit.
    bool wait (int32_t microseconds);
    void signal();
    void reset();

    const bool manualReset;

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<bool> signalled { false };
};

// A worker thread running queued jobs (a function and its argument) in order.
// The queue is lock-free; its nodes are reserved up front.
template <typename T>
class RTJobQueue : public juce::Thread
{
public:
    using JobFunction = void (*) (T*);

    struct Job
    {
        T* target;
        JobFunction function;
    };

    explicit RTJobQueue (size_t reservedJobs = 10) : juce::Thread (juce::String()), jobs (reservedJobs) {}

    ~RTJobQueue() override
    {
        stopRequested.store (true, std::memory_order_relaxed);
        // Jobs are short and stoppable; the thread is joined, never killed.
        stopThread (-1);
        clear();
    }

    // Appends a job and wakes the worker; takes a node from the heap when the
    // reserved ones are in use. Not for the audio thread.
    void push (T* target, JobFunction function)
    {
        jobs.push (Job { target, function });
        notify();
    }

    // Appends a job using reserved nodes only (never allocates). False when full.
    bool tryPush (T* target, JobFunction function) noexcept
    {
        if (! jobs.bounded_push (Job { target, function }))
            return false;
        notify();
        return true;
    }

    // Discards every queued job; a running job is not affected.
    void clear() noexcept
    {
        Job job;
        while (jobs.pop (job)) {}
    }

    void run() override
    {
        while (! stopRequested.load (std::memory_order_relaxed))
        {
            if (threadShouldExit())
                return;
            Job job;
            if (! jobs.pop (job))
            {
                wait (2);
                continue;
            }
            job.function (job.target);
        }
    }

    std::atomic<bool> stopRequested { false };

private:
    boost::lockfree::queue<Job> jobs;
};

// A two-stage convolver whose background tail runs on an RTJobQueue.
class ThreadedConvolver : public fftconvolver::TwoStageFFTConvolver
{
public:
    ThreadedConvolver() = default;
    // The owner stops the worker before destroying the convolver.
    ~ThreadedConvolver() override { backgroundDone.signal(); }

    static void backgroundJob (ThreadedConvolver* c) noexcept
    {
        c->doBackgroundProcessing();
        c->backgroundDone.signal();
    }

    static void clearStopJob (ThreadedConvolver* c) noexcept { c->backgroundStopFlag().store (false); }

    // Makes a running (or queued) tail run return early. Its completion is
    // still reported, and its result is discarded after a clearState().
    void stopBackgroundProcessing() noexcept { backgroundStopFlag().store (true); }

    RTJobQueue<ThreadedConvolver>* jobQueue = nullptr;
    MicrosecondEvent backgroundDone;
    int32_t waitTimeoutMicroseconds = 1;   // negative: wait without limit

protected:
    bool startBackgroundProcessing() override
    {
        if (jobQueue == nullptr)
            return TwoStageFFTConvolver::startBackgroundProcessing();
        return jobQueue->tryPush (this, &ThreadedConvolver::backgroundJob);
    }

    bool waitForBackgroundProcessing() override
    {
        if (jobQueue == nullptr)
            return true;
        return backgroundDone.wait (waitTimeoutMicroseconds);
    }
};

namespace reverb
{
    // Longest wait of one convolver for its worker: a quarter of the block's
    // duration shared among the channels (at least 1 µs).
    int32_t waitTimeoutFor (int blockSize, float sampleRate, int numChannels) noexcept;

    // Worker count: one per channel, at most one per physical core, at least one.
    int queueCountFor (int numChannels, int physicalCores) noexcept;
}

template <int PerChannel>
class RTFastReverb : public ConvolutionReverbBase<RTFastReverb<PerChannel>, ThreadedConvolver, PerChannel>
{
public:
    static_assert (PerChannel == 0 || PerChannel == 1, "RTFastReverb<1> per channel, <0> mono sum");

    RTFastReverb() = default;
    ~RTFastReverb() override { release(); }

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        release();
        lastSpec = spec;
        if (spec.sampleRate > 0.0)
            this->sampleRate = (float) spec.sampleRate;
        this->numChannels = (int) spec.numChannels;
        this->blockSize = (int) juce::jmin (spec.maximumBlockSize, (juce::uint32) std::numeric_limits<int>::max());

        const int numConvolvers = PerChannel == 1 ? juce::jmax (0, this->numChannels) : 1;
        numQueues = PerChannel == 1 ? reverb::queueCountFor (this->numChannels, juce::SystemStats::getNumPhysicalCpus()) : 1;

        const size_t perQueue = (size_t) ((numConvolvers + numQueues - 1) / numQueues);
        for (int q = 0; q < numQueues; ++q)
            jobQueues.push_back (std::make_unique<RTJobQueue<ThreadedConvolver>> (juce::jmax ((size_t) 10, perQueue + 2)));

        const auto timeout = reverb::waitTimeoutFor (this->blockSize, this->sampleRate, this->numChannels);
        for (int i = 0; i < numConvolvers; ++i)
        {
            auto c = std::make_unique<ThreadedConvolver>();
            c->jobQueue = jobQueues[(size_t) (i % numQueues)].get();
            c->waitTimeoutMicroseconds = timeout;
            this->convolvers.push_back (std::move (c));
        }

        if (! this->irChannels.empty())
            initConvolvers();
        this->flushed = true;

        for (auto& q : jobQueues)
            q->startThread (juce::Thread::Priority::high);
    }

    // Hands the stage a response (one array per response channel). Call while
    // no block is processed; a prepared stage is prepared again with it.
    bool setImpulseResponse (const juce::AudioBuffer<float>& response)
    {
        this->irChannels.clear();
        for (int ch = 0; ch < response.getNumChannels(); ++ch)
            this->irChannels.emplace_back (response.getReadPointer (ch), response.getReadPointer (ch) + response.getNumSamples());
        this->irLength = response.getNumSamples();
        this->irNumChannels = response.getNumChannels();
        if (this->numChannels >= 0)
            prepare (lastSpec);
        return ! this->isBypassed();
    }

    // Sets every convolver up from its response channel (head: the block
    // size, tail: twice that). Runs from prepare(), before the workers start.
    bool initConvolvers()
    {
        const auto head = (size_t) juce::jmax (0, this->blockSize);
        return this->initEachConvolver ([head] (ThreadedConvolver& c, const float* ir, size_t length)
                                        { return c.init (head, 2 * head, ir, length); });
    }

    // Clears the signal history on the audio thread. A tail run still on a
    // worker is told to stop; its result is discarded when it reports back.
    void flush() noexcept
    {
        for (auto& c : this->convolvers)
        {
            c->stopBackgroundProcessing();
            c->clearState();
        }
        this->flushed = true;
    }

    std::vector<std::unique_ptr<RTJobQueue<ThreadedConvolver>>> jobQueues;
    int numQueues = 0;

private:
    // Workers first (running tails are stopped, threads joined), then the convolvers.
    void release()
    {
        for (auto& c : this->convolvers)
            c->stopBackgroundProcessing();
        jobQueues.clear();
        this->convolvers.clear();
        numQueues = 0;
    }

    juce::dsp::ProcessSpec lastSpec {};
};
