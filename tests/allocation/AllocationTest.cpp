// The audio thread must never allocate: this program replaces the global
// operator new and counts every allocation made on the thread under test.
#include <gtest/gtest.h>
#include "processor/TestProcessor.h"
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

void* allocate (std::size_t n)
{
    if (counting)
        allocations.fetch_add (1);
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t n, std::align_val_t a)
{
    if (counting)
        allocations.fetch_add (1);
    const auto align = (std::size_t) a;
    if (void* p = std::aligned_alloc (align, (n + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}

struct Counting
{
    Counting() { allocations = 0; counting = true; }
    ~Counting() { counting = false; }
};
} // namespace

void* operator new (std::size_t n) { return allocate (n); }
void* operator new[] (std::size_t n) { return allocate (n); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

TEST (AudioThreadAllocations, CounterSeesAnAllocation)
{
    long seen = 0;
    {
        Counting c;
        auto* v = new std::vector<int> (10);
        delete v;
        seen = allocations.load();
    }
    EXPECT_EQ (seen, 2);
}

TEST (AudioThreadAllocations, ProcessingNeverAllocates)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.preset->get<3>()->setValueFromGui (0.4f); // the nested section blends: a dry copy every block
    p.preset->get<9>()->setValueFromGui (-3.0f);
    p.preset->get<10>()->setValueFromGui (2.0f);

    juce::AudioBuffer<float> buffer (2, 3 * 512 + 7); // also longer than prepared: sliced
    juce::MidiBuffer midi;
    auto fill = [&buffer] (int block) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 0.3f * std::sin (0.01f * (float) (i + block * 37) + (float) c));
    };
    fill (0);
    p.processBlock (buffer, midi); // warm-up

    const int lengths[] = { 512, 100, 1, 512, 0, 3 * 512 + 7, 256 };
    long seen = 0;
    {
        Counting c;
        for (int block = 0; block < 400; ++block)
        {
            const int n = lengths[block % 7];
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            p.bypassed.store (block % 50 == 49, std::memory_order_relaxed);
            p.processBlock (view, midi);
        }
        seen = allocations.load();
    }
    EXPECT_EQ (seen, 0);
    EXPECT_EQ (p.bufferPool.getNumBuffers(), 3);
    EXPECT_GT (p.chain->get<1>().get<0>().processCalls.load(), 300);
}
