#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// The program's base look: LookAndFeel_V3 with one "Arial" 15 font shared by
// every instance (labels and slider pop-ups), black bubbles and white tooltip text.
class CommonLAF : public juce::LookAndFeel_V3
{
public:
    CommonLAF();
    ~CommonLAF() override;

    juce::Font getLabelFont (juce::Label&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

    static juce::Font* sharedFont;
    static int32_t instanceCount;
};

// A bold font of height 15 in the framework's default sans-serif typeface.
juce::Font makeBoldSansFont();

// An embedded PNG of equal frames that draws one frame, unscaled, at the
// origin of the graphics context.
class Filmstrip
{
public:
    Filmstrip (const void* pngData, int pngSize, int numFrames);
    virtual ~Filmstrip();

    Filmstrip (const Filmstrip&) = delete;
    Filmstrip& operator= (const Filmstrip&) = delete;

    virtual bool isVertical() const = 0;
    virtual void setScale (float scale);
    virtual void resetScale();

    void drawFrame (juce::Graphics& g, int frameIndex) const;

    int32_t frameCount = 0;
    float frameSize = 0.0f;
    int64_t cacheId = 0;
    juce::Image image;

private:
    float unscaledFrameLength (const juce::Image& strip) const;
};

// Look of the editor's vertical macro sliders: one frame of a 128-frame strip
// whose frames stand side by side.
class FilmstripBar : public CommonLAF, public Filmstrip
{
public:
    FilmstripBar (const void* pngData, int pngSize);
    ~FilmstripBar() override = default;

    bool isVertical() const override { return false; }

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    // Frame shown for a thumb at sliderPos on a track starting at start of length len.
    static int frameForPosition (int numFrames, float sliderPos, float start, float len);
};
