/*
 * Supplies a slider look that shares one font among all its instances, and filmstrip pictures
 * whose frames are drawn by slider position. The first instance creates the font and the last one
 * destroyed deletes it. Each Filmstrip decodes its PNG once, keeps it in the image cache under its
 * own id, and rescales from that cached copy on each setScale, so scales never compound.
 * FilmstripBar chooses one of 128 frames from where the thumb sits on the track.
 */
#include "ui/CommonLAF.h"

#include <atomic>
#include <cmath>

juce::Font* CommonLAF::sharedFont = nullptr;
int32_t CommonLAF::instanceCount = 0;

CommonLAF::CommonLAF()
{
    if (sharedFont == nullptr)
    {
        sharedFont = new juce::Font ("Arial", 15.0f, juce::Font::plain);
        instanceCount = 1;
    }
    else
    {
        ++instanceCount;
    }

    setColour (juce::BubbleComponent::backgroundColourId, juce::Colours::black);
    setColour (juce::TooltipWindow::textColourId, juce::Colours::white);
}

CommonLAF::~CommonLAF()
{
    if (--instanceCount <= 0)
    {
        delete sharedFont;
        sharedFont = nullptr;
        instanceCount = 0;
    }
}

juce::Font CommonLAF::getLabelFont (juce::Label&)
{
    return *sharedFont;
}

juce::Font CommonLAF::getSliderPopupFont (juce::Slider&)
{
    return *sharedFont;
}

juce::Font makeBoldSansFont()
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", 15.0f);
}

//==============================================================================
namespace
{
// Hands out distinct cache ids even when strips are built on several threads.
std::atomic<int32_t> filmstripCounter { 0 };
}

Filmstrip::Filmstrip (const void* pngData, int pngSize, int numFrames)
    : frameCount (numFrames), cacheId (filmstripCounter++)
{
    if (pngData != nullptr && pngSize > 0)
        image = juce::ImageFileFormat::loadFrom (pngData, (size_t) pngSize);

    // An absent or undecodable PNG caches nothing, so later lookups by cacheId give an invalid
    // image and drawing does nothing.
    if (image.isValid())
        juce::ImageCache::addImageToCache (image, cacheId);
}

Filmstrip::~Filmstrip() = default;

float Filmstrip::unscaledFrameLength (const juce::Image& strip) const
{
    if (! strip.isValid() || frameCount <= 0)
        return 0.0f;
    // A vertical 100x12800 strip of 128 frames gives 100 per frame.
    return (float) (isVertical() ? strip.getHeight() : strip.getWidth()) / (float) frameCount;
}

void Filmstrip::resetScale()
{
    image = juce::ImageCache::getFromHashCode (cacheId);
    frameSize = unscaledFrameLength (image);
}

void Filmstrip::setScale (float scale)
{
    // Scales at or below 1 restore the cached original rather than shrinking it.
    if (! (scale - 1.0f > 0.001f)) // scales up to 1.001, and a scale that is not a number
    {
        resetScale();
        return;
    }

    auto strip = juce::ImageCache::getFromHashCode (cacheId);
    const auto length = unscaledFrameLength (strip);
    const auto scaledLength = (double) length * scale;
    const auto scaledWidth = (double) strip.getWidth() * scale, scaledHeight = (double) strip.getHeight() * scale;

    // an empty strip, or a scale too large to give an image, leaves nothing to draw
    if (length <= 0.0f || ! std::isfinite (scale) || scaledLength * frameCount > 32768.0 || scaledWidth > 32768.0
        || scaledHeight > 32768.0)
    {
        image = {};
        frameSize = 0.0f;
        return;
    }

    // The frame length is truncated before rescaling, so the strip is a whole multiple of it: 100
    // at scale 1.5 gives a 150x19200 vertical strip.
    const int frame = (int) scaledLength;
    if (isVertical())
        image = strip.rescaled ((int) scaledWidth, frameCount * frame);
    else
        image = strip.rescaled (frameCount * frame, (int) scaledHeight);
    frameSize = (float) frame;
}

void Filmstrip::drawFrame (juce::Graphics& g, int frameIndex) const
{
    if (! image.isValid() || frameSize <= 0.0f)
        return;

    const auto fs = frameSize;
    // With a frameSize of 150, frame 3 starts 450 pixels into the strip.
    const int offset = (int) ((float) frameIndex * fs);
    if (isVertical())
        g.drawImage (image, 0, 0, image.getWidth(), (int) fs, 0, offset, image.getWidth(), (int) fs);
    else
        g.drawImage (image, 0, 0, (int) fs, image.getHeight(), offset, 0, (int) fs, image.getHeight());
}

//==============================================================================
FilmstripBar::FilmstripBar (const void* pngData, int pngSize) : CommonLAF(), Filmstrip (pngData, pngSize, 128) {}

int FilmstripBar::frameForPosition (int numFrames, float sliderPos, float start, float len)
{
    if (! (len > 0.0f) || numFrames <= 0)
        return 0;

    // The track top maps to the last frame and its bottom to frame 0: with start 0, length 200 and
    // 128 frames, position 50 gives 95.25, so frame 95.
    const float frame = (float) (numFrames - 1) * (len - (sliderPos - start)) / len;
    if (! (frame > 0.0f)) // below the track, or not a number
        return 0;
    // Positions above the track top clamp to the last frame.
    if (frame >= (float) (numFrames - 1))
        return numFrames - 1;
    return (int) frame;
}

void FilmstripBar::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                     float, juce::Slider::SliderStyle, juce::Slider&)
{
    drawFrame (g, frameForPosition (frameCount, sliderPos, (float) y, (float) height));
}
