/*
 * Tests the filmstrip images that draw sliders and meters: how a strip is split into frames,
 * scaled, cached and drawn, how a slider position picks a frame, and that the product's four
 * slider strips have the expected thumb and fill. Generated test strips paint each frame in a
 * colour whose red channel is its index, so reading one pixel tells which frame was drawn. It also
 * checks that the common look's shared font lives exactly as long as some instance does.
 */
#include "ui/CommonLAF.h"
#include "ui/UiTestSupport.h"

#include <BinaryData.h>

#include <cmath>
#include <limits>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace filmstrip_test
{

namespace
{
// A strip whose frame i is filled with a colour that encodes i.
juce::MemoryBlock makeNumberedStrip (int frames, int frameWidth, int height)
{
    // A transparent canvas with frames side by side; red holds the frame index, so at most 256
    // frames can be told apart.
    juce::Image image (juce::Image::ARGB, frames * frameWidth, height, true);
    for (int f = 0; f < frames; ++f)
        image.clear ({ f * frameWidth, 0, frameWidth, height }, juce::Colour ((juce::uint8) f, 100, 200));
    // Encoded to PNG bytes, the form the Filmstrip constructor takes.
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

class HorizontalStrip : public Filmstrip
{
public:
    using Filmstrip::Filmstrip;
    // Frames run left to right, so frame size is the image width divided by the frame count: 1280
    // / 128 = 10.
    bool isVertical() const override { return false; }
};

int frameShownIn (const juce::Image& canvas)
{
    // The red value of the top-left pixel is the index of the frame drawn there.
    return canvas.getPixelAt (0, 0).getRed();
}
} // namespace

// Frame size is zero until a scale is set. resetScale loads the strip at its own size, 1280 wide
// for 128 frames, which gives 10-pixel frames.
TEST (Filmstrip, FrameLengthAndSourceRectangle)
{
    auto png = makeNumberedStrip (128, 10, 266);
    HorizontalStrip strip (png.getData(), (int) png.getSize(), 128);
    EXPECT_EQ (strip.frameSize, 0.0f);

    strip.resetScale();
    EXPECT_EQ (strip.frameSize, 10.0f);
    EXPECT_EQ (strip.image.getWidth(), 1280);

    // frame 5 comes from (50, 0, 10, 266) and lands unscaled at (0, 0, 10, 266)
    juce::Image canvas (juce::Image::ARGB, 20, 300, true);
    {
        juce::Graphics g (canvas);
        strip.drawFrame (g, 5);
    }
    EXPECT_EQ (frameShownIn (canvas), 5);
    // (9, 265) is the last pixel of the frame; (10, 0) and (0, 266) lie just outside it and must
    // stay transparent.
    EXPECT_EQ (canvas.getPixelAt (9, 265).getRed(), 5);
    EXPECT_EQ (canvas.getPixelAt (10, 0).getAlpha(), 0);
    EXPECT_EQ (canvas.getPixelAt (0, 266).getAlpha(), 0);

    // an index past the end draws nothing
    juce::Image outside (juce::Image::ARGB, 20, 300, true);
    {
        juce::Graphics g (outside);
        strip.drawFrame (g, 200);
    }
    EXPECT_EQ (uitest::countPixels (outside, outside.getBounds(), uitest::isVisible), 0);
}

// setScale(2) gives a 2560 by 532 image with 20-pixel frames.
TEST (Filmstrip, ScaleKeepsWholeFrames)
{
    auto png = makeNumberedStrip (128, 10, 266);
    HorizontalStrip strip (png.getData(), (int) png.getSize(), 128);

    strip.setScale (2.0f);
    EXPECT_EQ (strip.image.getWidth(), 2560);
    EXPECT_EQ (strip.image.getHeight(), 532);
    EXPECT_EQ (strip.frameSize, 20.0f);

    // Each of these scales, including half size, a near-1 value and NaN, must leave the 1280-wide
    // image with 10-pixel frames.
    for (float s : { 1.0f, 0.5f, 1.0005f, std::numeric_limits<float>::quiet_NaN() })
    {
        strip.setScale (s);
        EXPECT_EQ (strip.image.getWidth(), 1280) << s;
        EXPECT_EQ (strip.frameSize, 10.0f) << s;
    }

    // An infinite scale leaves a frame size of 0 until resetScale brings back the natural size.
    strip.setScale (std::numeric_limits<float>::infinity());
    EXPECT_EQ (strip.frameSize, 0.0f);
    strip.resetScale();
    EXPECT_EQ (strip.frameSize, 10.0f);
}

// Two strips made from the same bytes get consecutive cache ids, and each has its own cached
// image.
TEST (Filmstrip, SeparateCacheEntriesAndBadBytes)
{
    auto png = makeNumberedStrip (4, 2, 2);
    HorizontalStrip a (png.getData(), (int) png.getSize(), 4);
    HorizontalStrip b (png.getData(), (int) png.getSize(), 4);
    EXPECT_EQ (b.cacheId, a.cacheId + 1);
    EXPECT_TRUE (juce::ImageCache::getFromHashCode (a.cacheId).isValid());
    EXPECT_TRUE (juce::ImageCache::getFromHashCode (b.cacheId).isValid());

    const char junk[] = "not an image";
    // Bytes that are not an image leave an invalid image, a zero frame size and no cache entry,
    // and drawing from such a strip must still return normally.
    HorizontalStrip bad (junk, (int) sizeof (junk), 4);
    bad.resetScale();
    EXPECT_FALSE (bad.image.isValid());
    EXPECT_EQ (bad.frameSize, 0.0f);
    EXPECT_FALSE (juce::ImageCache::getFromHashCode (bad.cacheId).isValid());
    juce::Image canvas (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (canvas);
    bad.drawFrame (g, 0);

    // no frames at all: nothing divides by zero
    HorizontalStrip none (png.getData(), (int) png.getSize(), 0);
    // With zero frames the frame size stays 0, and both setScale and drawFrame still return.
    none.resetScale();
    EXPECT_EQ (none.frameSize, 0.0f);
    none.setScale (2.0f);
    none.drawFrame (g, 3);
}

// Maps a thumb position to a frame: the top of the track gives the last frame and the bottom gives
// frame 0, with positions between scaled and truncated.
TEST (FilmstripBar, FrameForThumbPosition)
{
    struct Case
    {
        float sliderPos, start, len;
        int frame;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN, +inf and empty or negative tracks give frame 0, while -inf and points far above the top
    // give 127, so every result stays within 0..127.
    const Case cases[] = {
        { 8.0f, 8.0f, 254.0f, 127 },         // thumb at the top: maximum
        { 262.0f, 8.0f, 254.0f, 0 },         // at the bottom: minimum
        { 8.0f + 127.0f, 8.0f, 254.0f, 63 }, // half-way: int(127 * 0.5)
        { 0.0f, 0.0f, 0.0f, 0 },             // a zero-length track
        { 5.0f, 0.0f, -3.0f, 0 },
        { nan, 8.0f, 254.0f, 0 },
        { -inf, 8.0f, 254.0f, 127 },
        { inf, 8.0f, 254.0f, 0 },
        { -1.0e9f, 8.0f, 254.0f, 127 },
    };
    for (auto& c : cases)
        EXPECT_EQ (FilmstripBar::frameForPosition (128, c.sliderPos, c.start, c.len), c.frame)
            << c.sliderPos << " " << c.start << " " << c.len;
}

// A real slider using the test strip: values 0, 1 and 0.5 paint frames 0, 127 and 63, the same as
// frameForPosition gives.
TEST (FilmstripBar, SliderPaintsItsValueFrame)
{
    auto png = makeNumberedStrip (128, 10, 266);
    FilmstripBar look (png.getData(), (int) png.getSize());
    look.resetScale();

    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setSize (13, 270);
    slider.setLookAndFeel (&look);

    for (auto [value, frame] : { std::pair<double, int> { 0.0, 0 }, { 1.0, 127 }, { 0.5, 63 } })
    {
        slider.setValue (value, juce::dontSendNotification);
        EXPECT_EQ (frameShownIn (uitest::paintComponent (slider)), frame) << value;
    }
    slider.setLookAndFeel (nullptr);
}

// Each embedded strip must be 1280 by 266 with 128 frames of 10 pixels.
TEST (FilmstripBar, ProductStripsShowTheirFill)
{
    const std::pair<const char*, int> strips[] = {
        { BinaryData::SliderGreen_png, BinaryData::SliderGreen_pngSize },
        { BinaryData::SliderPurple_png, BinaryData::SliderPurple_pngSize },
        { BinaryData::SliderYellow_png, BinaryData::SliderYellow_pngSize },
        { BinaryData::SliderOFF_png, BinaryData::SliderOFF_pngSize },
    };
    for (auto& [data, size] : strips)
    {
        FilmstripBar look (data, size);
        look.resetScale();
        ASSERT_EQ (look.image.getWidth(), 1280);
        ASSERT_EQ (look.image.getHeight(), 266);
        EXPECT_EQ (look.frameSize, 10.0f);

        // the thumb climbs from the bottom (frame 0) to the top (frame 127)
        auto thumbRow = [&] (int frame)
        {
            // Finds the row of one frame with the most near-white, opaque pixels and treats it as
            // the thumb's row; returns -1 if no row has any.
            int best = -1, bestCount = 0;
            for (int y = 0; y < 266; ++y)
            {
                const int n = uitest::countPixels (look.image, { frame * 10, y, 10, 1 },
                                                   [] (juce::Colour c) { return c.getBrightness() > 0.9f && c.getSaturation() < 0.1f && c.getAlpha() > 200; });
                if (n > bestCount)
                    best = y, bestCount = n;
            }
            return best;
        };
        // Frame 0's thumb sits near the bottom and frame 127's near the top, and one frame up
        // moves the thumb higher (smaller y).
        EXPECT_GT (thumbRow (0), 250);
        EXPECT_LT (thumbRow (127), 16);
        EXPECT_LT (thumbRow (64), thumbRow (63));

        // frame 0 has no fill, frame 127 a coloured track below its thumb
        auto coloured = [&] (int frame)
        {
            // Counts opaque, not-dark pixels in a 4-pixel column from the middle of the frame,
            // rows 20 to 249.
            return uitest::countPixels (look.image, { frame * 10 + 3, 20, 4, 230 },
                                        [] (juce::Colour c) { return c.getAlpha() > 200 && c.getBrightness() > 0.35f; });
        };
        // The fill grows with the frame: none at frame 0, and more at 100 than at 50.
        EXPECT_EQ (coloured (0), 0);
        EXPECT_GT (coloured (127), 600);
        EXPECT_GT (coloured (100), coloured (50));
    }
}

// The shared font is created with the first CommonLAF and kept while any instance remains. It is
// released with the last one, and a new instance starts the count again at 1.
TEST (CommonLAF, SharedFontLivesWithTheLastInstance)
{
    // No other instance may be alive when the test starts.
    ASSERT_EQ (CommonLAF::sharedFont, nullptr);
    std::vector<std::unique_ptr<CommonLAF>> looks;
    for (int i = 0; i < 5; ++i)
        looks.push_back (std::make_unique<CommonLAF>());
    EXPECT_EQ (CommonLAF::instanceCount, 5);
    auto* font = CommonLAF::sharedFont;
    ASSERT_NE (font, nullptr);

    for (int i = 0; i < 4; ++i)
        looks.pop_back();
    EXPECT_EQ (CommonLAF::sharedFont, font);
    looks.clear();
    EXPECT_EQ (CommonLAF::sharedFont, nullptr);

    CommonLAF again;
    EXPECT_NE (CommonLAF::sharedFont, nullptr);
    EXPECT_EQ (CommonLAF::instanceCount, 1);
}

TEST (CommonLAF, LabelsAndPopupsUseArial15)
{
    CommonLAF look;
    juce::Label label;
    label.setFont (juce::Font (30.0f, juce::Font::bold));
    juce::Slider slider;
    // Both fonts ignore the label's own 30-point bold font and come out as Arial, 15 high, not
    // bold.
    for (auto font : { look.getLabelFont (label), look.getSliderPopupFont (slider) })
    {
        EXPECT_EQ (font.getTypefaceName(), "Arial");
        EXPECT_FLOAT_EQ (font.getHeight(), 15.0f);
        EXPECT_FALSE (font.isBold());
    }
    // Popup bubbles use a black background and tooltip text is white.
    EXPECT_EQ (look.findColour (juce::BubbleComponent::backgroundColourId), juce::Colours::black);
    EXPECT_EQ (look.findColour (juce::TooltipWindow::textColourId), juce::Colours::white);
}

} // namespace filmstrip_test
} // namespace
