// The audio thread must never allocate.
#include <gtest/gtest.h>
#include "allocation/AllocationCounter.h"
#include "processor/TestProcessor.h"
#include "processor/Processor.h"
#include <limits>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace allocation_test
{

using allocation_counter::Counting;

TEST (AudioThreadAllocations, CounterSeesAnAllocation)
{
    long seen = 0;
    {
        Counting c;
        auto* v = new std::vector<int> (10);
        delete v;
        seen = allocation_counter::count();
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
        seen = allocation_counter::count();
    }
    EXPECT_EQ (seen, 0);
    EXPECT_EQ (p.bufferPool.getNumBuffers(), 3);
    EXPECT_GT (p.chain->get<1>().get<0>().processCalls.load(), 300);
}

// Bad samples become silence and a chain that went bad starts again from
// silence, without allocating: NaN blocks, and the largest float taken by
// +20 dB of input gain beyond what a float holds.
TEST (AudioThreadAllocations, BadSamplesAndAChainStartingAgainNeverAllocate)
{
    Processor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    for (int i = 0; i < 8; ++i)
        p.getParameters()[i]->setValue (1.0f);
    p.getParameters()[9]->setValue (1.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    auto fill = [&buffer] (int block) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.02f * std::sin (0.01f * (float) (i + block * 512)));
        if (block % 4 == 1)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), std::numeric_limits<float>::quiet_NaN(), 512);
        if (block % 4 == 3)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), std::numeric_limits<float>::max(), 512);
    };
    for (int block = 0; block < 4; ++block) // warm-up
    {
        fill (block);
        p.processBlock (buffer, midi);
    }

    long seen = 0;
    bool finite = true;
    {
        Counting c;
        for (int block = 0; block < 40; ++block)
        {
            fill (block);
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    finite = finite && std::isfinite (buffer.getSample (ch, i));
        }
        seen = allocation_counter::count();
    }
    EXPECT_EQ (seen, 0);
    EXPECT_TRUE (finite);
}

} // namespace allocation_test
} // namespace
