/*
 * Tests PresetToolbar, a component that sets a row of buttons on either side of a middle
 * component: the first two buttons go on the left and the rest on the right. The width is cut into
 * count + 5 equal units, with one unit for each button and five for the middle. createButton makes
 * buttons for indices 0 to 4 only, and a click reports its index to an optional callback. The last
 * test checks that the buttons are destroyed before the middle, and that looks set on buttons may
 * be destroyed before the toolbar or may outlive it.
 */
#include "ui/PresetToolbar.h"
#include "ui/UiTestSupport.h"

#include <limits>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace preset_toolbar_test
{

namespace
{
// A middle component that notes how many children its toolbar still has when it goes.
struct Middle : juce::Component
{
    // The pointer must outlive the component, since the destructor writes through it.
    explicit Middle (int* siblingsLeft) : siblingsLeftAtDeletion (siblingsLeft) {}
    ~Middle() override
    {
        if (auto* parent = getParentComponent())
            *siblingsLeftAtDeletion = parent->getNumChildComponents() - 1;
    }
    int* siblingsLeftAtDeletion;
};
} // namespace

TEST (PresetToolbar, FiveButtonsAroundTheMiddle)
{
    // 300 / (5 + 5) and 305 / 10 both give a unit of 30, so both widths give the same layout.
    for (int width : { 300, 305 }) // 305 leaves 5 pixels empty at the right
    {
        auto middle = std::make_unique<juce::Component>();
        auto* middlePtr = middle.get();
        PresetToolbar bar (std::move (middle), 5);
        bar.setSize (width, 24);

        ASSERT_EQ (bar.buttons.size(), 5u);
        // Buttons 0 and 1 take units 0 and 1, the middle takes units 2 to 6 (x 60, width 150), and
        // buttons 2 to 4 start at units 7, 8 and 9.
        const int expectedX[] = { 0, 30, 210, 240, 270 };
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (bar.buttons[(size_t) i]->getBounds(), juce::Rectangle<int> (expectedX[i], 0, 30, 24))
                << width << " button " << i;
            EXPECT_TRUE (bar.buttons[(size_t) i]->isVisible());
            EXPECT_EQ (bar.buttons[(size_t) i]->getParentComponent(), &bar);
        }
        EXPECT_EQ (middlePtr->getBounds(), juce::Rectangle<int> (60, 0, 150, 24)) << width;
        EXPECT_EQ (middlePtr->getParentComponent(), &bar);
    }
}

TEST (PresetToolbar, ButtonTextsTooltipsAndClicks)
{
    struct Case
    {
        const char* text;
        const char* tooltip;
    };
    const Case table[] = {
        { "...", "Select Preset Folder" }, { "<", "Previous" }, { ">", "Next" }, { "Save", "Save" },
        { "Del", "Delete" },
    };

    std::vector<int> clicked;
    // The callback receives the index of the clicked button.
    PresetToolbar bar (std::make_unique<juce::Label>(), 5, [&] (int i) { clicked.push_back (i); });
    for (int i = 0; i < 5; ++i)
    {
        auto made = bar.createButton (i);
        ASSERT_NE (made, nullptr);
        EXPECT_EQ (made->getButtonText(), table[i].text);
        EXPECT_EQ (made->getTooltip(), table[i].tooltip);
        EXPECT_EQ (bar.buttons[(size_t) i]->getButtonText(), table[i].text);
        EXPECT_EQ (bar.buttons[(size_t) i]->getTooltip(), table[i].tooltip);
    }

    // outside the table there is no button
    for (int i : { -1, 5, 1000, std::numeric_limits<int>::min() })
        EXPECT_EQ (bar.createButton (i), nullptr) << i;

    bar.buttons[3]->triggerClick();
    bar.buttons[0]->triggerClick();
    uitest::pumpMessages();
    // Clicks are reported in the order they happen.
    EXPECT_EQ (clicked, (std::vector<int> { 3, 0 }));

    // without a callback a click does nothing
    PresetToolbar silent (nullptr, 2);
    silent.buttons[1]->triggerClick();
    uitest::pumpMessages();
}

TEST (PresetToolbar, LaysOutOnlyWhatExists)
{
    struct Case
    {
        int count;
        bool hasMiddle;
        int unit;
    };
    // width 120: the unit is 120 / (count + 5)
    for (auto c : { Case { 0, true, 24 }, Case { 1, true, 20 }, Case { 2, false, 17 }, Case { 7, true, 10 },
                    Case { -3, true, 24 } })
    {
        PresetToolbar bar (c.hasMiddle ? std::make_unique<juce::Component>() : nullptr, c.count);
        bar.setSize (120, 10);

        ASSERT_EQ ((int) bar.buttons.size(), juce::jmax (0, c.count)) << c.count;
        EXPECT_EQ (bar.buttonCount, juce::jmax (0, c.count));
        for (int i = 0; i < (int) bar.buttons.size(); ++i)
        {
            auto* button = bar.buttons[(size_t) i].get();
            // With count 7, slots 5 and 6 exist but stay empty, and layout skips them.
            if (i >= 5) // the factory knows five buttons
            {
                EXPECT_EQ (button, nullptr) << c.count << " " << i;
                continue;
            }
            ASSERT_NE (button, nullptr);
            // Right-hand buttons are shifted by the five middle units: button 2 sits in slot 7.
            const int slot = i < 2 ? i : i + 5;
            EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (slot * c.unit, 0, c.unit, 10))
                << c.count << " button " << i;
        }
        if (c.hasMiddle)
        {
            EXPECT_EQ (bar.middleComponent->getBounds(), juce::Rectangle<int> (2 * c.unit, 0, 5 * c.unit, 10))
                << c.count;
        }
    }
}

TEST (PresetToolbar, ButtonsGoBeforeTheMiddleAndLooksMayGoFirst)
{
    // -1 stays if the middle's destructor never found a parent.
    int siblingsLeft = -1;
    {
        auto look = std::make_unique<juce::LookAndFeel_V4>();
        PresetToolbar bar (std::make_unique<Middle> (&siblingsLeft), 5);
        bar.setSize (300, 20);
        for (auto& b : bar.buttons)
            b->setLookAndFeel (look.get());
        // One button goes back to the default look, so buttons with and without the shared look
        // are destroyed together.
        bar.buttons[1]->setLookAndFeel (nullptr);

        // a look that goes before the toolbar leaves nothing dangling
        look.reset();
    }
    // The middle was destroyed last among the toolbar's children.
    EXPECT_EQ (siblingsLeft, 0);

    // Declared before the toolbar, this look outlives the buttons that use it.
    juce::LookAndFeel_V4 lasting;
    {
        PresetToolbar bar (nullptr, 5);
        for (auto& b : bar.buttons)
            b->setLookAndFeel (&lasting);
    }
}

} // namespace preset_toolbar_test
} // namespace
