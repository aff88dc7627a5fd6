#pragma once

#include "dsp/FX.h"
#include <cmath>
#include <cstdint>

// Small pitch shifts with a 100 ms circular buffer and two read heads that move
// at 2^(semitones/12) while the write position moves at 1. Before the head that
// is heard reaches the write position, the output fades over to the other head,
// which trails it by half the buffer. Heads read whole samples (no interpolation).
//
// Parameter index 0: semitones (non-finite values are ignored). Set it before
// preparing: preparation places the heads for the direction of the shift.
//
// Once the buffer holds nothing but silence (the input has stayed within
// silenceLevel, -160 dB, for a whole buffer length) the buffer is cleared and
// the heads go back to where preparation puts them, resting there until sound
// comes again: the stage is then in its prepared state, and the same sound
// after enough silence comes out the same however long the stage has run.
// Nothing audible changes: the samples cleared lie far below the noise floor
// of any converter (a 24-bit one's is near -144 dB).
class MinorPitchShifter : public FX
{
public:
    MinorPitchShifter() = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    // Silences the buffer and places the heads as preparation does.
    void reset() override;
    // Silences the buffer and leaves the heads where they are; the silence is
    // counted from the next zero written.
    void clearBuffer() noexcept { buffer.clear(); }

    void setParameter (int index, float value) override;
    float getParameter (int index) override { return index == 0 ? semitones : 0.0f; }
    int getNumParameters() override { return 1; }

    void updateSpeed();

    // The write position and both heads where preparation puts them for the
    // current direction of the shift, with the buffer counted as silent (the
    // caller makes sure it is).
    void placeHeads() noexcept;
    // The buffer holds only zeros and the heads rest at their placement.
    bool isResting() const noexcept { return silentRun >= bufferLength; }

    // Input samples of this magnitude or less (-160 dB) count as silence.
    static constexpr float silenceLevel = 1.0e-8f;
    static bool isSilent (float x) noexcept { return std::abs (x) <= silenceLevel; }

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
    // Silent samples (on every channel) written last, in a row; counts no
    // further than bufferLength, where the stage rests.
    int silentRun = 0;

private:
    struct Heads;

    // Samples `from` to `to` of every channel through the buffer and the heads.
    void shiftStretch (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                       size_t from, size_t to) noexcept;
    // How many samples of `from` to `to`, counted from `from` on or (fromEnd)
    // from `to` back, are silent on each of the first `channels` channels (all
    // of them when there are none).
    static size_t countSilent (const juce::dsp::AudioBlock<float>& input, size_t channels, size_t from, size_t to,
                               bool fromEnd) noexcept;
};
