// Feeds arbitrary blocks to the processor's state reader. A block must never
// crash it, and whatever it loads must come out again as a readable state.
#include "processor/TestProcessor.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
TestProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    processor = new TestProcessor();
    processor->prepareToPlay (48000.0, 64);
    // The pool's lock-free stack hides its nodes from the leak checker while
    // they are alive: give everything back before the final check.
    std::atexit ([] { delete processor; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = *processor;
    p.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    if (readStateBlock (saved.getData(), (int) saved.getSize()) == nullptr)
        __builtin_trap(); // our own output must always read back

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return 0;
}
