#pragma once

#include <juce_dsp/juce_dsp.h>
#include <boost/lockfree/stack.hpp>
#include <list>

// A pool of preallocated multichannel buffers that stages borrow for the
// length of one block (dry copies, band buffers, tap sums). Taking and
// returning a buffer is lock-free; the list of buffers only changes while no
// block runs (construction, prepareToPlay, destruction) or when every buffer
// is out and one more must be made.
struct ScratchBuffer
{
    float** channels = nullptr;
    juce::dsp::AudioBlock<float> view;
    int index = 0;
    bool allocated = false;
    int numChannels = 0;

    explicit ScratchBuffer (int index);
    ScratchBuffer (int index, int numChannels, int length);
    ~ScratchBuffer();

    ScratchBuffer (const ScratchBuffer&) = delete;
    ScratchBuffer& operator= (const ScratchBuffer&) = delete;

    void allocate (int numChannels, int length);
    void freeStorage();
    void setViewLength (int numSamples);

private:
    int storageLength = 0;
};

class ScratchBufferPool
{
public:
    ScratchBufferPool();
    ~ScratchBufferPool();

    ScratchBufferPool (const ScratchBufferPool&) = delete;
    ScratchBufferPool& operator= (const ScratchBufferPool&) = delete;

    ScratchBuffer* acquire();
    void release (int index);
    ScratchBuffer* createBuffer();
    void reserve (int n);
    void setSize (int channels, int length);
    void setNumSamples (int n);
    void resize (int channels, int length);
    void clear();

    int numChannels = 0;
    int bufferLength = 0;
    int numSamples = 0;
    std::list<ScratchBuffer*> buffers;
    boost::lockfree::stack<ScratchBuffer*> freeBuffers { 3 };

    // Test and diagnostic helpers; not for the audio thread.
    int getNumBuffers() const { return (int) buffers.size(); }
    int countFree();
};

// Calls f (start, length) for the consecutive slices, each at most
// sliceLength samples long, that make up numSamples: how a block longer than
// the pool's buffers is worked through. sliceLength must be above 0.
template <typename F>
void forEachSlice (size_t numSamples, size_t sliceLength, F&& f)
{
    for (size_t start = 0; start < numSamples; start += sliceLength)
        f (start, juce::jmin (sliceLength, numSamples - start));
}

struct RTContext;
struct RTContextNonReplacing;

class ScratchBufferHandle
{
public:
    ScratchBufferHandle() = default;
    explicit ScratchBufferHandle (RTContext& context);
    explicit ScratchBufferHandle (RTContextNonReplacing& context);
    ~ScratchBufferHandle();

    ScratchBufferHandle (const ScratchBufferHandle&) = delete;
    ScratchBufferHandle& operator= (const ScratchBufferHandle&) = delete;

    void acquireFor (ScratchBufferPool* pool);
    void release();
    void releaseAndReset();

    juce::dsp::AudioBlock<float>* block = nullptr;
    ScratchBufferPool* pool = nullptr;
    int index = -1;
    bool held = false;

private:
    void take();
};
