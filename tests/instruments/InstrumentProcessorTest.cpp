// The instrument processors: buses, synthesiser switching, identity and state.
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include "instruments/TestInstrumentProcessors.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace instrument_processor_test
{

using namespace instrument_test;
using juce::MidiMessage;

namespace
{
// Builds a MIDI buffer holding one channel-1 note-on at velocity 127 at the given sample position,
// note 69 unless another is given.
juce::MidiBuffer noteOnAt (int position, int note = 69)
{
    return midiOf ({ { position, MidiMessage::noteOn (1, note, (juce::uint8) 127) } });
}

// Captures the processor's serialised state in a fresh block, so that two captures can be compared
// byte for byte.
juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock m;
    p.getStateInformation (m);
    return m;
}
} // namespace

// The processor has one input and two outputs. processBlock must keep the input on channel 0,
// replace the 7.0 left on channel 1 with silence, and add the note only from its position on.
TEST (InstrumentProcessor, OutputsWithoutInputStartSilentAndTheInputStaysUnderTheNotes)
{
    TestInstrumentProcessor p;
    ASSERT_EQ (p.getTotalNumInputChannels(), 1);
    ASSERT_EQ (p.getTotalNumOutputChannels(), 2);
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.preparedRate, 44100.0);
    EXPECT_EQ (p.preparedBlockSize, 256);
    EXPECT_EQ (p.synth.getSampleRate(), 44100.0);

    juce::AudioBuffer<float> buffer (2, 256);
    for (int k = 0; k < 256; ++k)
    {
        buffer.setSample (0, k, 0.001f * (float) k);
        buffer.setSample (1, k, 7.0f); // whatever the host left there
    }
    auto midi = noteOnAt (64);
    p.processBlock (buffer, midi);
    // The synthesiser must render into the host's own buffer, not into a separate one.
    EXPECT_EQ (p.lastRendered, &buffer);
    for (int k = 0; k < 256; ++k)
    {
        // Worked values: at k = 100, channel 0 reads 0.1 of input plus 0.1 of note and channel 1
        // reads 0.1. At k = 10, channel 0 reads 0.01 and channel 1 reads 0.
        const float note = k >= 64 ? 0.1f : 0.0f;
        ASSERT_EQ (buffer.getSample (0, k), 0.001f * (float) k + note) << k;
        ASSERT_EQ (buffer.getSample (1, k), note) << k;
    }
}

// Both processor types report the same name and a single program. Out-of-range indices such as -1
// and 5 still return that name, and neither setting program 3 nor renaming program 0 changes
// anything.
TEST (InstrumentProcessor, IdentityAndPrograms)
{
    TestInstrumentProcessor p;
    TestMultiInstrumentProcessor m;
    for (juce::AudioProcessor* a : { (juce::AudioProcessor*) &p, (juce::AudioProcessor*) &m })
    {
        EXPECT_EQ (a->getName(), "Silk Varnish");
        EXPECT_TRUE (a->acceptsMidi());
        EXPECT_FALSE (a->producesMidi());
        EXPECT_EQ (a->getTailLengthSeconds(), 0.0);
        EXPECT_EQ (a->getNumPrograms(), 1);
        for (int i : { 0, 1, 5, -1 })
            EXPECT_EQ (a->getProgramName (i), "Silk Varnish");
        a->setCurrentProgram (3);
        a->changeProgramName (0, "Other");
        EXPECT_EQ (a->getCurrentProgram(), 0);
        EXPECT_EQ (a->getProgramName (0), "Silk Varnish");
    }
}

TEST (InstrumentProcessor, StateIsAnElementWithTheTagOnlyAndNothingIsRestored)
{
    TestInstrumentProcessor p;
    TestMultiInstrumentProcessor m;
    for (InstrumentProcessor* a : { (InstrumentProcessor*) &p, (InstrumentProcessor*) &m })
    {
        const auto state = stateOf (*a);
        // The state must decode as XML whose root carries the processor's state tag and nothing
        // else: no attributes, children or text.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), a->getStateTag());
        EXPECT_EQ (xml->getNumAttributes(), 0);
        EXPECT_EQ (xml->getNumChildElements(), 0);
        EXPECT_TRUE (xml->getAllSubText().isEmpty());

        // Any bytes, well-formed or not, including text that hangs the
        // framework's parser: the call returns and nothing changes.
        std::vector<juce::MemoryBlock> blocks;
        for (auto* name : { "parser-loop.state", "parser-loop-2.state" })
        {
            juce::MemoryBlock b;
            // Both data files must load, or the test stops here instead of feeding empty blocks.
            ASSERT_TRUE (juce::File (SV_SOURCE_DIR "/tests/processor/data/").getChildFile (name).loadFileAsData (b));
            blocks.push_back (b);
        }
        juce::MemoryBlock other;
        // This block is well formed and has the right tag, an attribute and a child, yet it must
        // still not be adopted.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<" + a->getStateTag() + " gain=\"0.5\"><x/></"
                                                                + a->getStateTag() + ">"), other);
        blocks.push_back (other);
        // The fixed seed makes the 20 random blocks, each 0 … 199 bytes long, the same on every
        // run.
        std::mt19937 rng (5);
        for (int i = 0; i < 20; ++i)
        {
            juce::MemoryBlock random ((size_t) (rng() % 200));
            for (size_t k = 0; k < random.getSize(); ++k)
                random[k] = (char) rng();
            blocks.push_back (random);
        }
        // The first half of the real state, which is output that was well formed but is now cut
        // short.
        blocks.emplace_back (state.getData(), state.getSize() / 2);
        for (const auto& b : blocks)
        {
            a->setStateInformation (b.getData(), (int) b.getSize());
            // After each block the state must still equal the one captured first, byte for byte.
            ASSERT_EQ (stateOf (*a), state);
        }
        // A null pointer with size zero must also leave the state as it was.
        a->setStateInformation (nullptr, 0);
        EXPECT_EQ (stateOf (*a), state);
    }
}

TEST (MultiInstrumentProcessor, PreviousSynthesiserPlaysItsHeldNotesOutWithoutMidi)
{
    // Synthesisers 0, 1, 2 play tables of 0.1, 0.2, 0.4 lasting 1000 samples.
    TestMultiInstrumentProcessor p;
    p.prepareToPlay (44100.0, 256);
    for (int i = 0; i < p.numSynths; ++i)
        EXPECT_EQ (p.synths[(size_t) i].getSampleRate(), 44100.0);

    juce::AudioBuffer<float> out (2, 1280);
    out.clear();
    // Five blocks of 256 fill the 1280-sample buffer through views, so the notes run on across
    // block boundaries.
    for (int block = 0; block < 5; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 1)
        {
            // Switch to synthesiser 1 while the note on 0 is held: no note-off reaches 0.
            p.currentSynth = 1;
            p.previousSynth = 0;
        }
        if (block <= 1)
            midi = noteOnAt (0);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, block * 256, 256);
        p.processBlock (view, midi);
    }
    for (int k = 0; k < 1280; ++k)
    {
        // Traced: block 0 renders only synthesiser 0's 0.1. From sample 256, synthesiser 1's note
        // adds 0.2, while synthesiser 0's note, started at 0, lasts to sample 999. Synthesiser 1's
        // note, started at 256, lasts to 1255, and after that there is silence.
        const float expected = k < 256 ? 0.1f : k < 1000 ? 0.1f + 0.2f : k < 1256 ? 0.2f : 0.0f;
        ASSERT_FLOAT_EQ (out.getSample (0, k), expected) << k;
    }
}

TEST (MultiInstrumentProcessor, EachValidIndexRendersOnce)
{
    // A note is held on every synthesiser; then one block with each pair of indices.
    struct Case { int current, previous; float sum; };
    // Each in-range index adds its own table value once, indices below 0 or above 2 add nothing,
    // and equal indices count once. For example, { 2, 3 } gives only synthesiser 2's 0.4.
    const Case cases[] = {
        { 1, -1, 0.2f },        // no previous
        { 1, 0, 0.3f },
        { 2, 1, 0.6f },
        { 1, 1, 0.2f },         // the same synthesiser renders once
        { 5, -1, 0.0f },        // out of range: nothing
        { -2, 0, 0.1f },
        { 2, 3, 0.4f },
        { 3, 7, 0.0f },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.current) + " " + juce::String (c.previous));
        TestMultiInstrumentProcessor p;
        p.prepareToPlay (44100.0, 64);
        for (int i = 0; i < p.numSynths; ++i)
            p.synths[(size_t) i].noteOn (1, 69, 1.0f);

        p.currentSynth = c.current;
        p.previousSynth = c.previous;
        juce::AudioBuffer<float> buffer (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 64);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 64; ++k)
                ASSERT_FLOAT_EQ (buffer.getSample (ch, k), 1.0f + c.sum);
    }
}

TEST (MultiInstrumentProcessor, ConcurrentSwitchingWhileBlocksRender)
{
    TestMultiInstrumentProcessor p;
    p.prepareToPlay (44100.0, 128);
    std::atomic<bool> done { false };
    // Another thread keeps rewriting both indices with values in -2 … 4 while the 2000 blocks
    // render.
    std::thread switcher ([&] {
        std::mt19937 rng (9);
        while (! done.load())
        {
            p.currentSynth = (int) (rng() % 7) - 2;
            p.previousSynth = (int) (rng() % 7) - 2;
        }
    });

    juce::AudioBuffer<float> buffer (2, 128);
    for (int block = 0; block < 2000; ++block)
    {
        buffer.clear();
        // Every tenth block starts a note at sample 5, with the note cycling through 60 … 71.
        auto midi = block % 10 == 0 ? noteOnAt (5, 60 + block % 12) : juce::MidiBuffer();
        // The bound 0.7 is 0.1 + 0.2 + 0.4, every synthesiser's value summed once.
        p.processBlock (buffer, midi);
        // At most every synthesiser once, each with at most one note.
        ASSERT_LE (buffer.getMagnitude (0, 0, 128), 0.7f + 1e-6f);
    }
    // The switcher loops until this flag is set, so join would wait forever without it.
    done = true;
    switcher.join();
}

} // namespace instrument_processor_test
} // namespace
