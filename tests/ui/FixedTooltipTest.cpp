#include "ui/FixedTooltip.h"
#include "ui/TwoValueTestSupport.h"
#include "ui/UiTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace fixed_tooltip_test
{

namespace
{
struct Tipped : juce::Component, juce::SettableTooltipClient
{
    explicit Tipped (const juce::String& tip) { setTooltip (tip); }
};

// Counts the repaints a component asks for (through the framework's image cache hook).
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (juce::Component& c) : component (c) {}
    void paint (juce::Graphics& g) override { component.paint (g); }
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}

    juce::Component& component;
    int count = 0;
};

// A window holding two components with tip A, one with tip B, one without a tip,
// and the tooltip in a status strip. The mouse, the clock and the foreground test
// are the test's.
struct FixedTooltipTest : ::testing::Test
{
    FixedTooltipTest()
    {
        window.setBounds (0, 0, 300, 200);
        for (auto* c : std::initializer_list<juce::Component*> { &a1, &a2, &b, &plain, &tooltip })
            window.addAndMakeVisible (c);
        tooltip.setBounds (0, 180, 300, 20);
        tooltip.stopTimer();
        tooltip.system.isForegroundProcess = [this] { return inFront; };
        tooltip.system.mainMouseSource = [this] { return FixedTooltip::System::MouseState { underMouse, touch }; };
        tooltip.system.millisecondCounter = [this] { return now; };
        tooltip.setCachedComponentImage (repaints = new RepaintCounter (tooltip));
    }

    ~FixedTooltipTest() override { juce::ModifierKeys::currentModifiers = {}; }

    // The mouse over c at time t, then one tick.
    void tickAt (juce::uint32 t, juce::Component* c)
    {
        now = t;
        underMouse = c;
        tooltip.timerCallback();
    }

    juce::Component window;
    Tipped a1 { "A" }, a2 { "A" }, b { "B" };
    juce::Component plain;
    FixedTooltip tooltip { 1000 };
    RepaintCounter* repaints = nullptr;

    bool inFront = true, touch = false;
    juce::Component* underMouse = nullptr;
    juce::uint32 now = 0;
};
} // namespace

TEST_F (FixedTooltipTest, NewTipIsDrawnAtOnceAndTheSameTextRepaintsNothing)
{
    tickAt (10, &a1);
    EXPECT_EQ (tooltip.getTipShowing(), "A");
    const int afterA = repaints->count;
    EXPECT_GT (afterA, 0);

    tickAt (20, &b);
    EXPECT_EQ (tooltip.getTipShowing(), "B");
    EXPECT_GT (repaints->count, afterA);

    // another component with the same tip as the one drawn
    tickAt (30, &a1);
    const int afterSecondA = repaints->count;
    tickAt (40, &a2);
    EXPECT_EQ (tooltip.getTipShowing(), "A");
    EXPECT_EQ (repaints->count, afterSecondA);
    tickAt (50, &a2);
    EXPECT_EQ (repaints->count, afterSecondA);
}

TEST_F (FixedTooltipTest, TipClearsOnlyAfterTheHoldTime)
{
    struct Case
    {
        const char* name;
        juce::uint32 start;
    };
    // the second case lets the millisecond counter wrap during the hold
    for (auto c : { Case { "plain", 5000u }, Case { "wrapping", 0xffffffffu - 300u } })
    {
        tooltip.hideTip();
        tickAt (c.start, &a1);
        ASSERT_EQ (tooltip.getTipShowing(), "A") << c.name;
        tickAt (c.start + 100u, &plain); // no tip here
        EXPECT_EQ (tooltip.getTipShowing(), "A") << c.name;
        tickAt (c.start + 500u, &plain);
        EXPECT_EQ (tooltip.getTipShowing(), "A") << c.name;
        tickAt (c.start + 1000u, nullptr);
        EXPECT_EQ (tooltip.getTipShowing(), "A") << c.name;
        tickAt (c.start + 1001u, nullptr);
        EXPECT_EQ (tooltip.getTipShowing(), "") << c.name;
    }
}

TEST_F (FixedTooltipTest, NoTipWhileAnotherApplicationIsInFrontOrAButtonIsHeld)
{
    for (int situation = 0; situation < 2; ++situation)
    {
        tooltip.hideTip();
        inFront = true;
        juce::ModifierKeys::currentModifiers = {};
        tickAt (100, &a1);
        ASSERT_EQ (tooltip.getTipShowing(), "A");

        if (situation == 0)
            inFront = false;
        else
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys::leftButtonModifier;
        EXPECT_EQ (tooltip.getTipFor (b), "") << situation;

        // over B, but B yields nothing: A stays for the hold time, then clears
        tickAt (600, &b);
        EXPECT_EQ (tooltip.getTipShowing(), "A") << situation;
        tickAt (1101, &b);
        EXPECT_EQ (tooltip.getTipShowing(), "") << situation;
    }
}

TEST_F (FixedTooltipTest, ComponentsWithoutATipOrBlockedByAModalComponentGiveNone)
{
    EXPECT_EQ (tooltip.getTipFor (a1), "A");
    EXPECT_EQ (tooltip.getTipFor (plain), "");

    Tipped modal ("modal");
    modal.enterModalState (false);
    EXPECT_EQ (tooltip.getTipFor (a1), "");
    EXPECT_EQ (tooltip.getTipFor (modal), "modal");
    modal.exitModalState (0);
    EXPECT_EQ (tooltip.getTipFor (a1), "A");
}

TEST_F (FixedTooltipTest, HiddenTooltipOrAnotherWindowChangesNothing)
{
    tickAt (100, &a1);
    ASSERT_EQ (tooltip.getTipShowing(), "A");

    // a component of another window: not even the hold time moves on
    juce::Component otherWindow;
    Tipped elsewhere ("C");
    otherWindow.addAndMakeVisible (elsewhere);
    tickAt (200, &elsewhere);
    EXPECT_EQ (tooltip.getTipShowing(), "A");
    tickAt (5000, &elsewhere);
    EXPECT_EQ (tooltip.getTipShowing(), "A");

    // back over A: no change seen, since the last look was A as well
    const int before = repaints->count;
    tickAt (5100, &a1);
    EXPECT_EQ (repaints->count, before);

    // hidden: ticks neither draw nor remember
    tooltip.setVisible (false);
    tickAt (5200, &b);
    tickAt (9000, nullptr);
    EXPECT_EQ (tooltip.getTipShowing(), "A");
    tooltip.setVisible (true);
    tickAt (9100, &a1); // still remembered as the last one: nothing new
    EXPECT_EQ (tooltip.getTipShowing(), "A");

    // a tooltip without a parent follows every window
    window.removeChildComponent (&tooltip);
    tickAt (9200, &elsewhere);
    EXPECT_EQ (tooltip.getTipShowing(), "C");
}

TEST_F (FixedTooltipTest, TouchIsNoComponentAndEnteringTheTooltipClearsIt)
{
    tickAt (100, &a1);
    touch = true;
    tickAt (200, &b);
    EXPECT_EQ (tooltip.getTipShowing(), "A"); // like the background: held
    tickAt (1101, &b);
    EXPECT_EQ (tooltip.getTipShowing(), "");

    touch = false;
    tickAt (1200, &b);
    EXPECT_EQ (tooltip.getTipShowing(), "B");
    tooltip.mouseEnter (uitest::mouseAt (tooltip, 5.0f, 5.0f, {}));
    EXPECT_EQ (tooltip.getTipShowing(), "");
    EXPECT_TRUE (tooltip.isVisible());
    EXPECT_EQ (tooltip.getBounds(), juce::Rectangle<int> (0, 180, 300, 20));
}

TEST_F (FixedTooltipTest, PaintsThroughItsLook)
{
    tooltip.setCachedComponentImage (nullptr);
    tickAt (100, &b);

    // the framework's own look: white text on no background
    auto image = uitest::paintComponent (tooltip);
    EXPECT_GT (uitest::countPixels (image, image.getBounds(), uitest::isVisible), 10);
    EXPECT_EQ (uitest::countPixels (image, image.getBounds(),
                                    [] (juce::Colour c) { return c.getAlpha() > 0 && c.withAlpha ((juce::uint8) 255) != juce::Colours::white; }),
               0);

    uitest::RecordingLook look;
    window.setLookAndFeel (&look);
    uitest::paintComponent (tooltip);
    EXPECT_EQ (look.tooltipTexts, juce::StringArray ("B"));
    window.setLookAndFeel (nullptr);

    tooltip.hideTip();
    image = uitest::paintComponent (tooltip);
    EXPECT_EQ (uitest::countPixels (image, image.getBounds(), uitest::isVisible), 0);
}

} // namespace fixed_tooltip_test
} // namespace
