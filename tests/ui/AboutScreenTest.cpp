/*
 * Tests the about screen. A click inside its given area keeps it open, and a click elsewhere or a
 * loss of focus hides it. It also paints the image it was given. Each case builds a fresh screen,
 * so one hidden screen does not carry over to the next.
 */
#include "ui/AboutScreen.h"
#include "ui/UiTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace about_screen_test
{

namespace
{
// Builds a left-button press at p, with the component as both the event and the original component
// and the current time as both event and press time, so mouseDown can be called directly without a
// window.
juce::MouseEvent mouseDownAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, p, now, 1, false);
}

// A 100 by 80 picture in a single colour, so any one pixel shows whether the image was drawn.
juce::Image pictureOf (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 100, 80, true);
    image.clear (image.getBounds(), colour);
    return image;
}
} // namespace

TEST (AboutScreen, ClicksInsideTheAreaKeepItOpen)
{
    struct Case
    {
        float x, y;
        bool staysOpen;
    };
    // area (10, 10, 50, 40): left and top edges inside, right and bottom edges outside
    const Case cases[] = {
        { 10.0f, 10.0f, true },  { 59.0f, 49.0f, true },  { 35.0f, 30.0f, true },  { 60.0f, 30.0f, false },
        { 35.0f, 50.0f, false }, { 9.0f, 30.0f, false },  { 35.0f, 9.0f, false },  { 9.6f, 10.0f, true },
        { 9.4f, 10.0f, false },  { 59.4f, 49.4f, true },  { 59.6f, 20.0f, false }, { 95.0f, 75.0f, false },
        { -5.0f, -5.0f, false },
    };
    // The cases expect fractional points to act as if rounded to the nearest pixel: 9.6 counts as
    // 10 and stays inside, 9.4 as 9 and falls outside, and 59.6 as 60, just past the right edge.
    for (auto c : cases)
    {
        AboutScreen screen (pictureOf (juce::Colours::red), { 10, 10, 50, 40 });
        screen.setSize (100, 80);
        screen.setVisible (true);
        screen.mouseDown (mouseDownAt (screen, { c.x, c.y }));
        EXPECT_EQ (screen.isVisible(), c.staysOpen) << c.x << ", " << c.y;
    }
}

TEST (AboutScreen, HidesOnFocusLossAndShowsItsImage)
{
    AboutScreen screen (pictureOf (juce::Colours::red), { 0, 0, 100, 80 });
    screen.setSize (100, 80);
    screen.setVisible (true);
    EXPECT_TRUE (screen.getWantsKeyboardFocus());

    auto painted = uitest::paintComponent (screen);
    EXPECT_EQ (painted.getPixelAt (50, 40), juce::Colours::red);

    screen.focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_FALSE (screen.isVisible());

    // an empty area keeps it open for no click
    AboutScreen bare (juce::Image(), {});
    bare.setSize (10, 10);
    bare.setVisible (true);
    bare.mouseDown (mouseDownAt (bare, { 0.0f, 0.0f }));
    EXPECT_FALSE (bare.isVisible());
}

} // namespace about_screen_test
} // namespace
