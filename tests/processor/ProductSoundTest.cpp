// What a listener hears from the whole processor, measured on rendered audio.

#include "processor/Processor.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace product_sound_test
{

namespace
{
    // Positions must match the processor's parameter order, since set() casts the enumerator
    // straight to an index into getParameters(). Power to DeEss are indexes 0 to 7.
    enum Param { Power, Focus, Fat, Doubler, Reverb, Delay, Clarity, DeEss, Gender, InputGain, OutputGain };

    constexpr double pi = juce::MathConstants<double>::pi;

    // Owns one stereo Processor that is prepared in the constructor. Parameters are set afterwards
    // and then audio is rendered. Each test builds a fresh Rig so no state carries over.
    struct Rig
    {
        explicit Rig (double r = 48000.0, int b = 512) : rate (r), block (b)
        {
            // The channel layout and rate are given before prepareToPlay so the processor prepares
            // for two in and two out.
            processor.setPlayConfigDetails (2, 2, rate, block);
            processor.prepareToPlay (rate, block);
        }

        // setValue takes the host's normalised 0..1 value, not the control's own units.
        void set (Param p, float normalised) { processor.getParameters()[(int) p]->setValue (normalised); }

        void allMacros (float v)
        {
            // Covers indexes 0 to 7 only, so Gender and both gains keep their defaults.
            for (int p = Power; p <= DeEss; ++p)
                set ((Param) p, v);
        }

        // Runs a whole signal through in host-sized blocks.
        juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input)
        {
            // Works on a copy, so the caller's input can be reused as a reference.
            juce::AudioBuffer<float> out (input);
            juce::MidiBuffer midi;
            for (int start = 0; start < out.getNumSamples(); start += block)
            {
                // The last block may be shorter. For example, 72000 samples in blocks of 512 give
                // 140 full blocks and a final one of 320.
                const int n = std::min (block, out.getNumSamples() - start);
                // The view points into out's own channels at offset start, so processing writes
                // straight into out. It assumes at least two channels.
                juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, n);
                processor.processBlock (view, midi);
            }
            return out;
        }

        double rate;
        int block;
        Processor processor;
    };

    juce::AudioBuffer<float> sine (double rate, double frequency, double seconds, float amplitude)
    {
        juce::AudioBuffer<float> b (2, (int) (rate * seconds));
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float s = amplitude * (float) std::sin (2.0 * pi * frequency * i / rate);
            b.setSample (0, i, s);
            b.setSample (1, i, s);
        }
        return b;
    }

    juce::AudioBuffer<float> silence (double rate, double seconds)
    {
        juce::AudioBuffer<float> b (2, (int) (rate * seconds));
        b.clear();
        return b;
    }

    // Mean square over both channels, or over one when channel is 0 or 1, returned as 10·log10.
    // That equals 20·log10 of the RMS, so a full-scale sine gives about -3.01 dB. The 1e-30 keeps
    // silence finite, at -300 dB.
    double rmsDb (const juce::AudioBuffer<float>& b, int start, int length, int channel = -1)
    {
        double s = 0.0;
        int count = 0;
        for (int c = 0; c < 2; ++c)
        {
            if (channel >= 0 && c != channel)
                continue;
            for (int i = start; i < start + length; ++i)
            {
                s += (double) b.getSample (c, i) * b.getSample (c, i);
                ++count;
            }
        }
        return 10.0 * std::log10 (s / count + 1e-30);
    }

    // Magnitude references of the fixed shaping, from the closed forms of
    // the Butterworth high-pass and shelf with bilinear prewarping.
    double warped (double f, double fc, double rate) { return std::tan (pi * f / rate) / std::tan (pi * fc / rate); }

    double highPassDb (double f, double fc, int order, double rate)
    {
        // w is the prewarped frequency ratio raised to 2·order, and |H|² = w/(1+w). At f = fc, w =
        // 1, which gives -3.01 dB. At 100 Hz against 70 Hz with order 10, w is about 1250, which
        // gives about -0.003 dB.
        const double w = std::pow (warped (f, fc, rate), 2 * order);
        return 10.0 * std::log10 (w / (1.0 + w));
    }

    double highShelfDb (double f, double fc, int order, double gainDb, double rate)
    {
        const double a = std::pow (10.0, gainDb / 20.0);
        const double w = std::pow (warped (f, fc, rate), 2 * order);
        // As w goes to 0 this tends to 0 dB, and as w grows it tends to the full gainDb. At f =
        // fc, w = 1 gives a, which is half the gain in dB (+3 dB for a +6 dB shelf).
        return 10.0 * std::log10 (a * (a * w + 1.0) / (w + a));
    }
}

TEST (ProductSound, MacrosAtZeroLeaveOnlyTheFixedShaping)
{
    // With every macro at 0 the chain is the low cut (70 Hz, order 10) and
    // the air shelf at its base (633 Hz, order 2, +6 dB); everything else is
    // flat or switched out, and a quiet tone stays below both compressors.
    const double rate = 48000.0;
    for (double f : { 100.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 })
    {
        Rig rig (rate);
        rig.allMacros (0.0f);
        // Renders 1.5 s and measures only the last half second (n = 24000), after the filters have
        // settled.
        const auto out = rig.render (sine (rate, f, 1.5, 0.03f));
        const int n = (int) rate / 2;
        // The input's own level over the same length is subtracted, leaving the chain's gain in
        // dB.
        const double measured = rmsDb (out, out.getNumSamples() - n, n) - rmsDb (sine (rate, f, 0.5, 0.03f), 0, n);
        // The gains of the cascaded stages add in dB because their magnitudes multiply.
        const double expected = highPassDb (f, 70.0, 10, rate) + highShelfDb (f, 633.0, 2, 6.0, rate);
        EXPECT_NEAR (measured, expected, 0.3) << f << " Hz";
    }
}

TEST (ProductSound, ReverbLeavesADecayingTail)
{
    const double rate = 48000.0;
    auto tailLevels = [&] (float reverb) {
        Rig rig (rate);
        rig.allMacros (0.0f);
        rig.set (Reverb, reverb);
        // A 2 s buffer with the tone in its first 0.5 s, leaving 1.5 s of silence for the tail.
        juce::AudioBuffer<float> input (2, (int) (rate * 2.0));
        input.clear();
        const auto tone = sine (rate, 440.0, 0.5, 0.3f);
        for (int c = 0; c < 2; ++c)
            input.copyFrom (c, 0, tone, c, 0, tone.getNumSamples());
        const auto out = rig.render (input);
        const int stop = tone.getNumSamples();
        const int w = (int) (rate * 0.1);
        // Three 100 ms windows starting 50, 400 and 800 ms after the tone ends. The last one ends
        // at sample 67200, inside the 96000.
        return std::vector<double> { rmsDb (out, stop + (int) (rate * 0.05), w),
                                     rmsDb (out, stop + (int) (rate * 0.4), w),
                                     rmsDb (out, stop + (int) (rate * 0.8), w) };
    };

    const auto wet = tailLevels (1.0f);
    const auto dry = tailLevels (0.0f);
    EXPECT_GT (wet[0], -50.0);               // clearly audible after the input stops
    EXPECT_LT (dry[0], wet[0] - 30.0);       // and only because of the reverb
    EXPECT_GT (wet[0], wet[1] + 3.0);        // decaying
    EXPECT_GT (wet[1], wet[2] + 3.0);
}

TEST (ProductSound, DelayGivesEchoesEveryEighthOfABarFromAQuarter)
{
    const double rate = 48000.0;
    Rig rig (rate);
    rig.allMacros (0.0f);
    rig.set (Delay, 1.0f);

    // Settle, then a short 700 Hz burst at t0.
    juce::AudioBuffer<float> input (2, (int) (rate * 2.5));
    input.clear();
    // Half a second of silence first (t0 = 24000) so the chain settles before the burst.
    const int t0 = (int) (rate * 0.5);
    const int burst = (int) (rate * 0.01);
    for (int i = 0; i < burst; ++i)
    {
        // A half-sine envelope over the 480-sample burst starts and ends it at zero, so no click
        // spreads energy into the measuring windows.
        const float s = 0.5f * (float) (std::sin (2.0 * pi * 700.0 * i / rate) * std::sin (pi * i / burst));
        input.setSample (0, t0 + i, s);
        input.setSample (1, t0 + i, s);
    }
    const auto out = rig.render (input);

    const int w = (int) (rate * 0.02);
    // Expected echo times after the burst, 0.125 s apart.
    for (double echo : { 0.25, 0.375, 0.5, 0.625, 0.75, 0.875 })
    {
        const int at = t0 + (int) (echo * rate);
        const double onEcho = rmsDb (out, at, w);
        // The reference window ends 40 ms before the echo and starts 50 ms after the previous
        // echo's burst has ended, so it measures the gap between echoes.
        const double before = rmsDb (out, at - (int) (rate * 0.06), w);
        EXPECT_GT (onEcho, before + 15.0) << echo << " s";
        EXPECT_GT (onEcho, -70.0) << echo << " s";
    }
}

TEST (ProductSound, DoublerAddsLateDetunedCopies)
{
    const double rate = 48000.0;
    auto renderClick = [&] (float doubler) {
        Rig rig (rate);
        rig.allMacros (0.0f);
        rig.set (Doubler, doubler);
        juce::AudioBuffer<float> input (2, (int) (rate * 1.0));
        input.clear();
        const int t0 = (int) (rate * 0.5);
        // A 96-sample (2 ms) burst, short enough that the time at which the copies arrive is
        // clear.
        const int burst = (int) (rate * 0.002);
        for (int i = 0; i < burst; ++i)
        {
            const float s = 0.5f * (float) (std::sin (2.0 * pi * 2000.0 * i / rate) * std::sin (pi * i / burst));
            input.setSample (0, t0 + i, s);
            input.setSample (1, t0 + i, s);
        }
        return std::make_pair (rig.render (input), t0);
    };

    const auto [wet, t0] = renderClick (1.0f);
    const auto dry = renderClick (0.0f).first;
    // 48 samples per millisecond at 48 kHz.
    const int ms = (int) (rate / 1000.0);

    // Copies from 9 ms on (the taps sit 9.4 to 23.7 ms late; a detuned tap
    // adds its pitch shifter's head distance, which drifts slowly within the
    // shifter's 100 ms buffer), and nothing from the doubler before that.
    const double copies = rmsDb (wet, t0 + 9 * ms, 80 * ms);
    EXPECT_GT (copies, rmsDb (dry, t0 + 9 * ms, 80 * ms) + 30.0);
    EXPECT_LT (rmsDb (wet, t0 + 4 * ms, 5 * ms), copies - 30.0);
    int earliest = -1;
    // Scans 1 ms windows from 4 ms and stops at the first one within 10 dB of the average copy
    // level. If none qualifies, earliest stays -1 and the check below fails.
    for (int m = 4; m < 90 && earliest < 0; ++m)
        if (rmsDb (wet, t0 + m * ms, ms) > copies - 10.0)
            earliest = m;
    EXPECT_GE (earliest, 9);

    // Detuned: on a steady tone the copies beat against each other, so the
    // level wobbles, where the dry tone stays steady.
    auto wobble = [&] (float doubler) {
        Rig rig (rate);
        rig.allMacros (0.0f);
        rig.set (Doubler, doubler);
        const auto out = rig.render (sine (rate, 1000.0, 3.0, 0.1f));
        double lo = 1e9, hi = -1e9;
        // Forty 50 ms windows on the left channel from 1 s to 3 s, skipping the start-up second.
        for (int start = (int) rate; start + 2400 <= out.getNumSamples(); start += 2400)
        {
            const double l = rmsDb (out, start, 2400, 0);
            lo = std::min (lo, l);
            hi = std::max (hi, l);
        }
        // Spread between the loudest and quietest window in dB.
        return hi - lo;
    };
    EXPECT_GT (wobble (1.0f), 1.0);
    EXPECT_LT (wobble (0.0f), 0.1);
}

TEST (ProductSound, GainsMoveTheOutputLevel)
{
    const double rate = 48000.0;
    auto level = [&] (float inputNormalised, float outputNormalised) {
        Rig rig (rate);
        rig.allMacros (0.0f);
        rig.set (InputGain, inputNormalised);
        rig.set (OutputGain, outputNormalised);
        const auto out = rig.render (sine (rate, 1000.0, 1.0, 0.01f));
        // A quiet 0.01 tone, measured over the last 0.2 s so the level has settled.
        return rmsDb (out, out.getNumSamples() - 9600, 9600);
    };
    // The expectations below fit gain dB = 40·v - 20. For example, 0.65 gives +6, 0.25 gives -10,
    // 0 gives -20 and 1 gives +20.
    const double base = level (0.5f, 0.5f);
    EXPECT_NEAR (level (0.65f, 0.5f) - base, 6.0, 0.3);     // Input_Gain +6 dB
    EXPECT_NEAR (level (0.25f, 0.5f) - base, -10.0, 0.3);   // Input_Gain -10 dB
    EXPECT_NEAR (level (0.5f, 0.65f) - base, 6.0, 0.3);     // Output_Gain +6 dB
    EXPECT_NEAR (level (0.5f, 0.0f) - base, -20.0, 0.3);    // Output_Gain -20 dB
    EXPECT_NEAR (level (0.5f, 1.0f) - base, 20.0, 0.5);     // Output_Gain +20 dB, still under the threshold

    Rig rig (rate);
    // Normalised 0 is -20 dB, so the linear input gain is 0.1.
    rig.set (InputGain, 0.0f);
    EXPECT_NEAR (rig.processor.getInputGain(), 0.1f, 1e-6f);
}

TEST (ProductSound, SilenceInGivesSilenceOutOnceTailsEnd)
{
    const double rate = 48000.0;
    Rig rig (rate);
    // Every macro at 1 with a loud tone fills all the tails and the compressors before the
    // silence.
    rig.allMacros (1.0f);
    rig.render (sine (rate, 300.0, 1.0, 0.5f));
    const auto out = rig.render (silence (rate, 4.0));
    // The plate lasts 1.4 s and the last echo comes at 0.875 s.
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = out.getNumSamples() - (int) rate; i < out.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (out.getSample (c, i)));
    // 1e-5 is -100 dB of full scale. It is checked over the last second, 3 to 4 s after the input
    // ends.
    EXPECT_LT (peak, 1e-5f);
}

TEST (ProductSound, NoNaNInfinityOrDenormalLeavesWhateverTheParameters)
{
    const double rate = 44100.0;
    Rig rig (rate, 256);
    // The fixed seed repeats the same parameter changes and noise on every run.
    juce::Random random (5);
    // Includes out-of-range values, NaN, infinity and huge magnitudes, all passed unchecked to
    // setValue.
    const float specials[] = { 0.0f, 1.0f, -0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(), 1e30f, -1e30f };

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // 600 blocks of 256 samples, about 3.5 s at 44.1 kHz.
    for (int block = 0; block < 600; ++block)
    {
        // Change a few parameters, sometimes to nonsense.
        for (int k = 0; k < 3; ++k)
        {
            const int p = random.nextInt (11);
            // One change in four takes one of the special values, otherwise a value in 0..1.
            const float v = random.nextInt (4) == 0 ? specials[random.nextInt (8)] : random.nextFloat();
            rig.set ((Param) p, v);
        }
        // Loud noise, a quiet passage, silence, a full-scale square.
        const int kind = (block / 50) % 4;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                float s = 0.0f;
                if (kind == 0) s = random.nextFloat() * 2.0f - 1.0f;
                if (kind == 1) s = 1e-4f * (random.nextFloat() - 0.5f);
                // The square flips every 40 samples, counted across blocks so its phase runs on.
                // Its period of 80 samples is 551.25 Hz.
                if (kind == 3) s = ((block * 256 + i) / 40) % 2 ? 1.0f : -1.0f;
                buffer.setSample (c, i, s);
            }
        // The one buffer is processed in place and refilled each block.
        rig.processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                const float s = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (s)) << "block " << block;
                // Any non-zero output must be at least the smallest normal float, so a denormal
                // fails here as well as NaN or infinity.
                ASSERT_TRUE (s == 0.0f || std::abs (s) >= std::numeric_limits<float>::min()) << "block " << block;
            }
    }
}

} // namespace product_sound_test
} // namespace
