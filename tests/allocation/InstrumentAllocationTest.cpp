// Rendering instruments must not allocate.
#include <gtest/gtest.h>
#include "allocation/AllocationCounter.h"
#include "instruments/TestInstrumentProcessors.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace instrument_allocation_test
{

using allocation_counter::Counting;
using namespace instrument_test;
using juce::MidiMessage;

TEST (AudioThreadAllocations, InstrumentsRenderWithoutAllocating)
{
    // Synthesisers of every sound kind, with voices to spare and to steal.
    TestMultiInstrumentProcessor p (4);
    // Any sounds and voices the processor starts with are cleared, so each synth holds only the
    // one sound and three voices added below.
    for (int i = 0; i < 4; ++i)
    {
        p.synths[(size_t) i].clearSounds();
        p.synths[(size_t) i].clearVoices();
    }
    const juce::ADSR::Parameters envelope { 0.01f, 0.02f, 0.6f, 0.05f };
    // Entry i goes to synth i, so each of the four synths plays a different kind of sound.
    Instrument* sounds[] = {
        makeSamplerSound (sine (300.0, 48000.0, 20000), 60, 48000.0, envelope),
        makeMultiSampler ({ sine (300.0, 48000.0, 20000), sine (500.0, 48000.0, 20000) }, { 48, 72 }, 48000.0, envelope),
        makeVelocitySampler ({ { sine (300.0, 48000.0, 20000), sine (400.0, 48000.0, 20000) } }, { 60 }, 2, 48000.0, envelope),
        makeWavetable (sine (100.0, 44100.0, 20000), 100.0f),
    };
    for (int i = 0; i < 4; ++i)
    {
        p.synths[(size_t) i].addSound (sounds[i]);
        for (int v = 0; v < 3; ++v)
            p.synths[(size_t) i].addVoice (sounds[i]->createVoice());
    }
    p.prepareToPlay (44100.0, 256);

    // Note events, wheel, aftertouch, pressure and controllers, made before counting.
    std::vector<juce::MidiBuffer> midi (16);
    for (int b = 0; b < 16; ++b)
    {
        // Notes cycle through 55, 60, 65 and 70, and the note-off below releases the note the next
        // block starts: block 0 plays 55 and releases 60, so notes stay held across blocks.
        const int note = 55 + (b * 5) % 20;
        midi[(size_t) b].addEvent (MidiMessage::noteOn (1, note, (juce::uint8) (20 + b * 7)), 3);
        // The modulo keeps the wheel value within the 14-bit range 0 to 16383.
        midi[(size_t) b].addEvent (MidiMessage::pitchWheel (1, (b * 1111) % 16384), 40);
        midi[(size_t) b].addEvent (MidiMessage::aftertouchChange (1, note, 70), 80);
        midi[(size_t) b].addEvent (MidiMessage::channelPressureChange (1, b * 3), 120);
        midi[(size_t) b].addEvent (MidiMessage::controllerEvent (1, 1, b), 160);
        midi[(size_t) b].addEvent (MidiMessage::noteOff (1, 55 + ((b + 13) * 5) % 20), 200);
    }
    // Only the last buffer ends with all-notes-off, so held notes are released once every 16
    // blocks.
    midi[15].addEvent (MidiMessage::allNotesOff (1), 250);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // This call is outside the Counting scope, so nothing the first block allocates is counted.
    p.processBlock (buffer, midi[0]); // warm-up

    long seen = 0;
    float loudest = 0.0f;
    {
        Counting c;
        for (int block = 0; block < 400; ++block)
        {
            // Each synth stays current for 25 blocks (0–24 synth 0, 25–49 synth 1, and so on, four
            // rounds in 400 blocks), with the synth before it as previous, e.g. 0 paired with 3.
            const int synth = (block / 25) % 4;
            p.currentSynth.store (synth, std::memory_order_relaxed);
            p.previousSynth.store ((synth + 3) % 4, std::memory_order_relaxed);
            buffer.clear();
            p.processBlock (buffer, midi[(size_t) (block % 16)]);
            loudest = std::max (loudest, buffer.getMagnitude (0, 256));
        }
        // The count is read inside the scope, before the Counting ends.
        seen = allocation_counter::count();
    }
    EXPECT_EQ (seen, 0);
    // A level above 0.1 shows the instruments really rendered sound while no allocation was seen.
    EXPECT_GT (loudest, 0.1f);
}

} // namespace instrument_allocation_test
} // namespace
