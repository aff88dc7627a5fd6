/*
 * Checks the embedded stereo plate-reverb impulse response in two ways: its byte-level WAV layout
 * and its acoustic shape. The samples are decoded by hand, once, into normalised doubles. That
 * decoding is checked against the framework's WAV reader, so the later measurements rest on agreed
 * data. The measurements cover peak position and height, total energy, backward-integrated decay
 * times, start and end levels, DC and low-frequency content, how fast the highs fade compared with
 * the mids, and correlation between the channels. All timings assume 44100 samples per second, the
 * rate the layout test finds in the header.
 */
#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace plate_impulse_test
{

// The embedded plate response: its exact file layout, and what a listener
// would measure of it (level, decay, end level, stereo, no rumble).
namespace
{
    // Reads a little-endian 32-bit field from four bytes, lowest byte first, which is how WAV
    // header fields are stored.
    uint32_t u32 (const unsigned char* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
    uint16_t u16 (const unsigned char* p) { return (uint16_t) (p[0] | (p[1] << 8)); }

    // Start of the embedded WAV bytes; every offset below counts from here.
    const unsigned char* bytes() { return reinterpret_cast<const unsigned char*> (BinaryData::A_Plate_short_wav); }

    // The decoded response split into its two channels, each sample scaled into [-1, 1).
    struct Channels
    {
        std::vector<double> left, right;
    };

    // Decoded by hand from the 24-bit little-endian samples.
    const Channels& decoded()
    {
        // Built on the first call and shared by every test after that; the lambda runs under the
        // language's one-time static initialisation.
        static const Channels c = []
        {
            Channels r;
            // Samples start right after the 44-byte header; 66002 frames of two 3-byte samples
            // give the 396012 data bytes that the layout test checks.
            const unsigned char* p = bytes() + 44;
            for (int frame = 0; frame < 66002; ++frame)
                for (int ch = 0; ch < 2; ++ch, p += 3)
                {
                    // Puts three little-endian bytes into the low 24 bits; the top byte stays zero
                    // until the sign step.
                    int32_t v = (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16));
                    // Sign extension: when bit 23 is set the value is negative, so 0xFFFFFF
                    // becomes -1 after subtracting 2^24, and dividing by 2^23 maps -8388608 to
                    // exactly -1.0.
                    if (v & 0x800000)
                        v -= 0x1000000;
                    (ch == 0 ? r.left : r.right).push_back (v / 8388608.0);
                }
            return r;
        }();
        return c;
    }

    // Seconds until the remaining (backward-integrated) energy has fallen by `db`.
    double decayTime (const std::vector<double>& x, double db)
    {
        // remaining[i] holds the energy from sample i to the end, a backward integral. The extra
        // zero slot at the end lets the loop read i + 1 without a bounds test.
        std::vector<double> remaining (x.size() + 1, 0.0);
        // Counts down by testing the post-decrement, so the unsigned index stops after 0 instead
        // of wrapping round.
        for (size_t i = x.size(); i-- > 0;)
            remaining[i] = remaining[i + 1] + x[i] * x[i];
        // Returns the first sample time where the level relative to the total is at or below -db;
        // with db = 10 that is the point where 90% of the energy has been spent.
        for (size_t i = 0; i < x.size(); ++i)
            if (10.0 * std::log10 (remaining[i] / remaining[0]) <= -db)
                return (double) i / 44100.0;
        // A huge time when the level never drops far enough, so the test's closeness check fails.
        // This also covers empty or silent input, where 0/0 gives NaN and no comparison succeeds.
        return 1.0e9;
    }

    // Energy of a second-order section's output (RBJ design) over [from, to) seconds.
    double bandEnergy (const std::vector<double>& x, bool highPass, double freq, double from, double to)
    {
        // w is the normalised angular frequency (6000 Hz gives about 0.855 rad), and the Q of
        // about 0.7071 gives a Butterworth-like slope.
        const double w = 2.0 * M_PI * freq / 44100.0, alpha = std::sin (w) / (2.0 * 0.7071), c = std::cos (w);
        // The low-pass and high-pass share b2 = b0 and a0 to a2; they differ only in b0 and b1.
        const double b0 = highPass ? (1 + c) / 2 : (1 - c) / 2, b1 = highPass ? -(1 + c) : 1 - c, b2 = b0;
        const double a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, e = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            // Direct form I: x1, x2, y1 and y2 carry the previous two inputs and outputs, and
            // dividing by a0 normalises the coefficients at each step.
            const double y = (b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
            x2 = x1; x1 = x[i]; y2 = y1; y1 = y;
            // The filter runs over the whole signal so its state is settled, but only output
            // inside [from, to) is summed.
            const double t = (double) i / 44100.0;
            if (t >= from && t < to)
                e += y * y;
        }
        return e;
    }
}

// Checks each header field: a RIFF size that leaves out its own 8-byte header (396056 - 8 =
// 396048), a 16-byte PCM format chunk, 2 channels at 44100 Hz and 24 bits, and a data chunk of
// 396012 bytes.
TEST (PlateImpulse, FileLayout)
{
    ASSERT_EQ (BinaryData::A_Plate_short_wavSize, 396056);
    const auto* b = bytes();
    EXPECT_EQ (std::memcmp (b, "RIFF", 4), 0);
    EXPECT_EQ (u32 (b + 4), 396048u);
    EXPECT_EQ (std::memcmp (b + 8, "WAVE", 4), 0);
    EXPECT_EQ (std::memcmp (b + 12, "fmt ", 4), 0);
    EXPECT_EQ (u32 (b + 16), 16u);
    EXPECT_EQ (u16 (b + 20), 1);
    EXPECT_EQ (u16 (b + 22), 2);
    EXPECT_EQ (u32 (b + 24), 44100u);
    // Byte rate is sample rate times block align: 44100 * 6 = 264600, where block align is 2
    // channels * 3 bytes.
    EXPECT_EQ (u32 (b + 28), 264600u);
    EXPECT_EQ (u16 (b + 32), 6);
    EXPECT_EQ (u16 (b + 34), 24);
    EXPECT_EQ (std::memcmp (b + 36, "data", 4), 0);
    EXPECT_EQ (u32 (b + 40), 396012u);
}

// The framework's reader sees the same file and the same samples.
TEST (PlateImpulse, ReadsWithTheFrameworkReader)
{
    juce::WavAudioFormat wav;
    // The memory stream points at the embedded bytes without keeping its own copy (false). The
    // reader owns the stream (the final true), so resetting the unique_ptr frees both.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (
        new juce::MemoryInputStream (BinaryData::A_Plate_short_wav, (size_t) BinaryData::A_Plate_short_wavSize, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 66002);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);

    juce::AudioBuffer<float> buffer (2, 66002);
    // Reads every frame into the buffer starting at sample 0; the two trailing flags ask for both
    // left and right to be filled.
    ASSERT_TRUE (reader->read (&buffer, 0, 66002, 0, true, true));
    // Spot checks at the first frame, the last frame and a few in between; 1e-6 is well above the
    // float rounding of a 24-bit value.
    for (int i : { 0, 970, 1102, 30000, 66001 })
    {
        EXPECT_NEAR (buffer.getSample (0, i), decoded().left[(size_t) i], 1.0e-6);
        EXPECT_NEAR (buffer.getSample (1, i), decoded().right[(size_t) i], 1.0e-6);
    }
}

// Measures each channel against its own expected peak and the shared energy and decay figures,
// then compares the two channels with each other.
TEST (PlateImpulse, LevelsAndDecay)
{
    struct Expect { const std::vector<double>* x; const char* name; double peakTime, peak; };
    for (auto e : { Expect { &decoded().left, "left", 0.022, 0.53 }, Expect { &decoded().right, "right", 0.025, 0.44 } })
    {
        SCOPED_TRACE (e.name);
        const auto& x = *e.x;
        size_t peakAt = 0;
        double energy = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            energy += x[i] * x[i];
            // The strict greater-than keeps the earliest sample when peaks tie.
            if (std::abs (x[i]) > std::abs (x[peakAt]))
                peakAt = i;
        }
        EXPECT_NEAR ((double) peakAt / 44100.0, e.peakTime, 0.002);
        EXPECT_NEAR (std::abs (x[peakAt]), e.peak, 0.02);
        EXPECT_NEAR (energy, 28.0, 2.0);

        // Remaining energy falls about 10 dB every 0.31 s.
        EXPECT_NEAR (decayTime (x, 10.0), 0.31, 0.04);
        // The decay steps are about evenly spaced, which is what an exponential decay looks like
        // on a dB scale.
        EXPECT_NEAR (decayTime (x, 20.0), 0.63, 0.05);
        EXPECT_NEAR (decayTime (x, 30.0), 0.96, 0.06);
        EXPECT_NEAR (decayTime (x, 40.0), 1.26, 0.07);

        // Starts at once, ends about 70 dB down, above the convolver's silence threshold.
        double startLevel = 0.0, endLevel = 0.0;
        // 441 samples is 10 ms at 44100 Hz, used both for the opening and for the tail.
        for (size_t i = 0; i < 441; ++i)
        {
            startLevel = std::max (startLevel, std::abs (x[i]));
            endLevel += x[x.size() - 441 + i] * x[x.size() - 441 + i];
        }
        EXPECT_GT (startLevel, 1.0e-3) << "no silent gap before the response";
        // Mean power of the last 10 ms, in dB relative to full scale.
        EXPECT_NEAR (10.0 * std::log10 (endLevel / 441.0), -70.0, 4.0);
        EXPECT_GT (std::abs (x.back()), 1.0e-6);

        // No DC or rumble, and the highs die away faster than the mids.
        double sum = 0.0;
        for (auto v : x)
            sum += v;
        // The mean sample value must be tiny, which means there is no DC offset.
        EXPECT_LT (std::abs (sum / (double) x.size()), 1.0e-4);
        // A 30 Hz low-pass over the first two seconds must hold less than 0.1% of the total
        // energy.
        EXPECT_LT (bandEnergy (x, false, 30.0, 0.0, 2.0), 1.0e-3 * energy);
        // Energy above 6 kHz divided by energy below 1.5 kHz, early in the tail and later on; the
        // later ratio must be under half of the early one.
        const double earlyHighShare = bandEnergy (x, true, 6000.0, 0.05, 0.3) / bandEnergy (x, false, 1500.0, 0.05, 0.3);
        const double lateHighShare = bandEnergy (x, true, 6000.0, 0.8, 1.2) / bandEnergy (x, false, 1500.0, 0.8, 1.2);
        EXPECT_LT (lateHighShare, 0.5 * earlyHighShare);
    }

    // The two channels are practically uncorrelated.
    const auto& l = decoded().left;
    const auto& r = decoded().right;
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = 0; i < l.size(); ++i)
    {
        lr += l[i] * r[i];
        ll += l[i] * l[i];
        rr += r[i] * r[i];
    }
    // Normalised cross-correlation at zero lag, ranging from -1 to 1; a magnitude under 0.1 counts
    // as uncorrelated.
    EXPECT_LT (std::abs (lr / std::sqrt (ll * rr)), 0.1);
}

} // namespace plate_impulse_test
} // namespace
