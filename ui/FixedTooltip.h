#pragma once

#include "ui/RTLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Shows the tooltip of whatever component the mouse is over, in place: unlike
// juce::TooltipWindow it never moves, resizes, shows or hides itself; its owner
// places it (in a status strip, say) and only the drawn text changes. A new tip
// is drawn at once; when the mouse leaves every component with a tip, the last
// tip stays for the hold time and then clears.
class FixedTooltip : public juce::Component, public juce::Timer
{
public:
    // What the tooltip asks of the system; tests replace it.
    struct System
    {
        struct MouseState
        {
            juce::Component* componentUnderMouse = nullptr;
            bool isTouch = false;
        };

        std::function<bool()> isForegroundProcess;
        std::function<MouseState()> mainMouseSource;
        std::function<juce::uint32()> millisecondCounter;

        // The framework's answers (on Linux the process counts as in front
        // only while one of its windows is active).
        static System framework();
    };

    explicit FixedTooltip (int millisecondsToHoldTip = 2000, int timerIntervalMilliseconds = 50);
    ~FixedTooltip() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The tip of a component, or an empty text while another application is in
    // front, a mouse button is held, the component has no tooltip or a modal
    // component blocks it.
    virtual juce::String getTipFor (juce::Component&);

    void displayTip (const juce::String& text);
    void hideTip();

    // One look at the mouse; the timer calls it.
    void timerCallback() override;

    const juce::String& getTipShowing() const noexcept { return tipShowing; }
    int getMillisecondsToHoldTip() const noexcept { return millisecondsToHoldTip; }

    System system = System::framework();

private:
    bool isInAnotherWindow (juce::Component&);

    juce::Component* lastComponentUnderMouse = nullptr;
    juce::String tipShowing;
    juce::String lastTipUnderMouse;
    int millisecondsToHoldTip;
    juce::uint32 lastTipTime = 0;
    bool reentrant = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedTooltip)
};
