// Waits for a top-level window with a given title on the X display, checks
// that it is shown and has painted something, optionally saves what it shows
// as a PPM picture, then asks it to close the way a window manager's close
// button does (WM_DELETE_WINDOW).
//
//   sv_window_probe TITLE TIMEOUT_SECONDS [PICTURE.ppm]
//   sv_window_probe --intern-atoms
//
// A bare X server without a window manager has no WM_DELETE_WINDOW atom (nor
// WM_STATE, which the framework reads whenever a window of its own moves) until
// a client makes it, and a toolkit that only looks it up finds nothing; the
// second form makes the atoms before the program under test starts (run the
// server with -noreset so they stay).
//
// Exit code 0 when the window was found, shown and asked to close.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace
{
    std::string textProperty (Display* d, Window w, Atom property)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty (d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data)
                == Success
            && data != nullptr)
        {
            if (format == 8)
                text.assign (reinterpret_cast<char*> (data), count);
            XFree (data);
        }
        return text;
    }

    // The title as a window manager reads it: _NET_WM_NAME, else WM_NAME
    // (whatever its encoding type).
    std::string windowTitle (Display* d, Window w)
    {
        auto title = textProperty (d, w, XInternAtom (d, "_NET_WM_NAME", False));
        return title.empty() ? textProperty (d, w, XA_WM_NAME) : title;
    }

    Window findWindow (Display* d, Window parent, const std::string& title)
    {
        Window root, up, *children = nullptr;
        unsigned int n = 0;
        if (! XQueryTree (d, parent, &root, &up, &children, &n))
            return 0;
        Window found = 0;
        for (unsigned int i = 0; i < n && found == 0; ++i)
        {
            if (windowTitle (d, children[i]) == title)
                found = children[i];
            else
                found = findWindow (d, children[i], title);
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    int ignoreErrors (Display*, XErrorEvent*) { return 0; }
}

int main (int argc, char** argv)
{
    if (argc == 2 && std::strcmp (argv[1], "--intern-atoms") == 0)
    {
        Display* d = XOpenDisplay (nullptr);
        if (d == nullptr)
            return 1;
        for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "_NET_WM_NAME", "WM_STATE" })
            XInternAtom (d, name, False);
        XSync (d, False);
        XCloseDisplay (d);
        return 0;
    }

    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s TITLE TIMEOUT_SECONDS [PICTURE.ppm]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (std::atoi (argv[2]));
    const char* picture = argc > 3 ? argv[3] : nullptr;

    Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
    {
        std::fprintf (stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler (ignoreErrors);   // windows may vanish while we walk the tree

    Window w = 0;
    XWindowAttributes attributes {};
    int colours = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (w == 0)
            w = findWindow (d, DefaultRootWindow (d), title);

        if (w != 0 && XGetWindowAttributes (d, w, &attributes) && attributes.map_state == IsViewable
            && attributes.width > 0 && attributes.height > 0)
        {
            // Painted yet? A window that shows anything has more than one colour.
            if (XImage* image = XGetImage (d, w, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                                           AllPlanes, ZPixmap))
            {
                std::set<unsigned long> seen;
                for (int y = 0; y < image->height; y += 3)
                    for (int x = 0; x < image->width; x += 3)
                        seen.insert (XGetPixel (image, x, y));
                colours = (int) seen.size();

                if (colours > 1 && picture != nullptr)
                {
                    if (FILE* f = std::fopen (picture, "wb"))
                    {
                        std::fprintf (f, "P6\n%d %d\n255\n", image->width, image->height);
                        for (int y = 0; y < image->height; ++y)
                            for (int x = 0; x < image->width; ++x)
                            {
                                const unsigned long p = XGetPixel (image, x, y);
                                const unsigned char rgb[3] = { (unsigned char) ((p & image->red_mask) >> 16),
                                                               (unsigned char) ((p & image->green_mask) >> 8),
                                                               (unsigned char) (p & image->blue_mask) };
                                std::fwrite (rgb, 1, 3, f);
                            }
                        std::fclose (f);
                    }
                }
                XDestroyImage (image);
                if (colours > 1)
                    break;
            }
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    if (w == 0)
    {
        std::fprintf (stderr, "no window titled \"%s\" appeared\n", title.c_str());
        return 1;
    }
    std::printf ("window \"%s\": %d x %d, %s, %d colours\n", title.c_str(), attributes.width, attributes.height,
                 attributes.map_state == IsViewable ? "shown" : "not shown", colours);
    if (attributes.map_state != IsViewable || colours <= 1)
        return 1;

    XEvent event;
    std::memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (d, w, False, NoEventMask, &event);
    XFlush (d);
    XCloseDisplay (d);
    return 0;
}
