/*
 * Implements a slider with two values, a first and a second kept in order with the first never
 * above the second, with all state held in a private Pimpl. The values live in juce::Value
 * objects. setValue snaps a value to the range, nudges or clamps it against the other value, and
 * on a real change updates the text box, the repaint, the popup bubble and then the listeners,
 * either synchronously or through the async updater. A mouse press picks the nearer thumb,
 * dragging tracks it along the laid-out track, and each gesture is wrapped in a DragInProgress so
 * start and end messages pair up. Text boxes, made by the look only when hosted as VST3, parse
 * typed text back into values.
 */
#include "ui/TwoValueSlider.h"

#include "ui/CommonLAF.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace TwoValue
{
namespace
{
// Drag modes passed to snapValue, and thumb codes returned by getThumbBeingDragged; noThumb means
// no drag is open.
constexpr int notDragging = 0, absoluteDrag = 1;
constexpr int firstThumb = 1, secondThumb = 2, noThumb = -1;

// Text boxes belong to the VST3 plug-in only; the shared code decides at run time.
bool hasTextBoxes()
{
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_VST3;
}
} // namespace

class TwoValueSlider::Pimpl : private juce::AsyncUpdater, private juce::Value::Listener
{
public:
    // Listening to its own Value objects lets values written from outside through the value-object
    // getters reach valueChanged.
    Pimpl (TwoValueSlider& s, SliderStyle st, TextEntryBoxPosition boxPosition)
        : owner (s), style (st), textBoxPos (boxPosition)
    {
        firstValue.addListener (this);
        secondValue.addListener (this);
    }

    ~Pimpl() override
    {
        firstValue.removeListener (this);
        secondValue.removeListener (this);
    }

    // Sends the drag start when made and the drag end when dropped, unless the
    // slider went away meanwhile.
    class DragInProgress
    {
    public:
        // The start message goes out from the constructor; callers guard the construction with a
        // BailOutChecker in case a listener deletes the slider there.
        explicit DragInProgress (Pimpl& p) : slider (&p.owner) { p.sendDragStart(); }
        ~DragInProgress()
        {
            if (slider != nullptr && slider->pimpl != nullptr)
                slider->pimpl->sendDragEnd();
        }

    private:
        // A safe pointer rather than a reference, so a slider deleted during the drag leaves null
        // here instead of a dangling reference.
        juce::Component::SafePointer<TwoValueSlider> slider;
    };

    // The value bubble shown while a thumb is dragged.
    class PopupDisplayComponent : public juce::BubbleComponent, public juce::Timer
    {
    public:
        PopupDisplayComponent (TwoValueSlider& s, bool isOnDesktop) : owner (s), font (makeBoldSansFont())
        {
            // On the desktop the bubble sits outside the slider's hierarchy, so the slider's scale
            // is applied to it directly; inside a parent it follows the parent's transform.
            if (isOnDesktop)
                setTransform (juce::AffineTransform::scale (
                    juce::Component::getApproximateScaleFactorForComponent (&owner)));
            setAlwaysOnTop (true);
            setAllowedPlacement (findSliderLookAndFeelMethods (owner).getTwoValueSliderPopupPlacement (owner));
        }

        void paintContent (juce::Graphics& g, int w, int h) override
        {
            g.setFont (font);
            g.setColour (owner.findColour (juce::TooltipWindow::textColourId, true));
            const auto name = owner.getName();
            // The name goes on the first line and the value on the second when the slider has a
            // name; at most 2 lines are fitted.
            g.drawFittedText (name.isNotEmpty() ? name + "\n" + text : text, juce::Rectangle<int> (w, h),
                              juce::Justification::centred, 2);
        }

        void getContentSize (int& w, int& h) override
        {
            const auto name = owner.getName();
            const int textWidth = (int) std::ceil (font.getStringWidthFloat (text));
            if (name.isNotEmpty())
            {
                // The width fits the wider of name and value plus 18 pixels of margin. The height
                // allows 2.6 font heights for two lines or 1.6 for one, so font height 10 gives 26
                // or 16.
                w = juce::jmax ((int) std::ceil (font.getStringWidthFloat (name)), textWidth) + 18;
                h = (int) (font.getHeight() * 2.6f);
            }
            else
            {
                w = textWidth + 18;
                h = (int) (font.getHeight() * 1.6f);
            }
        }

        void updatePosition (const juce::String& newText)
        {
            text = newText;
            BubbleComponent::setPosition (&owner);
            repaint();
        }

        void timerCallback() override
        {
            stopTimer();
            // The bubble deletes itself from its own timer callback, so nothing of this object may
            // be touched after this line.
            owner.pimpl->popupDisplay.reset();
        }

    private:
        TwoValueSlider& owner;
        juce::Font font;
        juce::String text;
    };

    //==============================================================================
    double getFirstValue() const { return firstValue.getValue(); }
    double getSecondValue() const { return secondValue.getValue(); }

    void setFirstValue (double v, juce::NotificationType notification, bool allowNudging)
    {
        setValue (true, v, notification, allowNudging);
    }

    void setSecondValue (double v, juce::NotificationType notification, bool allowNudging)
    {
        setValue (false, v, notification, allowNudging);
    }

    // Sets one value; a first value above the second (or a second below the
    // first) moves the other one along when nudging is allowed, and otherwise
    // stops at it.
    void setValue (bool isFirst, double v, juce::NotificationType notification, bool allowNudging)
    {
        // The box's open editor is closed and its typed text discarded, so it cannot overwrite the
        // value being set.
        auto* box = (isFirst ? firstTextBox : secondTextBox).get();
        if (box != nullptr)
            box->hideEditor (true);

        // Snapping comes first, so the comparisons below and the stored value all use the legal
        // value; an interval of 0.5 turns 3.3 into 3.5 and clamps to the range.
        v = normRange.snapToLegalValue (v);
        if (allowNudging && (isFirst ? v > getSecondValue() : v < getFirstValue()))
        {
            juce::Component::BailOutChecker checker (&owner);
            // The partner is moved to the same value without nudging, so the recursion stops after
            // one level. For example, first 5, second 6 and a new first of 8 set the second to 8,
            // then the first to 8.
            setValue (! isFirst, v, notification, false);
            if (checker.shouldBailOut())
                return;
        }
        // Without nudging, the value stops at the partner: a first of 8 with the second at 6
        // stores 6.
        v = isFirst ? juce::jmin (v, getSecondValue()) : juce::jmax (v, getFirstValue());

        auto& last = isFirst ? lastFirstValue : lastSecondValue;
        // Compared with the last value set here rather than with the Value object, so a change
        // that arrived through the Value (see valueChanged) still counts as new.
        if (v != last)
        {
            last = v;
            (isFirst ? firstValue : secondValue) = v;
            updateText (box, v);
            owner.repaint();
            updatePopupDisplay (v);
            // Listeners hear of the change last, after the text, the repaint and the bubble
            // already show the new value.
            sendChangeMessage (isFirst ? pendingFirst : pendingSecond, notification);
        }
    }

    // A value that moves without a message during a drag (the partner of a
    // shift-drag, or any move while messages wait for the release) is reported
    // with the next message, so listeners hear of every value that changed.
    void sendChangeMessage (bool& pendingFlag, juce::NotificationType notification)
    {
        // Silent moves are remembered only during a drag, where a later message carries them;
        // outside a drag they are never reported.
        if (notification == juce::dontSendNotification)
        {
            if (currentDrag != nullptr)
                pendingFlag = true;
            return;
        }

        // Raised before valueChanged, so handleAsyncUpdate, whether now or later, knows to report
        // this value along with any earlier silent moves.
        pendingFlag = true;
        juce::Component::BailOutChecker checker (&owner);
        owner.valueChanged();
        if (checker.shouldBailOut())
            return;
        // Any notification other than the synchronous one, including plain sendNotification, is
        // delivered asynchronously.
        if (notification == juce::sendNotificationSync)
            handleAsyncUpdate();
        else
            triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        // Cancelled first so a queued async call does not report again after this one. The flags
        // are copied and cleared before notifying, so a listener that sets a value raises fresh
        // flags for a new message.
        cancelPendingUpdate();
        const bool first = pendingFirst, second = pendingSecond;
        pendingFirst = pendingSecond = false;

        // If a listener to the first change deletes the slider, the second change is not reported.
        if (first && ! notify (&TwoValueSlider::Listener::sliderFirstValueChanged, owner.onFirstValueChange))
            return;
        if (second)
            notify (&TwoValueSlider::Listener::sliderSecondValueChanged, owner.onSecondValueChange);
    }

    void sendDragStart()
    {
        // The subclass hook runs before the listeners and the callback.
        owner.startedDragging();
        notify (&TwoValueSlider::Listener::sliderDragStarted, owner.onDragStart);
    }

    void sendDragEnd()
    {
        owner.stoppedDragging();
        // Cleared before the listeners hear of the end, so getThumbBeingDragged returns noThumb
        // inside sliderDragEnded.
        sliderBeingDragged = noThumb;
        notify (&TwoValueSlider::Listener::sliderDragEnded, owner.onDragEnd);
    }

    // Tells the listeners (last registered first), then calls the callback;
    // false when one of them deleted the slider.
    bool notify (void (TwoValueSlider::Listener::*method) (TwoValueSlider*), const std::function<void()>& callback)
    {
        auto& slider = owner;
        juce::Component::BailOutChecker checker (&slider);
        listeners.callChecked (checker, [&] (TwoValueSlider::Listener& l) { (l.*method) (&slider); });
        if (checker.shouldBailOut())
            return false;
        if (callback != nullptr)
            callback();
        // Checked again because the callback itself may delete the slider.
        return ! checker.shouldBailOut();
    }

    // Closes the open drag; false when the slider was deleted by a listener.
    bool closeDrag()
    {
        juce::Component::BailOutChecker checker (&owner);
        // Destroying the DragInProgress sends the drag end, whose listeners may delete the slider.
        currentDrag.reset();
        return ! checker.shouldBailOut();
    }

    //==============================================================================
    bool rangeIsValid() const { return normRange.end > normRange.start; }

    // An empty or reversed range puts both thumbs in the middle, and values outside the range sit
    // at its ends. For example, a track starting at 10 and 200 wide places proportion 0.25 at 60.
    // The vertical style flips the proportion so higher values sit nearer the top.
    float getLinearSliderPos (double v)
    {
        double p;
        if (! rangeIsValid())
            p = 0.5;
        else if (v < normRange.start)
            p = 0.0;
        else if (v > normRange.end)
            p = 1.0;
        else
            p = owner.valueToProportionOfLength (v);

        if (style == Vertical)
            p = 1.0 - p;
        return (float) (sliderRegionStart + p * sliderRegionSize);
    }

    void mouseDown (const juce::MouseEvent& e)
    {
        // Cleared first, so a press that returns early below leaves mouseDrag and mouseUp with
        // nothing to do.
        useDragEvents = false;
        // A drag still open from an earlier press is closed, with its end message, before anything
        // else.
        if (! closeDrag())
            return;
        popupDisplay.reset();

        if (! owner.isEnabled() || ! (firstThumbEnabled || secondThumbEnabled))
            return;
        if (e.mods.isPopupMenu() && menuEnabled)
            return;
        // A press with exactly the configured modifiers acts as a double-click. An empty modifier
        // set turns this off, so plain clicks still drag.
        if (doubleClickToValue && singleClickModifiers != juce::ModifierKeys()
            && e.mods.withoutMouseButtons() == singleClickModifiers)
        {
            doubleClickAction();
            return;
        }
        if (! rangeIsValid())
            return;

        useDragEvents = true;
        hideEditors();

        sliderBeingDragged = chooseThumb (e);
        // The gap is recorded for shift-drags, which move both thumbs together.
        valueDistance = getSecondValue() - getFirstValue();
        valueWhenLastDragged = sliderBeingDragged == secondThumb ? getSecondValue() : getFirstValue();

        if (showPopupOnDrag || showPopupOnHover)
        {
            showPopupDisplay (valueWhenLastDragged);
            // Stopping the bubble's timer keeps a pending hide from removing it while the button
            // is held.
            popupDisplay->stopTimer();
        }

        juce::Component::BailOutChecker checker (&owner);
        // Made before being stored, so a listener that deletes the slider during the start message
        // is caught before currentDrag is written.
        auto drag = std::make_unique<DragInProgress> (*this);
        if (checker.shouldBailOut())
            return;
        currentDrag = std::move (drag);
        // The press counts as the first drag event, so the chosen thumb jumps to the click point.
        mouseDrag (e);
    }

    int chooseThumb (const juce::MouseEvent& e)
    {
        // With one thumb disabled the other is always taken; mouseDown has already returned if
        // both are disabled.
        if (! firstThumbEnabled)
            return secondThumb;
        if (! secondThumbEnabled)
            return firstThumb;

        // On a shared pixel a click past the thumbs (towards higher values) takes the second.
        const float m = style == Vertical ? e.position.y : e.position.x;
        const float bias = style == Vertical ? 0.1f : -0.1f;
        const float d1 = std::abs (getLinearSliderPos (getFirstValue()) + bias - m);
        const float d2 = std::abs (getLinearSliderPos (getSecondValue()) - bias - m);
        // With both thumbs at x 50, a click at 49 gives d1 0.9 and d2 1.1, so the first thumb is
        // taken. A click at 51 gives the reverse and takes the second. Exactly 50 ties, and the
        // tie goes to the second.
        return d1 >= d2 ? secondThumb : firstThumb;
    }

    void mouseDrag (const juce::MouseEvent& e)
    {
        if (! useDragEvents || ! rangeIsValid())
            return;

        int dragMode = notDragging;
        if (style == Horizontal || style == Vertical)
        {
            // before the first layout, or on a track too small to have one, there is nothing to follow
            if (sliderRegionSize <= 0)
                return;
            const float m = style == Vertical ? e.position.y : e.position.x;
            // The pointer becomes a clamped proportion of the track and then goes through the
            // normalisable range. For example, a track from 10 to 210 with x at 110 gives 0.5, the
            // midpoint of a linear range.
            double p = (m - (double) sliderRegionStart) / (double) sliderRegionSize;
            if (style == Vertical)
                p = 1.0 - p;
            valueWhenLastDragged = owner.proportionOfLengthToValue (juce::jlimit (0.0, 1.0, p));
            dragMode = absoluteDrag;
        }
        // Other styles keep the value from the press; either way it ends inside the range.
        valueWhenLastDragged = juce::jlimit (normRange.start, normRange.end, valueWhenLastDragged);

        // While messages are held for release, values move silently and sendChangeMessage marks
        // them as pending.
        const auto notification = sendChangeOnlyOnRelease ? juce::dontSendNotification : juce::sendNotificationAsync;
        const bool keepDistance = e.mods.isShiftDown();
        // With shift, the partner follows silently and is reported through its pending flag; at a
        // range end the gap shrinks because snapping clamps the partner. Without shift, the gap is
        // measured again on every move, so shift pressed mid-drag keeps the gap of that moment.
        if (sliderBeingDragged == firstThumb)
        {
            setFirstValue (owner.snapValue (valueWhenLastDragged, dragMode), notification, true);
            if (keepDistance)
                setSecondValue (getFirstValue() + valueDistance, juce::dontSendNotification, true);
            else
                valueDistance = getSecondValue() - getFirstValue();
        }
        else if (sliderBeingDragged == secondThumb)
        {
            setSecondValue (owner.snapValue (valueWhenLastDragged, dragMode), notification, true);
            if (keepDistance)
                setFirstValue (getSecondValue() - valueDistance, juce::dontSendNotification, true);
            else
                valueDistance = getSecondValue() - getFirstValue();
        }
    }

    void mouseUp()
    {
        // Only a drag that mouseDown actually started takes this branch.
        if (owner.isEnabled() && (firstThumbEnabled || secondThumbEnabled) && useDragEvents && rangeIsValid())
        {
            restoreMouseIfHidden();
            if (sendChangeOnlyOnRelease)
            {
                // sent even when nothing moved: then it names the dragged thumb
                if (! pendingFirst && ! pendingSecond)
                    (sliderBeingDragged == secondThumb ? pendingSecond : pendingFirst) = true;
                juce::Component::BailOutChecker checker (&owner);
                owner.valueChanged();
                if (checker.shouldBailOut())
                    return;
                // Always asynchronous here, even though the values were set silently during the
                // drag.
                triggerAsyncUpdate();
            }
            if (! closeDrag())
                return;
            popupDisplay.reset();
        }
        else if (popupDisplay != nullptr)
        {
            // A bubble left over when no drag ran is hidden 200 ms later by its own timer
            // callback.
            popupDisplay->startTimer (200);
        }
        // Reached on both branches; closing a drag that is already closed does nothing.
        closeDrag();
    }

    void doubleClickAction()
    {
        if (! doubleClickToValue)
            return;

        juce::Component::BailOutChecker checker (&owner);
        // Wrapping the reset as a drag means listeners see one start and one end around both
        // changes.
        DragInProgress drag (*this);
        if (checker.shouldBailOut())
            return;

        // In an order that lets neither value be held back by the old other one.
        if (doubleClickReturnFirst > getSecondValue())
        {
            // For example, with values 0 and 2 returning to 5 and 8, setting the first value first
            // would clamp it at 2, so the second value goes first.
            setSecondValue (doubleClickReturnSecond, juce::sendNotificationSync, false);
            if (checker.shouldBailOut())
                return;
            setFirstValue (doubleClickReturnFirst, juce::sendNotificationSync, false);
        }
        else
        {
            setFirstValue (doubleClickReturnFirst, juce::sendNotificationSync, false);
            if (checker.shouldBailOut())
                return;
            setSecondValue (doubleClickReturnSecond, juce::sendNotificationSync, false);
        }
    }

    void restoreMouseIfHidden()
    {
        for (auto& source : juce::Desktop::getInstance().getMouseSources())
        {
            // Only sources in unbounded movement are touched; each one's pointer is put back over
            // the dragged thumb.
            if (! source.isUnboundedMouseMovementEnabled())
                continue;
            source.enableUnboundedMouseMovement (false);
            if (style == NoStyle)
                continue;

            const float pos = getLinearSliderPos (sliderBeingDragged == secondThumb ? getSecondValue() : getFirstValue());
            const juce::Point<float> local = style == Horizontal
                                                 ? juce::Point<float> (pos, (float) owner.getHeight() / 2.0f)
                                                 : juce::Point<float> ((float) owner.getWidth() / 2.0f, pos);
            // The desktop hands the sources out as const, while setScreenPosition is non-const,
            // hence the cast.
            const_cast<juce::MouseInputSource&> (source).setScreenPosition (owner.localPointToGlobal (local));
        }
    }

    //==============================================================================
    void showPopupDisplay (double valueToShow)
    {
        if (popupDisplay == nullptr)
        {
            // The flag is true when no parent is given, telling the bubble it is on the desktop so
            // it applies the slider's scale itself.
            popupDisplay = std::make_unique<PopupDisplayComponent> (owner, parentForPopupDisplay == nullptr);
            // Added to the desktop as a temporary window that ignores keys and clicks, the bubble
            // never takes key or mouse events from the slider.
            if (parentForPopupDisplay != nullptr)
                parentForPopupDisplay->addChildComponent (popupDisplay.get());
            else
                popupDisplay->addToDesktop (juce::ComponentPeer::windowIsTemporary
                                            | juce::ComponentPeer::windowIgnoresKeyPresses
                                            | juce::ComponentPeer::windowIgnoresMouseClicks);
        }
        updatePopupDisplay (valueToShow);
        popupDisplay->setVisible (true);
    }

    void updatePopupDisplay (double valueToShow)
    {
        // Only an existing bubble is updated. setValue calls this on every change, so a shown
        // bubble follows the value, but none is created here.
        if (popupDisplay != nullptr)
            popupDisplay->updatePosition (owner.getTextFromValue (valueToShow));
    }

    //==============================================================================
    void updateText (juce::Label* box, double value)
    {
        if (box == nullptr)
            return;
        const auto text = owner.getTextFromValue (value);
        // Set without notification, so onTextChange and therefore textChanged do not run again.
        if (text != box->getText())
            box->setText (text, juce::dontSendNotification);
    }

    // Called when a drag starts, so a box being edited is closed, and its text discarded, before
    // any value moves.
    void hideEditors()
    {
        for (auto* box : { firstTextBox.get(), secondTextBox.get() })
            if (box != nullptr)
                box->hideEditor (true);
    }

    void updateTextBoxEnablement()
    {
        // A disabled slider's boxes are never editable, whatever editableText holds.
        const bool shouldBeEditable = editableText && owner.isEnabled();
        for (auto* box : { firstTextBox.get(), secondTextBox.get() })
            if (box != nullptr && box->isEditable() != shouldBeEditable)
                box->setEditable (shouldBeEditable);
    }

    void lookAndFeelChanged()
    {
        // Outside VST3 no boxes are built, and the layout and repaint below are skipped as well.
        if (! hasTextBoxes())
            return;

        if (textBoxPos != NoTextBox)
        {
            auto& lf = findSliderLookAndFeelMethods (owner);
            rebuildTextBox (firstTextBox, lf, getFirstValue(), [this] { textChanged (true); });
            rebuildTextBox (secondTextBox, lf, getSecondValue(), [this] { textChanged (false); });
            updateTextBoxEnablement();
        }
        else
        {
            firstTextBox.reset();
            secondTextBox.reset();
        }
        owner.resized();
        owner.repaint();
    }

    void rebuildTextBox (std::shared_ptr<juce::Label>& box, SliderLookAndFeelMethods& lf, double value,
                         std::function<void()> onTextChange)
    {
        // An old box's text is carried over to its replacement; only a brand-new box takes its
        // text from the value.
        const auto text = box != nullptr ? box->getText() : owner.getTextFromValue (value);
        box.reset();
        box.reset (lf.createTwoValueSliderTextBox (owner));
        owner.addAndMakeVisible (*box);
        box->setWantsKeyboardFocus (false);
        box->setText (text, juce::dontSendNotification);
        box->setTooltip (owner.getTooltip());
        box->onTextChange = std::move (onTextChange);
    }

    // A value typed into a box; a first value above the second pushes it up,
    // a second below the first pushes it down. Text that reads as no number
    // (or as an infinite one) is refused and the box shows the value again.
    void textChanged (bool isFirst)
    {
        auto* box = (isFirst ? firstTextBox : secondTextBox).get();
        // A typed first value of 9 with the second at 6 nudges the second up to 9. setValue also
        // snaps the value into the range.
        const double v = owner.snapValue (owner.getValueFromText (box->getText()), notDragging);
        const double current = isFirst ? getFirstValue() : getSecondValue();

        // With the default parser, text that starts with no digit reads as 0 and is accepted like
        // any other value.
        if (std::isfinite (v) && v != current)
        {
            juce::Component::BailOutChecker checker (&owner);
            {
                // Wrapped as a drag so listeners see a start and an end around the typed change.
                // The drag ends at the closing brace, and its end message may delete the slider,
                // hence the check after it.
                DragInProgress drag (*this);
                if (checker.shouldBailOut())
                    return;
                if (isFirst)
                    setFirstValue (v, juce::sendNotificationSync, true);
                else
                    setSecondValue (v, juce::sendNotificationSync, true);
                if (checker.shouldBailOut())
                    return;
            }
            if (checker.shouldBailOut())
                return;
        }
        updateText (box, isFirst ? getFirstValue() : getSecondValue());
    }

    void layOut()
    {
        // The look decides the track and both box rectangles; with TextBoxUnplaced the boxes keep
        // whatever bounds the owner gave them.
        const auto layout = findSliderLookAndFeelMethods (owner).getTwoValueSliderLayout (owner);
        sliderRect = layout.sliderBounds;
        if (textBoxPos != TextBoxUnplaced)
        {
            if (firstTextBox != nullptr)
                firstTextBox->setBounds (layout.firstTextBoxBounds);
            if (secondTextBox != nullptr)
                secondTextBox->setBounds (layout.secondTextBoxBounds);
        }
        // Other styles leave the region as it was, and mouseDrag does not use it for them.
        if (style == Horizontal)
        {
            sliderRegionStart = sliderRect.getX();
            sliderRegionSize = sliderRect.getWidth();
        }
        else if (style == Vertical)
        {
            sliderRegionStart = sliderRect.getY();
            sliderRegionSize = sliderRect.getHeight();
        }
    }

    void paint (juce::Graphics& g)
    {
        // Draws the values last set through setValue, which match the Value objects once
        // valueChanged has synchronised them.
        if (style == NoStyle)
            return;
        findSliderLookAndFeelMethods (owner).drawTwoValueSlider (
            g, sliderRect.getX(), sliderRect.getY(), sliderRect.getWidth(), sliderRect.getHeight(),
            getLinearSliderPos (lastFirstValue), getLinearSliderPos (lastSecondValue), firstThumbEnabled,
            secondThumbEnabled, style, owner);
    }

    // Values set from outside through the shared value objects are followed.
    void valueChanged (juce::Value& v) override
    {
        if (v.refersToSameSourceAs (firstValue))
        {
            // Only a value that differs from the last one set is taken, which ignores the Value
            // writes setValue makes itself. It is taken silently and with nudging, so an
            // out-of-order outside write moves the other value along.
            if ((double) firstValue.getValue() != lastFirstValue)
                setFirstValue (firstValue.getValue(), juce::dontSendNotification, true);
        }
        else if (v.refersToSameSourceAs (secondValue))
        {
            if ((double) secondValue.getValue() != lastSecondValue)
                setSecondValue (secondValue.getValue(), juce::dontSendNotification, true);
        }
    }

    //==============================================================================
    TwoValueSlider& owner;
    SliderStyle style;
    juce::ListenerList<TwoValueSlider::Listener> listeners;
    // By default the values are 0 and 10 over a range of 0 to 10.
    juce::Value firstValue { 0.0 }, secondValue { 10.0 };
    double lastFirstValue = 0.0, lastSecondValue = 10.0;
    juce::NormalisableRange<double> normRange { 0.0, 10.0 };
    double doubleClickReturnFirst = 0.0, doubleClickReturnSecond = 0.0;
    double valueWhenLastDragged = 0.0;
    double valueDistance = 0.0;
    int sliderRegionStart = 0, sliderRegionSize = 0;
    int sliderBeingDragged = noThumb;
    juce::Rectangle<int> sliderRect;
    std::unique_ptr<DragInProgress> currentDrag;
    TextEntryBoxPosition textBoxPos;
    juce::String textSuffix;
    int numDecimalPlaces = 7;
    int textBoxWidth = 80, textBoxHeight = 20;
    bool firstThumbEnabled = true, secondThumbEnabled = true;
    bool editableText = true;
    bool doubleClickToValue = false;
    bool sendChangeOnlyOnRelease = false;
    bool showPopupOnDrag = false, showPopupOnHover = false;
    bool menuEnabled = false;
    bool useDragEvents = false;
    juce::ModifierKeys singleClickModifiers;
    std::shared_ptr<juce::Label> firstTextBox, secondTextBox;
    std::unique_ptr<PopupDisplayComponent> popupDisplay;
    juce::Component* parentForPopupDisplay = nullptr;
    // values whose change the next message reports
    bool pendingFirst = false, pendingSecond = false;
};

//==============================================================================
TwoValueSlider::TwoValueSlider() : TwoValueSlider (Horizontal, TextBoxLeft) {}

TwoValueSlider::TwoValueSlider (SliderStyle style, TextEntryBoxPosition textBoxPosition)
{
    setWantsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
    // The pimpl must exist before lookAndFeelChanged, which builds the boxes through it.
    pimpl = std::make_unique<Pimpl> (*this, style, textBoxPosition);
    lookAndFeelChanged();
}

TwoValueSlider::~TwoValueSlider()
{
    // cleared before the pimpl goes, so an open drag is dropped without messages
    pimpl.reset();
}

//==============================================================================
void TwoValueSlider::setSliderStyle (SliderStyle newStyle)
{
    pimpl->style = newStyle;
    // resized reruns layOut so the track region follows the new style.
    resized();
    repaint();
}

TwoValueSlider::SliderStyle TwoValueSlider::getSliderStyle() const noexcept { return pimpl->style; }
bool TwoValueSlider::isHorizontal() const noexcept { return pimpl->style == Horizontal; }
bool TwoValueSlider::isVertical() const noexcept { return pimpl->style == Vertical; }

void TwoValueSlider::setRange (double newMinimum, double newMaximum, double newInterval)
{
    setNormalisableRange ({ newMinimum, newMaximum, newInterval });
}

void TwoValueSlider::setNormalisableRange (juce::NormalisableRange<double> newRange)
{
    // For example, values 2 and 8 with a new range of 5 to 6 become 5 and 6, without notification.
    pimpl->normRange = newRange;
    // bring both values into the new range, the first not above the second
    pimpl->setFirstValue (getFirstValue(), juce::dontSendNotification, true);
    pimpl->setSecondValue (getSecondValue(), juce::dontSendNotification, true);
    pimpl->updateText (pimpl->firstTextBox.get(), getFirstValue());
    pimpl->updateText (pimpl->secondTextBox.get(), getSecondValue());
    repaint();
}

const juce::NormalisableRange<double>& TwoValueSlider::getNormalisableRange() const noexcept { return pimpl->normRange; }
double TwoValueSlider::getMinimum() const noexcept { return pimpl->normRange.start; }
double TwoValueSlider::getMaximum() const noexcept { return pimpl->normRange.end; }

void TwoValueSlider::setFirstValue (double v, juce::NotificationType n, bool allowNudging)
{
    pimpl->setFirstValue (v, n, allowNudging);
}

void TwoValueSlider::setSecondValue (double v, juce::NotificationType n, bool allowNudging)
{
    pimpl->setSecondValue (v, n, allowNudging);
}

double TwoValueSlider::getFirstValue() const { return pimpl->getFirstValue(); }
double TwoValueSlider::getSecondValue() const { return pimpl->getSecondValue(); }
juce::Value& TwoValueSlider::getFirstValueObject() noexcept { return pimpl->firstValue; }
juce::Value& TwoValueSlider::getSecondValueObject() noexcept { return pimpl->secondValue; }

void TwoValueSlider::setTextBoxStyle (TextEntryBoxPosition position, bool isReadOnly, int width, int height)
{
    pimpl->textBoxPos = position;
    pimpl->editableText = ! isReadOnly;
    pimpl->textBoxWidth = width;
    pimpl->textBoxHeight = height;
    lookAndFeelChanged();
    // Needed because lookAndFeelChanged returns without laying out when boxes are not used.
    resized();
}

TwoValueSlider::TextEntryBoxPosition TwoValueSlider::getTextBoxPosition() const noexcept { return pimpl->textBoxPos; }
int TwoValueSlider::getTextBoxWidth() const noexcept { return pimpl->textBoxWidth; }
int TwoValueSlider::getTextBoxHeight() const noexcept { return pimpl->textBoxHeight; }

void TwoValueSlider::setTextBoxIsEditable (bool editable)
{
    pimpl->editableText = editable;
    pimpl->updateTextBoxEnablement();
}

bool TwoValueSlider::isTextBoxEditable() const noexcept { return pimpl->editableText; }
juce::Label* TwoValueSlider::getFirstTextBox() const noexcept { return pimpl->firstTextBox.get(); }
juce::Label* TwoValueSlider::getSecondTextBox() const noexcept { return pimpl->secondTextBox.get(); }

void TwoValueSlider::setNumDecimalPlacesToDisplay (int decimals)
{
    pimpl->numDecimalPlaces = decimals;
    pimpl->updateText (pimpl->firstTextBox.get(), getFirstValue());
    pimpl->updateText (pimpl->secondTextBox.get(), getSecondValue());
}

int TwoValueSlider::getNumDecimalPlacesToDisplay() const noexcept { return pimpl->numDecimalPlaces; }

void TwoValueSlider::setTextValueSuffix (const juce::String& suffix)
{
    pimpl->textSuffix = suffix;
    pimpl->updateText (pimpl->firstTextBox.get(), getFirstValue());
    pimpl->updateText (pimpl->secondTextBox.get(), getSecondValue());
}

juce::String TwoValueSlider::getTextValueSuffix() const { return pimpl->textSuffix; }

void TwoValueSlider::setDoubleClickReturnValues (bool isDoubleClickEnabled, double firstValueToReturnTo,
                                                 double secondValueToReturnTo, juce::ModifierKeys singleClickModifiers)
{
    pimpl->doubleClickToValue = isDoubleClickEnabled;
    pimpl->doubleClickReturnFirst = firstValueToReturnTo;
    pimpl->doubleClickReturnSecond = secondValueToReturnTo;
    pimpl->singleClickModifiers = singleClickModifiers;
}

void TwoValueSlider::setThumbsEnabled (bool firstThumb, bool secondThumb)
{
    pimpl->firstThumbEnabled = firstThumb;
    pimpl->secondThumbEnabled = secondThumb;
    repaint();
}

bool TwoValueSlider::isFirstThumbEnabled() const noexcept { return pimpl->firstThumbEnabled; }
bool TwoValueSlider::isSecondThumbEnabled() const noexcept { return pimpl->secondThumbEnabled; }
void TwoValueSlider::setChangeNotificationOnlyOnRelease (bool onlyOnRelease) { pimpl->sendChangeOnlyOnRelease = onlyOnRelease; }

void TwoValueSlider::setPopupDisplayEnabled (bool shouldShowOnMouseDrag, bool shouldShowOnMouseHover,
                                             juce::Component* parentComponentToUse)
{
    pimpl->showPopupOnDrag = shouldShowOnMouseDrag;
    pimpl->showPopupOnHover = shouldShowOnMouseHover;
    // A null parent puts the bubble on the desktop the next time one is created; a bubble that
    // already exists is kept where it is.
    pimpl->parentForPopupDisplay = parentComponentToUse;
}

juce::Component* TwoValueSlider::getCurrentPopupDisplay() const noexcept { return pimpl->popupDisplay.get(); }
void TwoValueSlider::setPopupMenuEnabled (bool enabled) { pimpl->menuEnabled = enabled; }
void TwoValueSlider::addListener (Listener* l) { pimpl->listeners.add (l); }
void TwoValueSlider::removeListener (Listener* l) { pimpl->listeners.remove (l); }
int TwoValueSlider::getThumbBeingDragged() const noexcept { return pimpl->sliderBeingDragged; }
float TwoValueSlider::getPositionOfValue (double value) const { return pimpl->getLinearSliderPos (value); }
juce::Rectangle<int> TwoValueSlider::getSliderRect() const noexcept { return pimpl->sliderRect; }

//==============================================================================
void TwoValueSlider::mouseMove (const juce::MouseEvent&) {}
void TwoValueSlider::mouseEnter (const juce::MouseEvent&) {}
// Leaving the slider deletes any bubble at once.
void TwoValueSlider::mouseExit (const juce::MouseEvent&) { pimpl->popupDisplay.reset(); }
void TwoValueSlider::mouseDown (const juce::MouseEvent& e) { pimpl->mouseDown (e); }

void TwoValueSlider::mouseDrag (const juce::MouseEvent& e)
{
    // mouseUp has no such check, so a drag whose slider is disabled mid-gesture still ends and
    // sends its end message.
    if (isEnabled())
        pimpl->mouseDrag (e);
}

void TwoValueSlider::mouseUp (const juce::MouseEvent&) { pimpl->mouseUp(); }

void TwoValueSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isEnabled())
        pimpl->doubleClickAction();
}

void TwoValueSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Wheel events go to the parent, so the wheel never changes the slider's values.
    if (auto* parent = getParentComponent())
        parent->mouseWheelMove (e.getEventRelativeTo (parent), wheel);
}

void TwoValueSlider::lookAndFeelChanged() { pimpl->lookAndFeelChanged(); }

void TwoValueSlider::enablementChanged()
{
    repaint();
    pimpl->updateTextBoxEnablement();
}

void TwoValueSlider::paint (juce::Graphics& g) { pimpl->paint (g); }

void TwoValueSlider::modifierKeysChanged (const juce::ModifierKeys&)
{
    if (isEnabled() && pimpl->style != NoStyle)
        pimpl->restoreMouseIfHidden();
}

void TwoValueSlider::focusOfChildComponentChanged (FocusChangeType) { repaint(); }
void TwoValueSlider::resized() { pimpl->layOut(); }
// A colour change is handled as a look change, which rebuilds the boxes.
void TwoValueSlider::colourChanged() { lookAndFeelChanged(); }

//==============================================================================
void TwoValueSlider::startedDragging() {}
void TwoValueSlider::stoppedDragging() {}
// These hooks do nothing here; the pimpl calls them at drag start, at drag end and before each
// change message.
void TwoValueSlider::valueChanged() {}

double TwoValueSlider::getValueFromText (const juce::String& text)
{
    // The suffix is removed before any custom parser sees the text. With suffix " Hz", "  440 Hz"
    // becomes "440".
    auto t = text.trimStart();
    const auto suffix = getTextValueSuffix();
    if (t.endsWith (suffix))
        t = t.substring (0, t.length() - suffix.length());

    if (valueFromTextFunction != nullptr)
        return valueFromTextFunction (t);

    while (t.startsWithChar ('+'))
        t = t.substring (1).trimStart();
    // Leading plus signs are dropped, then the longest prefix of digits, points, commas and minus
    // signs is read. "+12.5kHz" gives 12.5, and text with none of these gives 0.
    return t.initialSectionContainingOnly ("0123456789.,-").getDoubleValue();
}

juce::String TwoValueSlider::getTextFromValue (double v)
{
    juce::String text;
    // A custom formatter takes priority. Otherwise a positive count gives that many decimal
    // places, and 0 or less rounds to an integer, so 2.6 becomes "3". The suffix is added in every
    // case.
    if (textFromValueFunction != nullptr)
        text = textFromValueFunction (v);
    else if (getNumDecimalPlacesToDisplay() > 0)
        text = juce::String (v, getNumDecimalPlacesToDisplay());
    else
        text = juce::String (juce::roundToInt (v));
    return text + getTextValueSuffix();
}

double TwoValueSlider::proportionOfLengthToValue (double proportion) { return pimpl->normRange.convertFrom0to1 (proportion); }
double TwoValueSlider::valueToProportionOfLength (double value) { return pimpl->normRange.convertTo0to1 (value); }

double TwoValueSlider::snapValue (double attemptedValue, int)
{
    // The drag mode is ignored. Without a snap function the value passes through unchanged, and
    // setValue still snaps it to the range's interval.
    return snapValueFunction != nullptr ? snapValueFunction (attemptedValue) : attemptedValue;
}
} // namespace TwoValue
