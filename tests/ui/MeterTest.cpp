/*
 * Checks the polling meter and its two looks. Each poll reads the level source, converts it to
 * decibels and reports whether the drawing must be repainted, was only stored, or stayed
 * unchanged. frameForProportion then maps the meter's proportion of its range to one of 101
 * filmstrip frames, clamping any input that is not finite. The filmstrip look's image is checked
 * frame by frame, and the two-colour look is drawn directly into images.
 */
#include "ui/RTMeter.h"
#include "ui/UiTestSupport.h"

#include <cmath>
#include <limits>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace meter_test
{

namespace
{
// The editor's meter set-up: -60 .. 9.3 dB, decibel conversion, a level source.
struct EditorMeter
{
    EditorMeter()
    {
        meter.minimumValue = -60.0f;
        meter.maximumValue = 9.3f;
        meter.decibels = true;
        // Each poll reads level through this lambda, so the tests set level and then call poll to
        // feed the meter.
        meter.valueSource = [this] { return level; };
    }

    // The frame the editor's 101-frame strip would show for the meter's current proportion.
    int frame() const { return FilmstripMeter::frameForProportion (101, meter.getProportion()); }

    float level = 0.0f;
    RTMeter meter;
};
} // namespace

TEST (RTMeter, WorkedLevelsGiveTheirFrames)
{
    struct Case
    {
        float rms;
        int frame;
    };
    // For example, -30 dB gives (-30 + 60) / 69.3 = 0.4329, and 0.4329 x 101 = 43.7, truncated to
    // frame 43.
    const Case cases[] = {
        { 1.0f, 87 },    // 0 dB: int(101 * 60 / 69.3)
        { 0.001f, 0 },   // -60 dB
        { 0.0005f, 0 },  // about -66 dB
        { 3.0f, 100 },   // about 9.54 dB, above the top
        { 2.7f, 100 },   // about 8.63 dB: from a proportion of 100/101 on
        { 0.0316228f, 43 }, // -30 dB
    };
    for (auto& c : cases)
    {
        EditorMeter m;
        m.level = c.rms;
        // A single poll is enough for the frame to reach the new level: there is no smoothing.
        m.meter.poll();
        EXPECT_EQ (m.frame(), c.frame) << c.rms;
    }
}

TEST (RTMeter, RepaintsOnlyWhenTheDrawingCanChange)
{
    EditorMeter m;
    m.level = 0.0f; // -infinity
    // A level of 0 gives minus infinity in decibels. It differs from the starting value of 0, so
    // the first poll repaints.
    EXPECT_EQ (m.meter.poll(), RTMeter::Update::repainted);
    EXPECT_TRUE (std::isinf (m.meter.currentValue));
    EXPECT_EQ (m.meter.poll(), RTMeter::Update::unchanged); // -inf to -inf: no change
    EXPECT_EQ (m.frame(), 0);

    m.level = 0.0316228f; // from silence to -30 dB: at once
    EXPECT_EQ (m.meter.poll(), RTMeter::Update::repainted);
    EXPECT_EQ (m.frame(), 43);

    // A change far below the threshold is neither stored nor repainted, so currentValue keeps its
    // old value exactly.
    m.level *= 1.000001f; // far below 0.0001 dB
    const float before = m.meter.currentValue;
    EXPECT_EQ (m.meter.poll(), RTMeter::Update::unchanged);
    EXPECT_EQ (m.meter.currentValue, before);

    m.level = 0.0005f; // below the scale
    EXPECT_EQ (m.meter.poll(), RTMeter::Update::repainted);
    m.level = 0.0002f; // still below: stored, not repainted
    // The old and new values are both below the minimum and map to the same frame: the new value
    // is stored, but the meter is not repainted.
    EXPECT_EQ (m.meter.poll(), RTMeter::Update::storedOnly);
    EXPECT_NEAR (m.meter.currentValue, 20.0f * std::log10 (0.0002f), 1e-4f);

    m.level = 4.0f;
    EXPECT_EQ (m.meter.poll(), RTMeter::Update::repainted);
    m.level = 5.0f; // both above the top
    EXPECT_EQ (m.meter.poll(), RTMeter::Update::storedOnly);
}

TEST (RTMeter, NonFiniteLevelsNeverReachAnInteger)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN and minus infinity clamp to frame 0, plus infinity and huge values to the last frame,
    // and a strip with zero frames gives 0.
    EXPECT_EQ (FilmstripMeter::frameForProportion (101, nan), 0);
    EXPECT_EQ (FilmstripMeter::frameForProportion (101, -inf), 0);
    EXPECT_EQ (FilmstripMeter::frameForProportion (101, inf), 100);
    EXPECT_EQ (FilmstripMeter::frameForProportion (101, 1.0e30f), 100);
    EXPECT_EQ (FilmstripMeter::frameForProportion (101, -1.0e30f), 0);
    EXPECT_EQ (FilmstripMeter::frameForProportion (0, 0.5f), 0);

    EditorMeter m;
    m.level = nan; // a broken source is not stored
    EXPECT_EQ (m.meter.poll(), RTMeter::Update::unchanged);
    // The meter keeps its starting value of 0, since the NaN was discarded.
    EXPECT_EQ (m.meter.currentValue, 0.0f);

    RTMeter flat; // an empty range gives no proportion
    // A range of zero width would divide by zero, so the proportion is defined as 0 instead.
    flat.minimumValue = flat.maximumValue = 3.0f;
    EXPECT_EQ (flat.getProportion(), 0.0f);
}

TEST (RTMeter, WithoutALookPaintsNothingButStillPolls)
{
    EditorMeter m;
    m.meter.setSize (17, 255);
    m.level = 1.0f;
    uitest::pumpMessages (80); // the 16 ms timer runs on the message thread
    // A level of 1.0 is 0 dB, which shows the timer polled during the pumped messages.
    EXPECT_NEAR (m.meter.currentValue, 0.0f, 1e-6f);
    auto image = uitest::paintComponent (m.meter);
    // With no meterLookAndFeel set, the painted meter stays fully transparent.
    EXPECT_EQ (uitest::countPixels (image, image.getBounds(), uitest::isVisible), 0);
}

TEST (FilmstripMeter, MeterStripLightsFromTheBottom)
{
    FilmstripMeter look;
    look.resetScale();
    // 101 frames of 19 pixels make 1919 columns; the strip is 274 rows high.
    ASSERT_EQ (look.image.getWidth(), 1919);
    ASSERT_EQ (look.image.getHeight(), 274);
    EXPECT_FLOAT_EQ (look.frameSize, 19.0f);

    auto lit = [&] (int frame, juce::Rectangle<int> area, std::function<bool (juce::Colour)> what)
    { return uitest::countPixels (look.image, area.translated (frame * 19, 0), what); };
    auto bright = [] (juce::Colour c) { return c.getAlpha() > 200 && c.getSaturation() > 0.5f && c.getBrightness() > 0.6f; };
    auto red = [] (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() < 120; };
    auto yellow = [] (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() > 160 && c.getBlue() < 120; };

    // The lit segments occupy columns 3 .. 13 over the top 255 rows.
    const juce::Rectangle<int> segments (3, 0, 11, 255);
    EXPECT_EQ (lit (0, segments, bright), 0);
    // In the full frame, the top 30 rows show red and the bottom 30 show yellow.
    EXPECT_GT (lit (100, { 3, 0, 11, 30 }, red), 50);
    EXPECT_GT (lit (100, { 3, 225, 11, 30 }, yellow), 50);
    // At frame 30, only the bottom part is lit and the top 120 rows stay dark.
    EXPECT_EQ (lit (30, { 3, 0, 11, 120 }, bright), 0);
    EXPECT_GT (lit (30, { 3, 200, 11, 55 }, bright), 50);
    // Lit pixels never decrease from one frame to the next.
    for (int f = 1; f <= 100; ++f)
        EXPECT_GE (lit (f, segments, bright), lit (f - 1, segments, bright)) << f;

    // the editor's 17 x 255 meters show all there is of each frame
    for (int f : { 0, 50, 100 })
    {
        // Columns 17 .. 18 and rows 255 .. 273 are empty, so cropping to 17 x 255 loses nothing.
        EXPECT_EQ (lit (f, { 17, 0, 2, 274 }, uitest::isVisible), 0);
        EXPECT_EQ (lit (f, { 0, 255, 19, 19 }, uitest::isVisible), 0);
    }
}

TEST (FilmstripMeter, MeterComponentDrawsTheFrameOfItsLevel)
{
    FilmstripMeter look;
    look.resetScale();
    EditorMeter m;
    m.meter.setSize (17, 255);
    m.meter.meterLookAndFeel = &look;

    auto litSegments = [&] (float rms)
    {
        m.level = rms;
        m.meter.poll();
        auto image = uitest::paintComponent (m.meter);
        return uitest::countPixels (image, image.getBounds(),
                                    [] (juce::Colour c) { return c.getAlpha() > 200 && c.getSaturation() > 0.5f && c.getBrightness() > 0.6f; });
    };
    // Silence, -30 dB and a level above the top, polled and painted in that order on one meter.
    const int silent = litSegments (0.0f), mid = litSegments (0.0316228f), full = litSegments (3.0f);
    EXPECT_EQ (silent, 0);
    EXPECT_GT (mid, 0);
    EXPECT_GT (full, mid);
    m.meter.meterLookAndFeel = nullptr;
}

TEST (TwoColourMeterLAF, LevelGrowsFromTopOrLeft)
{
    // The third argument chooses vertical (true) or horizontal (false).
    TwoColourMeterLAF vertical (juce::Colours::red, juce::Colours::blue, true);
    TwoColourMeterLAF horizontal (juce::Colours::red, juce::Colours::blue, false);
    RTMeter meter;
    meter.minimumValue = 0.0f;
    meter.maximumValue = 1.0f;

    juce::Image image (juce::Image::ARGB, 20, 100, true);
    {
        juce::Graphics g (image);
        // A level of 0.25 on a 100-pixel height: row 10 takes the first colour and row 60 the
        // second, so the level band runs down from the top.
        vertical.drawMeter (g, 0, 0, 0.25f, 0.25f, 0.0f, 1.0f, 20, 100, meter);
    }
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (10, 60), juce::Colours::blue);
    // The left edge is the black outline: its red channel is 0.
    EXPECT_EQ (image.getPixelAt (0, 50).getRed(), 0); // black outline

    juce::Image wide (juce::Image::ARGB, 100, 20, true);
    {
        juce::Graphics g (wide);
        horizontal.drawMeter (g, 0, 0, 0.5f, 0.5f, 0.0f, 1.0f, 100, 20, meter);
        // A NaN level drawn over the first drawing. The check then only requires column 75, past
        // the half, to be the second colour.
        horizontal.drawMeter (g, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f, 100, 20, meter);
    }
    EXPECT_EQ (wide.getPixelAt (75, 10), juce::Colours::blue);
}

} // namespace meter_test
} // namespace
