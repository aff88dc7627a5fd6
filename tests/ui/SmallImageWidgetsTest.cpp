/*
 * Tests four small widgets. RadioButtonSet lays out and owns two columns of components on black,
 * SVGButton draws its drawable, BarImage draws only its picture centred on the thumb position, and
 * clockAngle maps a time of day to an angle. Tracked components add to a shared counter when
 * deleted, so the set tests can check that every component handed in is destroyed with the set.
 */
#include "ui/BarImage.h"
#include "ui/ClockAngle.h"
#include "ui/RadioButtonSet.h"
#include "ui/SVGButton.h"
#include "ui/UiTestSupport.h"

#include <cmath>
#include <limits>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace small_image_widgets_test
{

namespace
{
struct Tracked : juce::Component
{
    explicit Tracked (int* deletions) : count (deletions) {}
    ~Tracked() override { ++*count; }
    int* count;
};

// Builds a column of Tracked components sharing one counter. The row equal to missingRow is left
// null; the default -1 leaves none out.
std::vector<std::unique_ptr<juce::Component>> column (int rows, int* deletions, int missingRow = -1)
{
    std::vector<std::unique_ptr<juce::Component>> c;
    for (int i = 0; i < rows; ++i)
        c.push_back (i == missingRow ? nullptr : std::make_unique<Tracked> (deletions));
    return c;
}

juce::Image solid (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

bool isRed (juce::Colour c)
{
    return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() < 50;
}
} // namespace

TEST (RadioButtonSet, RowsFromTheTopOnBlack)
{
    int deletions = 0;
    {
        // With a row height of 20, the first column is expected 25 wide and the second starts at x
        // 25 with the given width of 100. The second test follows the same pattern: a first column
        // 15 wide for a row height of 10.
        RadioButtonSet set (column (3, &deletions), column (3, &deletions), 20, 100);
        set.setSize (200, 90);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (set.firstColumn[(size_t) i]->getBounds(), juce::Rectangle<int> (0, i * 20, 25, 20)) << i;
            EXPECT_EQ (set.secondColumn[(size_t) i]->getBounds(), juce::Rectangle<int> (25, i * 20, 100, 20)) << i;
            EXPECT_EQ (set.firstColumn[(size_t) i]->getParentComponent(), &set);
            EXPECT_TRUE (set.secondColumn[(size_t) i]->isVisible());
        }

        auto painted = uitest::paintComponent (set);
        // Every one of the 200 × 90 pixels is black, including the 30 rows below the three
        // 20-pixel rows.
        EXPECT_EQ (uitest::countPixels (painted, painted.getBounds(),
                                        [] (juce::Colour c) { return c == juce::Colours::black; }),
                   200 * 90);
    }
    // Destroying the set deleted all six components from both columns.
    EXPECT_EQ (deletions, 6);
}

TEST (RadioButtonSet, MissingEntriesAreSkipped)
{
    int deletions = 0;
    {
        // row 1 has no left component; the second column is a row short
        RadioButtonSet set (column (3, &deletions, 1), column (2, &deletions), 10, 40);
        // numRows follows the longer column, and the second column's missing third row reads as
        // null.
        EXPECT_EQ (set.numRows, 3);
        set.setSize (100, 40);
        EXPECT_EQ (set.firstColumn[0]->getBounds(), juce::Rectangle<int> (0, 0, 15, 10));
        EXPECT_EQ (set.firstColumn[2]->getBounds(), juce::Rectangle<int> (0, 20, 15, 10));
        EXPECT_EQ (set.secondColumn[1]->getBounds(), juce::Rectangle<int> (15, 10, 40, 10));
        EXPECT_EQ (set.secondColumn[2], nullptr);
        EXPECT_EQ (set.getNumChildComponents(), 4);
    }
    EXPECT_EQ (deletions, 4);

    RadioButtonSet empty ({}, {}, 20, 100);
    empty.setSize (10, 10);
    EXPECT_EQ (empty.numRows, 0);
}

TEST (SVGButton, ShowsItsDrawing)
{
    juce::DrawableRectangle drawing;
    drawing.setRectangle (juce::Rectangle<float> (0.0f, 0.0f, 16.0f, 16.0f));
    drawing.setFill (juce::Colours::red);

    SVGButton button ("svg", juce::DrawableButton::ImageFitted);
    button.setImages (&drawing);
    button.setSize (24, 24);
    auto painted = uitest::paintComponent (button);
    EXPECT_GT (uitest::countPixels (painted, painted.getBounds(), isRed), 100);
    EXPECT_NE (button.getNormalImage(), nullptr);
}

TEST (BarImage, PictureCentredOnTheThumb)
{
    // A 21 × 5 red picture: half its width, truncated, is 10, the offset taken from the thumb
    // position below.
    BarImage look (solid (21, 5, juce::Colours::red));
    juce::Slider slider;

    auto draw = [&] (float sliderPos, int y) {
        juce::Image canvas (juce::Image::ARGB, 120, 20, true);
        juce::Graphics g (canvas);
        // The slider area starts at x 7, yet the picture's left edge follows sliderPos alone, as
        // the 50.7 case landing at 40 shows; only the top comes from the area.
        look.drawLinearSlider (g, 7, y, 90, 12, sliderPos, 0.0f, 90.0f, juce::Slider::LinearHorizontal, slider);
        return canvas;
    };

    // 50.7 - 10 truncates to 40; the top sits on the slider's top
    auto canvas = draw (50.7f, 3);
    EXPECT_EQ (uitest::countPixels (canvas, { 40, 3, 21, 5 }, isRed), 21 * 5);
    EXPECT_EQ (uitest::countPixels (canvas, canvas.getBounds(), uitest::isVisible), 21 * 5);

    // truncation is toward zero, also left of the origin
    canvas = draw (5.5f, 0); // 5.5 - 10 = -4.5 gives -4
    // A picture starting at x -4 leaves columns 0 to 16 on the canvas: 17 columns of 5 rows.
    EXPECT_EQ (uitest::countPixels (canvas, canvas.getBounds(), uitest::isVisible), 17 * 5);
    EXPECT_TRUE (isRed (canvas.getPixelAt (16, 0)));
    EXPECT_FALSE (uitest::isVisible (canvas.getPixelAt (17, 0)));

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float p : { nan, inf, -inf, 1.0e30f, -1.0e30f })
    {
        canvas = draw (p, 3);
        EXPECT_EQ (uitest::countPixels (canvas, canvas.getBounds(), uitest::isVisible), 0) << p;
    }

    // no picture, or an empty clip: nothing
    BarImage none ({});
    juce::Image blank (juce::Image::ARGB, 50, 20, true);
    {
        juce::Graphics g (blank);
        none.drawLinearSlider (g, 0, 0, 50, 20, 25.0f, 0.0f, 50.0f, juce::Slider::LinearHorizontal, slider);
        // The clip is emptied before the look with a picture draws, so neither call may leave a
        // visible pixel.
        g.reduceClipRegion (juce::Rectangle<int>());
        look.drawLinearSlider (g, 0, 0, 50, 20, 25.0f, 0.0f, 50.0f, juce::Slider::LinearHorizontal, slider);
    }
    EXPECT_EQ (uitest::countPixels (blank, blank.getBounds(), uitest::isVisible), 0);
}

TEST (BarImage, SliderShowsOnlyThePicture)
{
    BarImage look (solid (6, 4, juce::Colours::red));
    for (auto style : { juce::Slider::LinearHorizontal, juce::Slider::LinearVertical })
    {
        juce::Slider slider (style, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.5, juce::dontSendNotification);
        slider.setSize (80, 40);
        auto painted = uitest::paintComponent (slider);
        // The 6 × 4 picture gives exactly 24 red pixels and nothing else visible in both
        // orientations, so no track or background is drawn.
        EXPECT_EQ (uitest::countPixels (painted, painted.getBounds(), isRed), 24) << (int) style;
        EXPECT_EQ (uitest::countPixels (painted, painted.getBounds(), uitest::isVisible), 24) << (int) style;
        slider.setLookAndFeel (nullptr);
    }
}

TEST (ClockAngle, OneTurnInTwelveHours)
{
    struct Case
    {
        int hour, minute;
        double angle;
    };
    const double pi = 3.141592653589793;
    // Each twelve hours is one turn of 2π. Hours below 6 are read twelve hours later: 3:30 counts
    // as 15.5 hours and gives 15.5 / 6 · π ≈ 8.11578, while 0:00 gives 2π like 12:00. From 6:00 on
    // the hour is used as given, so 18:00 gives 3π and 23:59 nearly 4π.
    const Case cases[] = {
        { 6, 0, pi },
        { 0, 0, 2 * pi },
        { 12, 0, 2 * pi },
        { 3, 30, 8.11578 },
        { 23, 59, 12.55764 },
        { 5, 59, (17.0 + 59.0 / 60.0) / 6.0 * pi },
        { 18, 0, 3 * pi },
    };
    for (auto c : cases)
        EXPECT_NEAR (clockAngle (c.hour, c.minute), c.angle, 1e-5) << c.hour << ":" << c.minute;
}

} // namespace small_image_widgets_test
} // namespace
