// Reads CLIPBOARD and PRIMARY on its own each time their owner changes, as clipboard managers and
// some browsers do: asks for the list of formats and for the text, and never pastes anything.
//
//   tessvale-clipboard-watcher [--as-window WINDOW]
//
// --as-window WINDOW: instead, asks for CLIPBOARD's text every 50 ms naming another client's window
// (the focused one, say) as the requestor, and reads the answer from that window.
//
// Prints "READY" once it watches, then "READ <selection> <bytes>" for each text it was given.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

// Reads and deletes the text a selection owner put on window.
void reportText(Display* display, Window window, Atom property, const char* selection)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(
            display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data)
            == Success
        && data) {
        std::printf("READ %s %lu\n", selection, count);
        std::fflush(stdout);
        XFree(data);
    }
}

[[noreturn]] void askAsWindow(Display* display, Window requestor)
{
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "TESSVALE_BORROWED", False);
    XSelectInput(display, requestor, PropertyChangeMask);
    XSync(display, False);
    std::printf("READY\n");
    std::fflush(stdout);
    while (true) {
        XConvertSelection(display, clipboard, utf8, property, requestor, CurrentTime);
        XFlush(display);
        pollfd descriptor { ConnectionNumber(display), POLLIN, 0 };
        poll(&descriptor, 1, 50);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == property
                && event.xproperty.state == PropertyNewValue)
                reportText(display, requestor, property, "CLIPBOARD");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    int eventBase = 0;
    int errorBase = 0;
    if (!display || !XFixesQueryExtension(display, &eventBase, &errorBase))
        return 1;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (argc == 3 && std::strcmp(argv[1], "--as-window") == 0)
        askAsWindow(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "TESSVALE_WATCHED", False);
    const Atom listed = XInternAtom(display, "TESSVALE_WATCHED_TARGETS", False);
    for (const Atom selection : { clipboard, XA_PRIMARY })
        XFixesSelectSelectionInput(display, window, selection, XFixesSetSelectionOwnerNotifyMask);
    XSync(display, False);
    std::printf("READY\n");
    std::fflush(stdout);
    while (true) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == eventBase + XFixesSelectionNotify) {
            const auto* change = reinterpret_cast<XFixesSelectionNotifyEvent*>(&event);
            if (change->owner == None)
                continue;
            XConvertSelection(display, change->selection, targets, listed, window, CurrentTime);
            XConvertSelection(display, change->selection, utf8, property, window, CurrentTime);
            XFlush(display);
        } else if (event.type == SelectionNotify && event.xselection.target == utf8
            && event.xselection.property != None) {
            reportText(display, window, property, event.xselection.selection == clipboard ? "CLIPBOARD" : "PRIMARY");
        }
    }
}
