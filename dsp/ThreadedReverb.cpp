/*
 * Implements the microsecond event's wait, signal and reset, and the helpers that size the
 * threaded reverb's workers and their wait timeout.
 */
#include "dsp/ThreadedReverb.h"

#include <chrono>
#include <limits>

bool MicrosecondEvent::wait (int32_t microseconds)
{
    std::unique_lock<std::mutex> lock (mutex);
    if (! signalled.load())
    {
        const auto isSet = [this] { return signalled.load(); };
        if (microseconds < 0)
        {
            condition.wait (lock, isSet);
        }
        else
        {
            using namespace std::chrono;
            const auto now = steady_clock::now();
            const auto maxAhead = steady_clock::time_point::max() - now;
            const auto ahead = duration_cast<steady_clock::duration> (nanoseconds ((int64_t) microseconds * 1000));
            // The deadline is clamped to the clock's latest time, so a huge wait cannot overflow
            // now + ahead.
            const auto deadline = ahead >= maxAhead ? steady_clock::time_point::max() : now + ahead;
            if (! condition.wait_until (lock, deadline, isSet))
                return false;
        }
    }
    // Clearing under the lock means that when notify_all wakes several waiters of an
    // automatic-reset event, only the first to relock sees the flag; the rest keep waiting.
    if (! manualReset)
        signalled.store (false);
    return true;
}

void MicrosecondEvent::signal()
{
    std::lock_guard<std::mutex> lock (mutex);
    signalled.store (true);
    condition.notify_all();
}

void MicrosecondEvent::reset()
{
    std::lock_guard<std::mutex> lock (mutex);
    signalled.store (false);
}

namespace reverb
{
    int32_t waitTimeoutFor (int blockSize, float sampleRate, int numChannels) noexcept
    {
        constexpr double shareOfBlock = 0.25;
        if (blockSize <= 0 || ! (sampleRate > 0.0f))
            return 1;
        // For example 512 samples at 48 kHz over 2 channels: 10667 µs × 0.25 / 2 ≈ 1333 µs.
        const double us = (double) blockSize / (double) sampleRate * 1.0e6 * shareOfBlock / (double) juce::jmax (1, numChannels);
        if (! (us >= 1.0))
            return 1;
        return us >= (double) std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : (int32_t) us;
    }

    int queueCountFor (int numChannels, int physicalCores) noexcept
    {
        // For example 8 channels on 4 cores give 4 workers; 0 channels still give 1.
        return juce::jmax (1, juce::jmin (numChannels, physicalCores));
    }
}
