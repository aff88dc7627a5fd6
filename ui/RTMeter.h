#pragma once

#include "ui/CommonLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Level meter: polls its value source every 16 ms on the message thread,
// optionally shows it in decibels, and repaints only when the drawing can change.
class RTMeter : public juce::Component, private juce::Timer
{
public:
    // The meter's own drawing interface (not a framework look-and-feel).
    class LAF
    {
    public:
        virtual ~LAF() = default;
        virtual void drawMeter (juce::Graphics& g, int x, int y, float proportion, float value, float minimumValue,
                                float maximumValue, int width, int height, RTMeter& meter) = 0;
    };

    RTMeter();
    ~RTMeter() override;

    void paint (juce::Graphics&) override;

    // What one poll of the value source did.
    enum class Update
    {
        unchanged,  // the value moved by 0.0001 or less: nothing stored
        storedOnly, // stored, but the drawing stays pinned at one end of the scale
        repainted   // stored and repainted
    };

    // One poll of the value source; the timer calls it every 16 ms.
    Update poll();
    void timerCallback() override { poll(); }

    // (currentValue - minimumValue) / (maximumValue - minimumValue); 0 for an empty range.
    float getProportion() const;

    std::function<float()> valueSource = [] { return 0.0f; };
    float currentValue = 0.0f;
    float minimumValue = -60.0f;
    float maximumValue = 0.0f;
    bool decibels = false;
    LAF* meterLookAndFeel = nullptr;
};

// Draws one frame of the 101-frame meter strip.
class FilmstripMeter : public RTMeter::LAF, public Filmstrip
{
public:
    FilmstripMeter();
    FilmstripMeter (const void* pngData, int pngSize);

    bool isVertical() const override { return false; }

    void drawMeter (juce::Graphics&, int x, int y, float proportion, float value, float minimumValue,
                    float maximumValue, int width, int height, RTMeter&) override;

    // Frame of the strip for a proportion of the scale; always within 0 .. numFrames - 1.
    static int frameForProportion (int numFrames, float proportion);
};

// Plain two-colour meter drawing; the product does not use it.
class TwoColourMeterLAF : public RTMeter::LAF
{
public:
    TwoColourMeterLAF (juce::Colour level, juce::Colour rest, bool isVertical)
        : levelColour (level), restColour (rest), vertical (isVertical)
    {
    }

    void drawMeter (juce::Graphics&, int x, int y, float proportion, float value, float minimumValue,
                    float maximumValue, int width, int height, RTMeter&) override;

    juce::Colour levelColour;
    juce::Colour restColour;
    bool vertical;
};
