#pragma once

#include <atomic>
#include <cstdint>

// Counts setting changes made on any thread; the audio thread takes them
// once, at the start of its next block.
class PendingChange
{
public:
    void mark() noexcept { count.fetch_add (1, std::memory_order_release); }

    // True once for every batch of marks since the last call (audio thread).
    bool take() noexcept
    {
        const auto now = count.load (std::memory_order_acquire);
        if (now == seen)
            return false;
        seen = now;
        return true;
    }

private:
    std::atomic<uint32_t> count { 0 };
    uint32_t seen = 0;
};
