/*
 * Checks the rotary look-and-feel that turns an SVG knob drawing. Fitting scales the drawing to a
 * 29 x 29 box and puts the pivot at its centre. knobRotation maps a value proportion to a rotation
 * about that pivot, and painting a slider shows its white pointer at the expected clock angle.
 * Empty or unparseable SVG text must cause no harm. The helpers find the pointer as the centroid
 * of bright pixels inside the ring, then turn that point into degrees clockwise from 12 o'clock.
 */
#include "ui/SVGRotator.h"
#include "ui/UiTestSupport.h"

#include <cmath>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace knob_test
{

namespace
{
// Rotary start and end angles in radians, given to both the look and the slider. The cases below
// expect proportion 0 to turn the knob 230 degrees and proportion 1 to turn it 490 degrees.
constexpr float startAngle = 4.0142574f, endAngle = 8.552114f;

// Centre of the white pointer in a painted 29 x 29 knob.
juce::Point<float> pointerCentre (const juce::Image& image)
{
    juce::Point<float> sum;
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            auto c = image.getPixelAt (x, y);
            // Offsets from 14.5, the centre of a 29-pixel box, measured to each pixel's centre.
            const float dx = (float) x + 0.5f - 14.5f, dy = (float) y + 0.5f - 14.5f;
            // inside the ring, bright pixels belong to the pointer
            if (c.getAlpha() > 200 && c.getBrightness() > 0.8f && std::hypot (dx, dy) < 12.0f)
            {
                sum += { (float) x + 0.5f, (float) y + 0.5f };
                ++n;
            }
        }
    // Averages the pointer pixels. The point (-1, -1) means none were found, which callers reject
    // by asserting x >= 0.
    return n > 0 ? sum / (float) n : juce::Point<float> { -1.0f, -1.0f };
}

// Clockwise angle from 12 o'clock of a point seen from the knob's centre, in degrees 0 .. 360.
float clockAngle (juce::Point<float> p)
{
    // atan2 (dx, -dy) gives 0 straight up and 90 to the right. For example, (24.5, 14.5) gives
    // atan2 (10, 0), which is 90 degrees.
    auto a = juce::radiansToDegrees (std::atan2 (p.x - 14.5f, 14.5f - p.y));
    // Folds negative angles into 0 .. 360, so -130 becomes 230.
    return a < 0 ? a + 360.0f : a;
}
} // namespace

TEST (SVGRotator, FitsTheKnobToTwentyNinePixels)
{
    SVGRotator look;
    // The default drawing gives a knob drawable but no background or foreground drawable.
    ASSERT_NE (look.knobDrawable, nullptr);
    EXPECT_EQ (look.backgroundDrawable, nullptr);
    EXPECT_EQ (look.foregroundDrawable, nullptr);

    look.fitKnobDrawable();
    EXPECT_FLOAT_EQ (look.pivotX, 14.5f);
    EXPECT_FLOAT_EQ (look.pivotY, 14.5f);
    // The drawable's own bounds mapped through its transform give where it lands: after fitting,
    // (0, 0) with width and height 29.
    auto bounds = look.knobDrawable->getDrawableBounds().transformedBy (look.knobDrawable->getTransform());
    EXPECT_NEAR (bounds.getX(), 0.0f, 0.01f);
    EXPECT_NEAR (bounds.getY(), 0.0f, 0.01f);
    EXPECT_NEAR (bounds.getWidth(), 29.0f, 0.01f);
    EXPECT_NEAR (bounds.getHeight(), 29.0f, 0.01f);

    // turning keeps the centre where it is
    auto turned = bounds.transformedBy (look.knobRotation (0.3f, startAngle, endAngle));
    EXPECT_NEAR (turned.getCentreX(), 14.5f, 0.01f);
    EXPECT_NEAR (turned.getCentreY(), 14.5f, 0.01f);
}

TEST (SVGRotator, AnglesFollowTheValue)
{
    SVGRotator look;
    look.fitKnobDrawable();
    struct Case
    {
        float p, degrees;
    };
    // The expected angle grows by 260 degrees over the proportion: 230 at 0, 360 at 0.5, 490 at 1.
    for (auto c : { Case { 0.0f, 230.0f }, Case { 0.5f, 360.0f }, Case { 1.0f, 490.0f } })
    {
        // Compares the matrix with a plain rotation about (14.5, 14.5). The translation entries
        // get a looser tolerance than the rotation entries.
        auto expected = juce::AffineTransform::rotation (juce::degreesToRadians (c.degrees), 14.5f, 14.5f);
        auto t = look.knobRotation (c.p, startAngle, endAngle);
        EXPECT_NEAR (t.mat00, expected.mat00, 1e-4f) << c.p;
        EXPECT_NEAR (t.mat01, expected.mat01, 1e-4f) << c.p;
        EXPECT_NEAR (t.mat02, expected.mat02, 1e-3f) << c.p;
        EXPECT_NEAR (t.mat12, expected.mat12, 1e-3f) << c.p;
    }
}

TEST (SVGRotator, PaintedPointerTurnsWithTheKnob)
{
    SVGRotator look;
    look.fitKnobDrawable();
    juce::Slider knob (juce::Slider::Rotary, juce::Slider::NoTextBox);
    knob.setRotaryParameters (startAngle, endAngle, true);
    // A range of -20 .. 20 puts 0 at proportion 0.5, which the previous test maps to 360 degrees,
    // so the pointer should sit straight up.
    knob.setRange (-20.0, 20.0, 1.0);
    knob.setSize (29, 29);
    knob.setLookAndFeel (&look);

    for (auto [value, degrees] : { std::pair<double, float> { -20.0, 230.0f }, { 0.0, 0.0f }, { 20.0, 130.0f } })
    {
        knob.setValue (value, juce::dontSendNotification);
        auto image = uitest::paintComponent (knob);
        auto pointer = pointerCentre (image);
        ASSERT_GE (pointer.x, 0.0f) << value;
        auto angle = clockAngle (pointer);
        // std::remainder wraps the difference into -180 .. 180, so 359 drawn against 0 expected
        // counts as 1 degree off.
        auto difference = std::abs (std::remainder (angle - degrees, 360.0f));
        EXPECT_LT (difference, 6.0f) << value << " drew at " << angle;
        // the ring stays whole: the knob covers its 29 x 29 box
        EXPECT_GT (image.getPixelAt (14, 1).getAlpha(), 100);
        EXPECT_GT (image.getPixelAt (14, 27).getAlpha(), 100);
    }
    knob.setLookAndFeel (nullptr);
}

TEST (SVGRotator, EmptyOrBrokenDrawingIsHarmless)
{
    // An SVG with zero width and height: fitting it must still leave finite pivot values.
    SVGRotator empty ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"/>");
    empty.fitKnobDrawable();
    EXPECT_TRUE (std::isfinite (empty.pivotX));
    EXPECT_TRUE (std::isfinite (empty.pivotY));

    // Text that is no SVG gives no knob drawable.
    SVGRotator broken ("this is no drawing");
    EXPECT_EQ (broken.knobDrawable, nullptr);
    broken.fitKnobDrawable();
    juce::Slider knob;
    juce::Image image (juce::Image::ARGB, 29, 29, true);
    juce::Graphics g (image);
    // Painting with no drawable, and with a NaN proportion, must simply return; the test asserts
    // nothing further.
    broken.drawRotarySlider (g, 0, 0, 29, 29, 0.5f, startAngle, endAngle, knob);
    empty.drawRotarySlider (g, 0, 0, 29, 29, std::nanf (""), startAngle, endAngle, knob);
}

} // namespace knob_test
} // namespace
