/*
 * Reads a float from a source on a timer, optionally converts it to decibels, and repaints the
 * meter only when the stored value changes in a way its drawing can show. Painting is handed to
 * the attached meter drawing object, which receives the scale proportion from getProportion. Two
 * drawing objects turn that proportion into a picture: one picks a frame of an image strip, the
 * other fills a two-colour bar. Both clamp proportions outside 0..1 themselves, because
 * getProportion does not.
 */
#include "ui/RTMeter.h"

#include <BinaryData.h>

#include <cmath>

RTMeter::RTMeter()
{
    // The timer drives poll on the message thread; it is stopped again in the destructor.
    startTimer (16);
}

RTMeter::~RTMeter()
{
    stopTimer();
}

float RTMeter::getProportion() const
{
    // Not clamped: with minimum -60 and maximum 0, a value of -15 gives 45 / 60 = 0.75, and a
    // value above the maximum gives more than 1. A NaN range fails the negated comparison, so it
    // returns 0 just as an infinite one does.
    const float range = maximumValue - minimumValue;
    if (! (range != 0.0f) || ! std::isfinite (range))
        return 0.0f;
    return (currentValue - minimumValue) / range;
}

RTMeter::Update RTMeter::poll()
{
    float v = valueSource ? valueSource() : 0.0f;
    // A source value of 0 becomes -infinity and a negative one becomes NaN, for example 0.5 gives
    // about -6.02. A NaN value never passes the change test below, and two -infinities differ by
    // NaN, so they count as unchanged too.
    if (decibels)
        v = 20.0f * std::log10 (v);

    // "not greater than" also holds for a difference that is not a number
    if (! (std::abs ((double) currentValue - (double) v) > 0.0001))
        return Update::unchanged;

    // When the old and new values are past the same end, the clamped drawing cannot change. For
    // example, with maximum 0, a current value of 3 and a new value of 5, the value is stored
    // without a repaint.
    const bool bothAbove = v > maximumValue && currentValue > maximumValue;
    const bool bothBelow = v < minimumValue && currentValue < minimumValue;
    currentValue = v;
    if (bothAbove || bothBelow)
        return Update::storedOnly;
    repaint();
    return Update::repainted;
}

void RTMeter::paint (juce::Graphics& g)
{
    if (meterLookAndFeel != nullptr)
        meterLookAndFeel->drawMeter (g, getX(), getY(), getProportion(), currentValue, minimumValue, maximumValue,
                                     getWidth(), getHeight(), *this);
}

//==============================================================================
FilmstripMeter::FilmstripMeter() : FilmstripMeter (BinaryData::Meter_png, BinaryData::Meter_pngSize) {}

FilmstripMeter::FilmstripMeter (const void* pngData, int pngSize) : Filmstrip (pngData, pngSize, 101) {}

int FilmstripMeter::frameForProportion (int numFrames, float proportion)
{
    if (numFrames <= 0)
        return 0;
    // Truncates to a frame index and clamps it. With 101 frames, 0.5 gives 50.5, which becomes
    // frame 50. A proportion of 1.0 gives 101, which is held at 100. A proportion of -0.2 gives
    // frame 0.
    const float frame = (float) numFrames * proportion;
    if (! (frame > 0.0f)) // negative, -infinity or not a number
        return 0;
    if (frame >= (float) numFrames)
        return numFrames - 1;
    return (int) frame;
}

void FilmstripMeter::drawMeter (juce::Graphics& g, int, int, float proportion, float, float, float, int, int, RTMeter&)
{
    drawFrame (g, frameForProportion (frameCount, proportion));
}

//==============================================================================
void TwoColourMeterLAF::drawMeter (juce::Graphics& g, int, int, float proportion, float, float, float, int width,
                                   int height, RTMeter&)
{
    // NaN fails proportion > 0 and maps to 0, +infinity maps to 1 and -infinity maps to 0.
    const float p = std::isfinite (proportion) ? juce::jlimit (0.0f, 1.0f, proportion) : (proportion > 0 ? 1.0f : 0.0f);

    if (vertical)
    {
        // The level colour fills from the top edge down. For example, height 100 and p 0.25 give
        // 25 rows of level colour above 75 rows of rest colour.
        const int e = (int) ((float) height * p);
        g.setColour (restColour);
        g.fillRect (0, e, width, height - e);
        g.setColour (levelColour);
        g.fillRect (0, 0, width, e);
    }
    else
    {
        const int e = (int) ((float) width * p);
        g.setColour (restColour);
        g.fillRect (e, 0, width - e, height);
        g.setColour (levelColour);
        g.fillRect (0, 0, e, height);
    }
    // The outline is drawn after both fills so it stays on top of them.
    g.setColour (juce::Colours::black);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}
