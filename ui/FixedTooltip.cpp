/*
 * A timer polls the mouse through the replaceable System functions and finds the tip under it with
 * getTipFor. It passes changes to displayTip or hideTip, which only change tipShowing and repaint.
 * paint hands that text to the look-and-feel. While displayTip runs, the reentrant flag makes
 * nested calls to displayTip or hideTip return at once.
 */
#include "ui/FixedTooltip.h"

FixedTooltip::System FixedTooltip::System::framework()
{
    System s;
    s.isForegroundProcess = [] { return juce::Process::isForegroundProcess(); };
    s.mainMouseSource = []
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return MouseState { source.getComponentUnderMouse(), source.isTouch() };
    };
    s.millisecondCounter = [] { return juce::Time::getApproximateMillisecondCounter(); };
    return s;
}

FixedTooltip::FixedTooltip (int holdMilliseconds, int timerIntervalMilliseconds)
    : millisecondsToHoldTip (holdMilliseconds)
{
    startTimer (timerIntervalMilliseconds);
}

FixedTooltip::~FixedTooltip()
{
    hideTip();
}

void FixedTooltip::mouseEnter (const juce::MouseEvent&)
{
    // The mouse entering the tooltip's own area clears the tip at once instead of waiting for the
    // hold time.
    hideTip();
}

void FixedTooltip::paint (juce::Graphics& g)
{
    findFixedTooltipLookAndFeelMethods (*this).drawFixedTooltip (g, tipShowing, getWidth(), getHeight());
}

juce::String FixedTooltip::getTipFor (juce::Component& c)
{
    if (system.isForegroundProcess() && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
            if (! c.isCurrentlyBlockedByAnotherModalComponent())
                return client->getTooltip();
    return {};
}

void FixedTooltip::displayTip (const juce::String& text)
{
    if (reentrant)
        return;
    // The setter puts reentrant back to false when it leaves scope.
    const juce::ScopedValueSetter<bool> setter (reentrant, true);
    // The same text as already shown causes no repaint.
    if (text != tipShowing)
    {
        tipShowing = text;
        repaint();
    }
}

void FixedTooltip::hideTip()
{
    if (reentrant)
        return;
    tipShowing.clear();
    repaint();
}

bool FixedTooltip::isInAnotherWindow (juce::Component& c)
{
    auto* ownPeer = getPeer();
    auto* otherPeer = c.getPeer();
    // Components on no window at all (before they are shown) belong together
    // when they share a top-level component.
    if (ownPeer == nullptr && otherPeer == nullptr)
        return c.getTopLevelComponent() != getTopLevelComponent();
    return ownPeer != otherPeer;
}

void FixedTooltip::timerCallback()
{
    if (! isVisible())
        return;

    const juce::uint32 now = system.millisecondCounter();
    const auto mouse = system.mainMouseSource();
    // A touch source counts as over no component, so touch input never starts a tip and lets a
    // shown one run out.
    auto* newComp = mouse.isTouch ? nullptr : mouse.componentUnderMouse;

    // A tooltip placed inside a parent ignores components of other windows; one without a parent
    // takes any component.
    if (newComp != nullptr && getParentComponent() != nullptr && isInAnotherWindow (*newComp))
        return;

    const auto newTip = newComp != nullptr ? getTipFor (*newComp) : juce::String();
    const bool changed = newTip != lastTipUnderMouse || newComp != lastComponentUnderMouse;
    lastTipUnderMouse = newTip;
    lastComponentUnderMouse = newComp;

    if (newTip.isNotEmpty())
    {
        // The hold time counts from the last tick that found a tip. With a 2000 ms hold and 50 ms
        // ticks, if the last tip tick was at 10000, the tip clears at the tick at 12050, the first
        // where the difference exceeds 2000.
        lastTipTime = now;
        if (changed)
            displayTip (newTip);
    }
    // the difference stays right when the counter wraps
    else if (tipShowing.isNotEmpty() && now - lastTipTime > (juce::uint32) juce::jmax (0, millisecondsToHoldTip))
    {
        hideTip();
    }
}
