/*
 * Implements the scratch buffers, the pool that lends them out and the handle a stage holds one
 * through. A buffer owns one heap array per channel and shows them through an AudioBlock view
 * trimmed to the current block length. The pool keeps every buffer in a list and the ones not lent
 * out on a lock-free stack. acquire pops that stack; release finds a buffer by its index and
 * pushes it back.
 */
#include "dsp/ScratchBufferPool.h"
#include "dsp/FX.h"

ScratchBuffer::ScratchBuffer (int i) : index (i) {}

ScratchBuffer::ScratchBuffer (int i, int nChannels, int length) : index (i)
{
    // Zero or negative sizes leave the buffer without storage and with allocated false, so a later
    // allocate can still give it some.
    if (nChannels > 0 && length > 0)
        allocate (nChannels, length);
}

ScratchBuffer::~ScratchBuffer() { freeStorage(); }

void ScratchBuffer::allocate (int nChannels, int length)
{
    // A second allocate is ignored even with other sizes; storage only changes after freeStorage.
    if (allocated || nChannels <= 0 || length <= 0)
        return;

    numChannels = nChannels;
    storageLength = length;
    channels = new float*[(size_t) nChannels];
    for (int c = 0; c < nChannels; ++c)
        channels[c] = new float[(size_t) length];
    allocated = true;
    view = juce::dsp::AudioBlock<float> (channels, (size_t) nChannels, 0, (size_t) length);
}

void ScratchBuffer::freeStorage()
{
    if (! allocated)
        return;

    for (int c = 0; c < numChannels; ++c)
        delete[] channels[c];
    delete[] channels;
    channels = nullptr;
    allocated = false;
    storageLength = 0;
    view = {};
}

void ScratchBuffer::setViewLength (int n)
{
    if (! allocated)
        return;
    // A view never reaches past the storage, whatever block length arrives.
    const int len = juce::jlimit (0, storageLength, n);
    // Storage of 512 and n = 1024 gives 512 samples; a negative n gives an empty view.
    view = juce::dsp::AudioBlock<float> (channels, (size_t) numChannels, 0, (size_t) len);
}

//==============================================================================
ScratchBufferPool::ScratchBufferPool() { reserve (3); }

ScratchBufferPool::~ScratchBufferPool() { clear(); }

ScratchBuffer* ScratchBufferPool::acquire()
{
    ScratchBuffer* b = nullptr;
    // Only an empty stack allocates here: the new buffer goes straight to the caller and joins the
    // list, so it reaches the stack on its first release.
    if (freeBuffers.pop (b))
        return b;

    b = createBuffer();
    buffers.push_back (b);
    return b;
}

void ScratchBufferPool::release (int index)
{
    if (index < 0)
        return;
    // Each buffer is created with the list's size as its index and then appended, so the index-th
    // entry is the buffer with that index; an index past the end is ignored.
    int i = 0;
    for (auto* b : buffers)
    {
        if (i++ == index)
        {
            freeBuffers.push (b);
            return;
        }
    }
}

ScratchBuffer* ScratchBufferPool::createBuffer()
{
    auto* b = new ScratchBuffer ((int) buffers.size(), numChannels, bufferLength);
    if (b->allocated && numSamples > 0)
        b->setViewLength (numSamples);
    return b;
}

void ScratchBufferPool::reserve (int n)
{
    freeBuffers.reserve ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        auto* b = createBuffer();
        buffers.push_back (b);
        freeBuffers.push (b);
    }
}

void ScratchBufferPool::setSize (int channels, int length)
{
    numChannels = channels;
    bufferLength = length;
    // Buffers that already hold storage keep their old size; resize rebuilds them when the size
    // changes.
    for (auto* b : buffers)
        if (! b->allocated)
            b->allocate (channels, length);
}

void ScratchBufferPool::setNumSamples (int n)
{
    if (n == numSamples)
        return;
    numSamples = n;
    for (auto* b : buffers)
        b->setViewLength (n);
}

void ScratchBufferPool::resize (int channels, int length)
{
    if (channels == numChannels && length == bufferLength)
        return;
    // All buffers are freed and as many are made again at the new size, each on the free stack;
    // numSamples is zeroed so their views span full storage.
    const int count = (int) buffers.size();
    clear();
    numSamples = 0;
    setSize (channels, length);
    reserve (count);
}

void ScratchBufferPool::clear()
{
    ScratchBuffer* b = nullptr;
    // The stack is drained first so it never holds a pointer to a deleted buffer.
    while (freeBuffers.pop (b)) {}
    for (auto* buf : buffers)
        delete buf;
    buffers.clear();
}

int ScratchBufferPool::countFree()
{
    std::vector<ScratchBuffer*> popped;
    ScratchBuffer* b = nullptr;
    while (freeBuffers.pop (b))
        popped.push_back (b);
    // Pushing back in reverse puts the first popped buffer on top again, restoring the stack's
    // order.
    for (auto it = popped.rbegin(); it != popped.rend(); ++it)
        freeBuffers.push (*it);
    return (int) popped.size();
}

//==============================================================================
ScratchBufferHandle::ScratchBufferHandle (RTContext& context) : pool (context.pool) { take(); }
ScratchBufferHandle::ScratchBufferHandle (RTContextNonReplacing& context) : pool (context.pool) { take(); }
ScratchBufferHandle::~ScratchBufferHandle() { release(); }

void ScratchBufferHandle::take()
{
    if (pool == nullptr)
        return;
    auto* b = pool->acquire();
    block = &b->view;
    index = b->index;
    held = true;
}

void ScratchBufferHandle::acquireFor (ScratchBufferPool* p)
{
    // A pool already set is kept, and a handle that holds a buffer gets no second one.
    if (pool == nullptr)
        pool = p;
    if (held)
        return;
    take();
}

void ScratchBufferHandle::release()
{
    if (! held)
        return;
    if (pool != nullptr)
        pool->release (index);
    block = nullptr;
    held = false;
}

void ScratchBufferHandle::releaseAndReset()
{
    release();
    index = -1;
}
