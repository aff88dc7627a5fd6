/*
 * Checks the scratch buffer pool and its handle. A new pool starts with three free buffers that
 * get storage only from setSize. Acquire grows the pool past capacity and keeps the new buffers.
 * setNumSamples sets every view to the block length, but no longer than the storage. Resize
 * rebuilds the storage while keeping the buffer count and freeing all buffers. Each test builds
 * its own pool.
 */
#include <gtest/gtest.h>
#include "dsp/ScratchBufferPool.h"
#include "dsp/FX.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace scratch_buffer_pool_test
{

TEST (ScratchBufferPool, NewPoolHasThreeFreeBuffersWithoutStorage)
{
    ScratchBufferPool pool;
    EXPECT_EQ (pool.getNumBuffers(), 3);
    EXPECT_EQ (pool.countFree(), 3);
    for (auto* b : pool.buffers)
        EXPECT_FALSE (b->allocated);

    // setSize gives every buffer 2 channels by 512 samples of storage, and the indices follow list
    // order: 0, 1, 2.
    pool.setSize (2, 512);
    int expectedIndex = 0;
    for (auto* b : pool.buffers)
    {
        EXPECT_TRUE (b->allocated);
        EXPECT_EQ (b->index, expectedIndex++);
        EXPECT_EQ (b->view.getNumChannels(), 2u);
        EXPECT_EQ (b->view.getNumSamples(), 512u);
    }
}

TEST (ScratchBufferPool, AcquiringPastCapacityGrowsThePoolForGood)
{
    ScratchBufferPool pool;
    pool.setSize (2, 128);
    pool.setNumSamples (64);
    ScratchBuffer* taken[4];
    // The fourth acquire finds no free buffer, so the pool appends one with index 3 and the set
    // channel count.
    for (auto& t : taken)
        t = pool.acquire();
    EXPECT_EQ (taken[3]->index, 3);
    EXPECT_TRUE (taken[3]->allocated);
    EXPECT_EQ (taken[3]->view.getNumChannels(), 2u);
    for (auto* t : taken)
        pool.release (t->index);
    EXPECT_EQ (pool.countFree(), 4);
    pool.release (17); // not in the list: nothing
    EXPECT_EQ (pool.countFree(), 4);
}

TEST (ScratchBufferPool, ViewsFollowTheBlockLengthWithinTheStorage)
{
    ScratchBufferPool pool;
    pool.setSize (1, 256);
    pool.setNumSamples (100);
    for (auto* b : pool.buffers)
        EXPECT_EQ (b->view.getNumSamples(), 100u);
    pool.setNumSamples (1000); // longer than the storage: views stop at the storage
    for (auto* b : pool.buffers)
        EXPECT_EQ (b->view.getNumSamples(), 256u);
}

TEST (ScratchBufferPool, ResizeKeepsTheCountAndFreesAll)
{
    ScratchBufferPool pool;
    pool.setSize (2, 64);
    auto* first = pool.buffers.front();
    pool.resize (2, 64);
    EXPECT_EQ (pool.buffers.front(), first); // same dimensions: nothing happens

    ScratchBufferHandle h; h.acquireFor (&pool); h.release();
    // None of these four is released, yet after the resize all four count as free.
    pool.acquire(); pool.acquire(); pool.acquire(); pool.acquire(); // grow to four
    pool.resize (1, 32);
    EXPECT_EQ (pool.getNumBuffers(), 4);
    EXPECT_EQ (pool.countFree(), 4);
    int i = 0;
    for (auto* b : pool.buffers)
    {
        EXPECT_EQ (b->index, i++);
        EXPECT_EQ (b->view.getNumSamples(), 32u);
    }
}

TEST (ScratchBufferHandle, ScopedAndLazyUse)
{
    ScratchBufferPool pool;
    pool.setSize (2, 16);
    juce::AudioBuffer<float> buf (2, 16);
    juce::dsp::AudioBlock<float> block (buf);
    RTContext ctx (block, &pool);
    {
        // Built from the context, the handle takes one buffer from the context's pool and gives it
        // back on leaving scope, so the free count goes 2, then 3.
        ScratchBufferHandle h (ctx);
        EXPECT_TRUE (h.held);
        EXPECT_EQ (pool.countFree(), 2);
    }
    EXPECT_EQ (pool.countFree(), 3);

    ScratchBufferHandle lazy;
    lazy.release(); // holds nothing: nothing happens
    EXPECT_EQ (lazy.index, -1);
    lazy.acquireFor (&pool);
    const int idx = lazy.index;
    lazy.acquireFor (&pool); // already held: reuse
    EXPECT_EQ (lazy.index, idx);
    EXPECT_EQ (pool.countFree(), 2);
    // Returns the buffer and clears the index to -1, but keeps the pool pointer.
    lazy.releaseAndReset();
    EXPECT_EQ (lazy.index, -1);
    EXPECT_EQ (lazy.pool, &pool);
    EXPECT_EQ (pool.countFree(), 3);
}

TEST (ScratchBufferPool, BufferCreatedOnDemandGetsTheCurrentViewLength)
{
    ScratchBufferPool pool;
    pool.setSize (2, 256);
    pool.setNumSamples (100);
    ScratchBuffer* taken[4];
    for (auto& t : taken)
        t = pool.acquire();
    // The appended buffer takes the view length of 100 that was set before it existed, not its
    // 256-sample storage.
    EXPECT_EQ (taken[3]->view.getNumSamples(), 100u);
    EXPECT_EQ (taken[3]->view.getNumChannels(), 2u);
    for (auto* t : taken)
        pool.release (t->index);

    // Later view changes reach it like every other buffer, within its storage.
    pool.setNumSamples (300);
    // 300 exceeds the 256-sample storage, so every view stops at 256, the appended one included.
    for (auto* b : pool.buffers)
        EXPECT_EQ (b->view.getNumSamples(), 256u);
}

} // namespace scratch_buffer_pool_test
} // namespace
