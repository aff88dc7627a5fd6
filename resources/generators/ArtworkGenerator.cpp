// Draws the editor's artwork and writes the factory presets.
//
//   sv_artwork <output folder>
//
// Images are drawn with the framework's software renderer and written as PNG;
// the vector drawings are written as SVG text, with every letter turned into a
// path from the DejaVu fonts of the build machine, so the program needs no font
// at run time to show them.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

using namespace juce;

namespace
{
// File names are appended directly, so the trailing slash is required.
const char* const fontFolder = "/usr/share/fonts/truetype/dejavu/";

// Set by main before any image or text is written; every writer resolves its file name against it.
File outputFolder;

// ---------------------------------------------------------------- palette
const Colour panel { 0xff15171c };
const Colour headerBand { 0xff0b0c0f };
const Colour sectionFill { 0xff1c1f26 };
const Colour sectionEdge { 0xff2c313b };
const Colour captionText { 0xffd5d9e0 };
const Colour dimText { 0xff8a919e };
// These three accents colour the slider strips, the section titles and the header gradient; the
// meter uses green and yellow too.
const Colour green { 0xff3ddc84 };
const Colour purple { 0xffa77bff };
const Colour yellow { 0xffffcf3a };
const Colour grey { 0xff7b808a };
const Colour track { 0xff0c0d11 };
const Colour trackEdge { 0xff2f343e };

// ---------------------------------------------------------------- output
void writePng (const Image& image, const String& name)
{
    auto file = outputFolder.getChildFile (name);
    // The file is deleted first because a FileOutputStream on an existing file writes from its
    // end.
    file.deleteFile();
    FileOutputStream out (file);
    if (! out.openedOk() || ! PNGImageFormat().writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        // Any failed write ends the run with status 1, so later images are never produced.
        std::exit (1);
    }
    std::cout << name << " " << image.getWidth() << "x" << image.getHeight() << "\n";
}

void writeText (const String& text, const String& name)
{
    auto file = outputFolder.getChildFile (name);
    // Written as 8-bit text with no byte-order mark and with plain newline line endings.
    if (! file.replaceWithText (text, false, false, "\n"))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        std::exit (1);
    }
    std::cout << name << " " << text.getNumBytesAsUTF8() << " bytes\n";
}

// ---------------------------------------------------------------- fonts
Font loadFont (const char* fileName, float height)
{
    MemoryBlock data;
    if (! File (String (fontFolder) + fileName).loadFileAsData (data))
    {
        std::cerr << "missing font " << fileName << " (package fonts-dejavu-core)\n";
        std::exit (1);
    }
    // The typeface is built from the file's bytes, so no installed font is looked up by name.
    auto typeface = Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    return Font (typeface).withHeight (height);
}

// ---------------------------------------------------------------- SVG writing
String num (float v)
{
    // Two decimals with trailing zeros trimmed only after a point: 3.50 gives "3.5", 100.00 gives
    // "100", and -0.001 gives "-0", which becomes "0".
    auto s = String (v, 2);
    while (s.containsChar ('.') && (s.endsWithChar ('0') || s.endsWithChar ('.')))
        s = s.dropLastCharacters (1);
    return s == "-0" ? String ("0") : s;
}

String colourText (Colour c)
{
    // Only RRGGBB is written; a colour's alpha goes into the separate opacity attributes.
    return "#" + c.toDisplayString (false).toLowerCase();
}

String pathData (const Path& path)
{
    String d;
    Path::Iterator it (path);
    while (it.next())
    {
        // Each path element maps to one SVG command with absolute coordinates; any other element
        // type writes nothing.
        switch (it.elementType)
        {
            case Path::Iterator::startNewSubPath: d << "M" << num (it.x1) << " " << num (it.y1); break;
            case Path::Iterator::lineTo: d << "L" << num (it.x1) << " " << num (it.y1); break;
            case Path::Iterator::quadraticTo:
                d << "Q" << num (it.x1) << " " << num (it.y1) << " " << num (it.x2) << " " << num (it.y2);
                break;
            case Path::Iterator::cubicTo:
                d << "C" << num (it.x1) << " " << num (it.y1) << " " << num (it.x2) << " " << num (it.y2) << " "
                  << num (it.x3) << " " << num (it.y3);
                break;
            case Path::Iterator::closePath: d << "Z"; break;
            default: break;
        }
    }
    return d;
}

struct Svg
{
    int width, height;
    String defs, body;

    void rect (Rectangle<float> r, float radius, Colour fill, Colour stroke = {}, float strokeWidth = 0)
    {
        body << "<rect x=\"" << num (r.getX()) << "\" y=\"" << num (r.getY()) << "\" width=\"" << num (r.getWidth())
             << "\" height=\"" << num (r.getHeight()) << "\"";
        // A radius of 0 leaves out rx and ry, giving a square-cornered rectangle.
        if (radius > 0)
            body << " rx=\"" << num (radius) << "\" ry=\"" << num (radius) << "\"";
        body << paint (fill, stroke, strokeWidth) << "/>\n";
    }

    // The fill goes in as raw text, such as a url() reference to a gradient in defs, and rx and ry
    // are always written.
    void rectWithFill (Rectangle<float> r, float radius, const String& fill)
    {
        body << "<rect x=\"" << num (r.getX()) << "\" y=\"" << num (r.getY()) << "\" width=\"" << num (r.getWidth())
             << "\" height=\"" << num (r.getHeight()) << "\" rx=\"" << num (radius) << "\" ry=\"" << num (radius)
             << "\" fill=\"" << fill << "\"/>\n";
    }

    void circle (Point<float> c, float r, Colour fill, Colour stroke = {}, float strokeWidth = 0)
    {
        body << "<circle cx=\"" << num (c.x) << "\" cy=\"" << num (c.y) << "\" r=\"" << num (r) << "\""
             << paint (fill, stroke, strokeWidth) << "/>\n";
    }

    void line (Point<float> a, Point<float> b, Colour stroke, float strokeWidth)
    {
        body << "<path d=\"M" << num (a.x) << " " << num (a.y) << "L" << num (b.x) << " " << num (b.y)
             << "\" fill=\"none\" stroke=\"" << colourText (stroke) << "\" stroke-width=\"" << num (strokeWidth)
             << "\" stroke-linecap=\"round\"" << opacity ("stroke-opacity", stroke) << "/>\n";
    }

    void path (const Path& p, Colour fill, Colour stroke = {}, float strokeWidth = 0)
    {
        body << "<path d=\"" << pathData (p) << "\"" << paint (fill, stroke, strokeWidth) << "/>\n";
    }

    // Lettering as paths. anchor: -1 left, 0 centre, 1 right of x; y is the baseline.
    void text (const String& s, const Font& font, float x, float y, int anchor, Colour fill)
    {
        // The glyphs are laid out with their baseline at y = 0, so translating by (left, y) puts
        // the baseline at y.
        GlyphArrangement glyphs;
        glyphs.addLineOfText (font, s, 0, 0);
        Path p;
        glyphs.createPath (p);
        auto w = font.getStringWidthFloat (s);
        // For a 40-unit-wide string at x = 100, anchor 0 starts it at 80 and anchor 1 at 60.
        auto left = anchor < 0 ? x : (anchor == 0 ? x - w * 0.5f : x - w);
        p.applyTransform (AffineTransform::translation (left, y));
        path (p, fill);
    }

    String toString() const
    {
        String s;
        s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << width << "\" height=\"" << height
          << "\" viewBox=\"0 0 " << width << " " << height << "\">\n";
        // The defs block is written only when something was put into it.
        if (defs.isNotEmpty())
            s << "<defs>\n" << defs << "</defs>\n";
        s << body << "</svg>\n";
        return s;
    }

private:
    static String opacity (const char* attribute, Colour c)
    {
        // A fully opaque colour adds nothing; alpha 0.6 adds, for example, stroke-opacity="0.6".
        if (c.getAlpha() == 255)
            return {};
        return String (" ") + attribute + "=\"" + num (c.getFloatAlpha()) + "\"";
    }

    static String paint (Colour fill, Colour stroke, float strokeWidth)
    {
        String s;
        // A transparent fill becomes fill="none", which the outlined voice symbols rely on.
        s << " fill=\"" << (fill.isTransparent() ? String ("none") : colourText (fill)) << "\"";
        if (! fill.isTransparent())
            s << opacity ("fill-opacity", fill);
        // A stroke is written only for a positive width, so the default transparent stroke colour
        // never appears.
        if (strokeWidth > 0)
            s << " stroke=\"" << colourText (stroke) << "\" stroke-width=\"" << num (strokeWidth) << "\""
              << opacity ("stroke-opacity", stroke);
        return s;
    }
};

// ---------------------------------------------------------------- slider strips
// 128 frames of 10 x 266 side by side. The editor's sliders are 13 x 270 and
// the frame is painted unscaled at their origin, so everything fits.
void makeSliderStrip (Colour fillColour, const String& name)
{
    const int frames = 128, fw = 10, fh = 266;
    Image image (Image::ARGB, frames * fw, fh, true);
    Graphics g (image);

    // thumb centres follow the track that the framework gives a 13 x 270 slider (rows 8 .. 262)
    const float topCentre = 8.0f, bottomCentre = 261.0f, thumbRadius = 4.6f;
    // The track is 4 wide at x 3 to 7; the thumb is centred at x = 5, the track's middle.
    const Rectangle<float> trackArea (3.0f, 3.0f, 4.0f, 261.0f);

    for (int f = 0; f < frames; ++f)
    {
        Graphics::ScopedSaveState state (g);
        // Clipping and moving the origin per frame lets each frame draw in its own 0-based
        // coordinates without spilling into its neighbours.
        g.reduceClipRegion (f * fw, 0, fw, fh);
        g.setOrigin (f * fw, 0);

        g.setColour (track);
        g.fillRoundedRectangle (trackArea, 2.0f);
        g.setColour (trackEdge);
        g.drawRoundedRectangle (trackArea.expanded (0.5f), 2.5f, 1.0f);

        // Frame 0 puts the thumb at row 261 and frame 127 at row 8; frame 64 gives 261 - 253 * 64
        // / 127, about 133.5.
        auto thumbY = bottomCentre - (bottomCentre - topCentre) * (float) f / (float) (frames - 1);

        // Frame 0 is the minimum and has no lit part of the track.
        if (f > 0)
        {
            auto fillArea = Rectangle<float>::leftTopRightBottom (trackArea.getX(), thumbY, trackArea.getRight(),
                                                                  trackArea.getBottom());
            g.setGradientFill (ColourGradient (fillColour.brighter (0.15f), 0.0f, thumbY,
                                               fillColour.darker (0.35f), 0.0f, trackArea.getBottom(), false));
            g.fillRoundedRectangle (fillArea, 2.0f);
            // a soft glow around the lit part of the track
            g.setColour (fillColour.withAlpha (0.22f));
            g.drawRoundedRectangle (fillArea.expanded (1.0f), 3.0f, 1.0f);
        }

        // The shadow is drawn slightly larger and lower than the thumb, so it shows mostly below
        // it.
        g.setColour (Colours::black.withAlpha (0.45f));
        g.fillEllipse (5.0f - thumbRadius - 0.3f, thumbY - thumbRadius + 0.6f, thumbRadius * 2 + 0.6f,
                       thumbRadius * 2 + 0.6f);
        g.setColour (Colours::white);
        g.fillEllipse (5.0f - thumbRadius, thumbY - thumbRadius, thumbRadius * 2, thumbRadius * 2);
        g.setColour (Colour (0xffb8bec8));
        g.drawEllipse (5.0f - thumbRadius + 0.5f, thumbY - thumbRadius + 0.5f, thumbRadius * 2 - 1.0f,
                       thumbRadius * 2 - 1.0f, 0.6f);
    }
    writePng (image, name);
}

// ---------------------------------------------------------------- meter strip
// Scale of the editor's meters: -60 dB .. 9.3 dB over the visible 255 rows.
constexpr float meterMinDb = -60.0f, meterMaxDb = 9.3f;
constexpr int meterVisibleHeight = 255, meterSegments = 51, meterPitch = 5;

// Maps -60 dB to 0 and 9.3 dB to 1; 0 dB gives about 0.866 and -18 dB about 0.606.
float meterProportion (float db)
{
    return (db - meterMinDb) / (meterMaxDb - meterMinDb);
}

// Row (within the meter) at which a level stands.
float meterRow (float db)
{
    // Row 0 is the top, so 0 dB stands near row 34.2 and -18 dB near row 100.5.
    return (float) meterVisibleHeight * (1.0f - meterProportion (db));
}

void makeMeterStrip()
{
    const int frames = 101, fw = 19, fh = 274;
    Image image (Image::ARGB, frames * fw, fh, true);
    Graphics g (image);

    const float greenFrom = meterProportion (-18.0f), redFrom = meterProportion (0.0f);

    for (int f = 0; f < frames; ++f)
    {
        Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (f * fw, 0, fw, fh);
        g.setOrigin (f * fw, 0);

        // the editor shows the top-left 17 x 255 pixels of each frame
        const int lit = roundToInt ((float) f * meterSegments / (float) (frames - 1));

        for (int k = 0; k < meterSegments; ++k)
        {
            // Each segment is coloured by its centre: segments 0 to 30 come out yellow, 31 to 43
            // green and 44 to 50 red.
            const float p = ((float) k + 0.5f) / meterSegments;
            const Colour colour = p >= redFrom ? Colour (0xffff4a3d) : (p >= greenFrom ? green : yellow);
            // Segment k covers rows 251 - 5k to 253 - 5k, three rows tall with a two-row gap;
            // segment 50 sits at rows 1 to 3.
            const float bottom = (float) (meterVisibleHeight - k * meterPitch);
            Rectangle<float> segment (3.0f, bottom - 4.0f, 11.0f, 3.0f);

            // Lit segments get a faint halo half a pixel wider before the full-colour fill.
            if (k < lit)
            {
                g.setColour (colour.withAlpha (0.25f));
                g.fillRect (segment.expanded (0.5f, 0.5f));
                g.setColour (colour);
            }
            else
            {
                // Unlit segments keep a dark, desaturated trace of their colour so the scale stays
                // visible.
                g.setColour (colour.withMultipliedSaturation (0.35f).withMultipliedBrightness (0.22f));
            }
            g.fillRect (segment);
        }

        // brackets on both edges beside the middle band
        const float top = meterRow (0.0f), bottom = meterRow (-18.0f);
        g.setColour (Colours::white);
        for (float x : { 0.5f, 15.5f })
        {
            g.drawLine (x, top, x, bottom, 1.0f);
            // Each bracket's end ticks point toward the meter's middle from whichever edge it is
            // on.
            const float inward = x < 8.0f ? 1.8f : -1.8f;
            g.drawLine (x, top + 0.5f, x + inward, top + 0.5f, 1.0f);
            g.drawLine (x, bottom - 0.5f, x + inward, bottom - 0.5f, 1.0f);
        }
    }
    writePng (image, "Meter.png");
}

// ---------------------------------------------------------------- knob
void makeKnob()
{
    // The knob is written as literal SVG because it has no lettering to convert into paths.
    String s;
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!-- gain knob: white ring, dark cap and a pointer at 12 o'clock; rotated about (32, 32) -->\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
      << "<metadata>drawn by sv_artwork</metadata>\n"
      << "<circle cx=\"32\" cy=\"32\" r=\"32\" fill=\"#ffffff\"/>\n"
      << "<circle cx=\"32\" cy=\"32\" r=\"30\" fill=\"#333842\"/>\n"
      << "<rect x=\"29\" y=\"0.751\" width=\"6\" height=\"16\" fill=\"#ffffff\"/>\n"
      << "</svg>\n";
    writeText (s, "Knob.svg");
}

// ---------------------------------------------------------------- small images
void makeSwitch (bool knobDown, const String& name)
{
    Image image (Image::ARGB, 22, 58, true);
    Graphics g (image);
    Rectangle<float> slot (1.0f, 1.0f, 20.0f, 56.0f);
    g.setColour (Colour (0xff0b0c10));
    g.fillRoundedRectangle (slot, 10.0f);
    g.setColour (Colour (0xff3a404b));
    g.drawRoundedRectangle (slot.reduced (0.5f), 9.5f, 1.0f);

    // The "up" image puts the knob's centre near the top of the slot, the "down" image near the
    // bottom.
    const float cy = knobDown ? 46.0f : 12.0f;
    g.setColour (Colours::black.withAlpha (0.5f));
    g.fillEllipse (3.5f, cy - 7.0f, 15.0f, 15.0f);
    g.setColour (Colours::white);
    g.fillEllipse (4.0f, cy - 7.0f, 14.0f, 14.0f);
    writePng (image, name);
}

void makeArrow (bool pointsLeft, Colour colour, const String& name)
{
    Image image (Image::ARGB, 7, 10, true);
    Graphics g (image);
    Path p;
    // Both triangles fill the 7 x 10 image with their tip at mid-height on the pointing side.
    if (pointsLeft)
        p.addTriangle (6.5f, 0.5f, 6.5f, 9.5f, 0.5f, 5.0f);
    else
        p.addTriangle (0.5f, 0.5f, 0.5f, 9.5f, 6.5f, 5.0f);
    g.setColour (colour);
    g.fillPath (p);
    writePng (image, name);
}

void makeButton (Colour fill, Colour frame, const String& name)
{
    Image image (Image::ARGB, 48, 18, true);
    Graphics g (image);
    Rectangle<float> box (0.5f, 0.5f, 47.0f, 17.0f);
    g.setColour (fill);
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (frame);
    g.drawRoundedRectangle (box, 3.0f, 1.0f);
    writePng (image, name);
}

// ---------------------------------------------------------------- backgrounds
struct Captions
{
    String startHere, creative, cleanUp, endHere;
    String voiceType, input, output, optimal1, optimal2;
    // Caption strings for the eight sliders, in the same order as sliderX in makeBackground.
    StringArray macros; // Power .. De-Ess
};

Path maleSymbol (Point<float> c, float r)
{
    Path p;
    p.addEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    // The arrow leaves the circle at 45 degrees up and to the right, where d = r * cos 45 puts it
    // on the rim.
    const float d = r * 0.7071f, len = r * 1.2f;
    Point<float> start (c.x + d, c.y - d), tip (start.x + len * 0.7071f, start.y - len * 0.7071f);
    p.startNewSubPath (start);
    p.lineTo (tip);
    p.startNewSubPath (tip.x - r * 0.9f, tip.y);
    p.lineTo (tip);
    p.lineTo (tip.x, tip.y + r * 0.9f);
    return p;
}

Path femaleSymbol (Point<float> c, float r)
{
    Path p;
    p.addEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    // The stem runs down from the circle's bottom, and the cross bar sits about two thirds of the
    // way down it.
    p.startNewSubPath (c.x, c.y + r);
    p.lineTo (c.x, c.y + r * 2.3f);
    p.startNewSubPath (c.x - r * 0.6f, c.y + r * 1.65f);
    p.lineTo (c.x + r * 0.6f, c.y + r * 1.65f);
    return p;
}

void knobScale (Svg& svg, const Font& small, Point<float> centre)
{
    // Angles run clockwise from 12 o'clock in screen coordinates: 230 to 490 degrees is a
    // 260-degree sweep passing over the top at 360.
    const float start = 230.0f, end = 490.0f;
    for (int i = 0; i <= 8; ++i)
    {
        const float a = degreesToRadians (start + (end - start) * (float) i / 8.0f);
        const Point<float> dir (std::sin (a), -std::cos (a));
        // Ticks 0, 4 and 8 (the two ends and the top) are longer and thicker, and the top tick at
        // i = 4 is brighter.
        const float inner = (i % 4 == 0) ? 17.5f : 18.0f, outer = (i % 4 == 0) ? 21.0f : 19.5f;
        svg.line (centre + dir * inner, centre + dir * outer, i == 4 ? captionText : dimText, i % 4 == 0 ? 1.2f : 0.8f);
    }
    auto label = [&] (float degrees, const String& text)
    {
        const float a = degreesToRadians (degrees);
        const Point<float> at = centre + Point<float> (std::sin (a), -std::cos (a)) * 25.0f;
        svg.text (text, small, at.x, at.y + 2.5f, 0, dimText);
    };
    // The labels sit two degrees beyond each end of the scale, 25 units from the centre.
    label (228.0f, "-20");
    label (492.0f, "+20");
}

void makeBackground (const Captions& c, const String& name)
{
    const Font title = loadFont ("DejaVuSans-Bold.ttf", 21.0f).withExtraKerningFactor (0.16f);
    const Font signature = loadFont ("DejaVuSerif-Italic.ttf", 13.0f);
    const Font section = loadFont ("DejaVuSansCondensed-Bold.ttf", 10.5f).withExtraKerningFactor (0.14f);
    const Font caption = loadFont ("DejaVuSansCondensed-Bold.ttf", 9.0f).withExtraKerningFactor (0.06f);
    const Font small = loadFont ("DejaVuSansCondensed.ttf", 7.0f).withExtraKerningFactor (0.04f);

    // Width and height are also the viewBox, so one SVG unit is one editor pixel.
    Svg svg { 900, 540, {}, {} };

    // User-space units stretch the gradient across the full 900-wide panel, whatever the width of
    // the shape it fills.
    svg.defs << "<linearGradient id=\"accent\" x1=\"0\" y1=\"0\" x2=\"900\" y2=\"0\" gradientUnits=\"userSpaceOnUse\">"
             << "<stop offset=\"0\" stop-color=\"" << colourText (green) << "\"/>"
             << "<stop offset=\"0.45\" stop-color=\"" << colourText (purple) << "\"/>"
             << "<stop offset=\"1\" stop-color=\"" << colourText (yellow) << "\"/></linearGradient>\n";

    // panel and header band
    svg.rect ({ 0, 0, 900, 540 }, 0, panel);
    svg.rect ({ 0, 0, 900, 64 }, 0, headerBand);
    // The two-unit accent rule overlaps the header band's last row, starting at row 63.
    svg.rectWithFill ({ 0, 63, 900, 2 }, 0, "url(#accent)");
    svg.text ("SILK VARNISH", title, 24.0f, 41.0f, -1, Colours::white);
    svg.text ("Orsel Vantrip", signature, 878.0f, 39.0f, 1, dimText);
    svg.line ({ 806.0f, 44.0f }, { 878.0f, 44.0f }, dimText.withAlpha (0.6f), 0.6f);

    // four sections, each with its title and a coloured rule
    struct Section { float x0, x1; String title; Colour colour; };
    const Section sections[] = { { 12, 234, c.startHere, green },
                                 { 250, 552, c.creative, purple },
                                 { 568, 728, c.cleanUp, yellow },
                                 { 744, 888, c.endHere, captionText } };
    for (auto& s : sections)
    {
        // Each section panel runs from y 104 to 528, 12 units above the 540-unit panel's bottom
        // edge.
        svg.rect ({ s.x0, 104, s.x1 - s.x0, 424 }, 9.0f, sectionFill, sectionEdge, 1.0f);
        svg.text (s.title, section, (s.x0 + s.x1) * 0.5f, 127.0f, 0, s.colour);
        svg.line ({ (s.x0 + s.x1) * 0.5f - 14.0f, 134.0f }, { (s.x0 + s.x1) * 0.5f + 14.0f, 134.0f }, s.colour, 1.4f);
    }

    // voice type: caption, switch well and the two voice icons
    svg.text (c.voiceType, caption, 42.0f, 148.0f, 0, captionText);
    svg.path (maleSymbol ({ 60.0f, 166.0f }, 4.2f), Colours::transparentBlack, captionText, 1.3f);
    svg.path (femaleSymbol ({ 60.0f, 191.0f }, 4.2f), Colours::transparentBlack, captionText, 1.3f);

    // captions above the meters and sliders
    const float captionBaseline = 188.0f;
    svg.text (c.input, caption, 126.5f, captionBaseline, 0, captionText);
    svg.text (c.output, caption, 795.5f, captionBaseline, 0, captionText);

    // Left edges of the 13-wide sliders; adding 6.5 centres a caption over each one.
    const float sliderX[] = { 186, 280, 339, 391, 445, 506, 617, 679 };
    for (int i = 0; i < 8; ++i)
    {
        const float cx = sliderX[i] + 6.5f;
        svg.text (c.macros[i], caption, cx, captionBaseline, 0, captionText);
        // faint scale marks right of each slider, from its minimum up to its maximum
        for (int t = 0; t <= 10; ++t)
        {
            // Eleven marks from row 463.5 up to 203.5, one every 26 rows; every fifth is longer.
            const float y = 463.5f - (463.5f - 203.5f) * (float) t / 10.0f;
            const float len = (t % 5 == 0) ? 4.0f : 2.5f;
            svg.line ({ sliderX[i] + 16.0f, y }, { sliderX[i] + 16.0f + len, y }, dimText.withAlpha (0.55f), 0.8f);
        }
    }

    // meter wells and optimal-input markers (the band from -18 dB to 0 dB)
    const float bandTop = 198.0f + meterRow (0.0f), bandBottom = 198.0f + meterRow (-18.0f);
    const float bandMiddle = (bandTop + bandBottom) * 0.5f;
    for (float meterX : { 118.0f, 787.0f })
    {
        svg.rect ({ meterX - 3.0f, 195.0f, 23.0f, 261.0f }, 3.0f, track, trackEdge, 1.0f);
        // The marker goes on the outer side of each meter: left of the input meter and right of
        // the output meter.
        const bool left = meterX < 450.0f;
        const float markX = left ? meterX - 9.0f : meterX + 26.0f;
        svg.line ({ markX, bandTop }, { markX, bandBottom }, green, 1.2f);
        Path arrow;
        if (left)
            arrow.addTriangle (markX + 1.5f, bandMiddle - 3.0f, markX + 1.5f, bandMiddle + 3.0f, markX + 5.0f, bandMiddle);
        else
            arrow.addTriangle (markX - 1.5f, bandMiddle - 3.0f, markX - 1.5f, bandMiddle + 3.0f, markX - 5.0f, bandMiddle);
        svg.path (arrow, green);
        const float textX = left ? markX - 4.0f : markX + 4.0f;
        // Text on the left marker is right-aligned toward the arrow; on the right marker it is
        // left-aligned.
        svg.text (c.optimal1, small, textX, bandMiddle - 1.0f, left ? 1 : -1, captionText);
        svg.text (c.optimal2, small, textX, bandMiddle + 7.0f, left ? 1 : -1, captionText);
    }

    // scales of the two gain knobs
    knobScale (svg, small, { 125.5f, 493.5f });
    knobScale (svg, small, { 797.5f, 493.5f });

    writeText (svg.toString(), name);
}

// ---------------------------------------------------------------- factory presets
struct FactoryPreset
{
    const char* file;
    const char* name;
    // Macro values in slider order, matching macroNames in makeFactoryPresets.
    float values[8];
    int gender;
    float inputGain, outputGain;
    int bypass;
};

const FactoryPreset factoryPresets[] = {
    { "1 INIT", "INIT", { 0, 0, 0, 0, 0, 0, 0, 0 }, 0, 0, 0, 0 },
    { "2 80's", "80's", { 0.74f, 0.52f, 0.22f, 0.53f, 0.31f, 0.29f, 0.71f, 0.3f }, 0, -6, 0, 1 },
    { "3 EDM Female", "EDM Female", { 0.79f, 0.31f, 0.51f, 0.27f, 0.69f, 0.43f, 0.35f, 0.3f }, 1, -7, 0, 1 },
    { "4 EDM Male", "EDM Male", { 0.66f, 0.37f, 0.53f, 0.48f, 0.62f, 0.48f, 0.25f, 0.59f }, 0, -4, 0, 1 },
    { "5 Female Super Spacial", "Female Super Spacial", { 0.62f, 0.47f, 0.42f, 0.5f, 0.7f, 0.56f, 0.45f, 0.3f }, 1, -2, 0, 0 },
    { "6 Female Sweet Voice", "Female Sweet Voice", { 0.67f, 0.52f, 0.42f, 0.3f, 0.53f, 0.4f, 0.45f, 0.3f }, 1, -2, 0, 0 },
    { "7 Full Power", "Full Power", { 1, 0, 0, 0, 0, 0, 0, 0 }, 0, 0, 0, 0 },
    { "8 Indie rock", "Indie rock", { 0.18f, 0.3f, 0.68f, 0.49f, 0.67f, 0.51f, 0.27f, 0.3f }, 0, 0, 0, 0 },
    { "9 Just Delay", "Just Delay", { 0, 0, 0, 0, 0, 0.41f, 0, 0 }, 0, 0, 0, 0 },
    { "10 Just Reverb", "Just Reverb", { 0, 0, 0, 0, 0.52f, 0, 0, 0 }, 0, 0, 0, 0 },
    { "11 Male Super Spacial", "Male Super Spacial", { 0.68f, 0.46f, 0.55f, 0.42f, 0.7f, 0.56f, 0.5f, 0.3f }, 0, -2, 0, 0 },
    { "12 MPB Female", "MPB Female", { 0.69f, 0.52f, 0.42f, 0.3f, 0.43f, 0.19f, 0.45f, 0.3f }, 1, -2, 0, 0 },
    { "13 MPB Male", "MPB Male", { 0.36f, 0.35f, 0.47f, 0.3f, 0.41f, 0.07f, 0.36f, 0.3f }, 0, 0, 0, 0 },
    { "14 Pop Rock Female", "Pop Rock Female", { 0.44f, 0.25f, 0.56f, 0.13f, 0.21f, 0.22f, 0.32f, 0.27f }, 1, -5, 0, 0 },
    { "15 Pop Rock Male", "Pop Rock Male", { 0.57f, 0.25f, 0.42f, 0.13f, 0.21f, 0.22f, 0.51f, 0.27f }, 0, -5, 0, 0 },
    { "16 Rap 2", "Rap 2", { 0.89f, 0.74f, 0.01f, 0, 0.03f, 0, 0.66f, 0 }, 0, 0, -5, 1 },
    { "17 Rap", "Rap", { 0.36f, 0.31f, 0, 0.12f, 0.1f, 0.01f, 0.25f, 0.3f }, 0, -6, 0, 1 },
    { "18 Sertanejo Female", "Sertanejo Female", { 0.79f, 0.31f, 0.47f, 0.1f, 0.3f, 0.2f, 0.62f, 0.3f }, 1, -7, 0, 192 },
    { "19 Sertanejo Male", "Sertanejo Male", { 0.86f, 0.42f, 0.36f, 0.07f, 0.26f, 0.11f, 0.68f, 0.3f }, 0, -4, 0, 192 },
};

void makeFactoryPresets()
{
    const char* macroNames[] = { "Power", "Focus", "Fat", "Doubler", "Reverb", "Delay", "Clarity", "De-Ess" };

    for (auto& preset : factoryPresets)
    {
        // the framework's number form for a float parameter widened to double
        XmlElement element ("SilkVarnish");
        element.setAttribute ("name", preset.name);
        for (int i = 0; i < 8; ++i)
            element.setAttribute (macroNames[i], (double) preset.values[i]);
        element.setAttribute ("Gender", preset.gender);
        element.setAttribute ("Input_Gain", (double) preset.inputGain);
        element.setAttribute ("Output_Gain", (double) preset.outputGain);
        element.setAttribute ("bypass", preset.bypass);

        // The element becomes one trimmed line, nested in a PresetHandler root with its own
        // header.
        auto line = element.toString (XmlElement::TextFormat().withoutHeader().singleLine()).trim();
        String text;
        text << "<?xml version=\"1.0\"?>\n<PresetHandler>\n\t" << line << "\n</PresetHandler>\n";
        // The preset file is named after its display number and name, plus ".preset".
        writeText (text, String (preset.file) + ".preset");
    }
}
} // namespace

int main (int argc, char** argv)
{
    // A wrong argument count exits with status 2, unlike the status 1 of a failed write.
    if (argc != 2)
    {
        std::cerr << "usage: sv_artwork <output folder>\n";
        return 2;
    }
    // The framework must be initialised before any font, image or graphics context is made.
    ScopedJuceInitialiser_GUI framework;
    // A relative argument is resolved against the working directory; an absolute path is used as
    // given.
    outputFolder = File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // This check passes when the folder already exists; it fails only when the folder cannot be
    // created.
    if (! outputFolder.createDirectory())
    {
        std::cerr << "cannot create " << outputFolder.getFullPathName() << "\n";
        return 1;
    }

    makeSliderStrip (green, "SliderGreen.png");
    makeSliderStrip (purple, "SliderPurple.png");
    makeSliderStrip (yellow, "SliderYellow.png");
    makeSliderStrip (grey, "SliderOFF.png");
    makeMeterStrip();
    makeKnob();

    makeSwitch (false, "Switch1.png");
    makeSwitch (true, "Switch2.png");
    makeArrow (true, Colour (0xff8d939e), "ArrowLeft.png");
    makeArrow (true, Colours::white, "ArrowLeftSelected.png");
    makeArrow (false, Colour (0xff8d939e), "ArrowRight.png");
    makeArrow (false, Colours::white, "ArrowRightSelected.png");
    makeButton (Colour (0xff2b3340), Colour (0xff5d6b80), "Button.png");
    makeButton (Colour (0xff12161d), Colour (0xff3a4452), "ButtonSelected.png");

    // The field order follows Captions: four section titles, voice type, input, output, the two
    // marker lines, then the eight slider captions.
    Captions english { "START HERE", "CREATIVE", "CLEAN UP", "END HERE",
                       "VOICE TYPE", "INPUT", "OUTPUT", "OPTIMAL", "LEVEL",
                       { "POWER", "FOCUS", "FAT", "DOUBLER", "REVERB", "DELAY", "CLARITY", "DE-ESS" } };
    Captions portuguese { "COMECE AQUI", "CRIATIVO", "LIMPEZA", "TERMINE AQUI",
                          "TIPO DE VOZ", "ENTRADA", String::fromUTF8 ("SAÍDA"), String::fromUTF8 ("NÍVEL"), "IDEAL",
                          { String::fromUTF8 ("POTÊNCIA"), "FOCO", "PESO", "DOBRAS", "REVERB", "DELAY",
                            String::fromUTF8 ("DEFINIÇÃO"), "DE-ESS" } };
    makeBackground (english, "BG_EN.svg");
    makeBackground (portuguese, "BG_PT.svg");

    makeFactoryPresets();
    return 0;
}
