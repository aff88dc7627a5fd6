#include <gtest/gtest.h>
#include "TestProcessor.h"

TEST (ProcessorSmoke, Builds)
{
    TestProcessor p;
    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    juce::MidiBuffer m;
    p.processBlock (b, m);
    juce::MemoryBlock mb;
    p.getStateInformation (mb);
    p.setStateInformation (mb.getData(), (int) mb.getSize());
}
