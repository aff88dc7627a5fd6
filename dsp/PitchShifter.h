#pragma once

#include "dsp/FX.h"
#include <cstdint>

// Small pitch shifts with a 100 ms circular buffer and two read heads that move
// at 2^(semitones/12) while the write position moves at 1. Before the head that
// is heard reaches the write position, the output fades over to the other head,
// which trails it by half the buffer. Heads read whole samples (no interpolation).
//
// Parameter index 0: semitones (non-finite values are ignored). Set it before
// preparing: preparation places the heads for the direction of the shift.
class MinorPitchShifter : public FX
{
public:
    MinorPitchShifter() = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    void reset() override { buffer.clear(); }

    void setParameter (int index, float value) override;
    float getParameter (int index) override { return index == 0 ? semitones : 0.0f; }
    int getNumParameters() override { return 1; }

    void updateSpeed();

    // Shifts input into output (they may be the same samples).
    void shiftBlock (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept;
    void advanceHeads() noexcept;

    // Distance in samples, along its direction of travel relative to the write
    // position, from a head at 'position' to the point where it would meet the
    // write position; in [0, bufferLength).
    double approachDistance (double position) const noexcept;

    bool isReady() const noexcept { return bufferLength >= minimumLength && buffer.getNumChannels() > 0; }

    static constexpr int minimumLength = 8;

    float semitones = 0.0f;
    float speed = 1.0f;
    int crossfadeLength = 500;
    juce::AudioBuffer<float> buffer;
    int bufferLength = 0;
    int writeIndex = 0;
    // Head positions are kept in double precision: in single precision the
    // rounding of position + speed near the end of the buffer is as large as
    // the speed offset of a small shift and would change the pitch.
    double readA = 0.0;
    double readB = 0.0;
    std::uint8_t state = 0;  // 0 head A, 1 fading A to B, 2 head B, 3 fading B to A
    float weight = 0.0f;     // share of head B in the output
    double fadeStartDistance = 0.0;  // distance of the approaching head when its fade began

private:
    struct Heads;
};
