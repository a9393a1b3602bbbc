// A scripted selection owner: takes CLIPBOARD and offers text (UTF8_STRING, STRING), optionally
// HTML, and formats it lists but never answers, like an owner that hangs. With --endless it answers
// text incrementally (INCR) and sends pieces of that many bytes for as long as the requestor takes
// them and, whenever it is idle, more on top without being asked; never the empty piece that
// would end the transfer.
//
//   tessvale-selection-owner --text TEXT [--html HTML] [--silent TARGET]... [--endless BYTES]
//
// Its TARGETS also list the protocol's own TARGETS, MULTIPLE, TIMESTAMP and SAVE_TARGETS, as
// toolkits do. Prints "READY <window id>" once it owns the selection; exits when it loses it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace {

bool requestorGone = false;

struct Options
{
    std::string text;
    std::string html;
    std::vector<std::string> silent;
    long endless = 0;
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--text")
            options.text = argv[i + 1];
        else if (option == "--html")
            options.html = argv[i + 1];
        else if (option == "--silent")
            options.silent.push_back(argv[i + 1]);
        else if (option == "--endless")
            options.endless = std::strtol(argv[i + 1], nullptr, 10);
    }
    return options;
}

const unsigned char* bytes(const void* data)
{
    return reinterpret_cast<const unsigned char*>(data);
}

// The owner's window, what it offers, and the requestor it is sending endless pieces to.
struct Owner
{
    Owner(Display* connection, Options given)
        : display(connection)
        , options(std::move(given))
        , piece(static_cast<size_t>(options.endless > 0 ? options.endless : 0), 'x')
        , window(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0))
        , incremental(XInternAtom(display, "INCR", False))
        , clipboard(XInternAtom(display, "CLIPBOARD", False))
        , targets(XInternAtom(display, "TARGETS", False))
        , timestamp(XInternAtom(display, "TIMESTAMP", False))
        , utf8(XInternAtom(display, "UTF8_STRING", False))
        , html(XInternAtom(display, "text/html", False))
        , offered { targets, XInternAtom(display, "MULTIPLE", False), timestamp,
            XInternAtom(display, "SAVE_TARGETS", False), utf8, XA_STRING }
    {
        if (!options.html.empty())
            offered.push_back(html);
        for (const std::string& name : options.silent) {
            unanswered.push_back(XInternAtom(display, name.c_str(), False));
            offered.push_back(unanswered.back());
        }
    }

    // While a requestor takes endless pieces and nothing else happens: one more on top, unasked.
    bool sentUnaskedPiece()
    {
        if (receiving == None || XPending(display) != 0)
            return false;
        pollfd descriptor { ConnectionNumber(display), POLLIN, 0 };
        if (poll(&descriptor, 1, 0) != 0)
            return false;
        XChangeProperty(display, receiving, receivingProperty, utf8, 8, PropModeAppend, bytes(piece.data()),
            static_cast<int>(piece.size()));
        XSync(display, False);
        if (requestorGone)
            receiving = None;
        return true;
    }

    // The requestor took the last piece: the next one.
    void sendNextPiece(const XPropertyEvent& event)
    {
        XChangeProperty(display, event.window, event.atom, utf8, 8, PropModeReplace, bytes(piece.data()),
            static_cast<int>(piece.size()));
        XFlush(display);
    }

    void answer(const XSelectionRequestEvent& request)
    {
        for (const Atom atom : unanswered) {
            if (atom == request.target)
                return;
        }
        XSelectionEvent reply {};
        reply.type = SelectionNotify;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property != None ? request.property : request.target;
        if (!store(request, reply.property))
            reply.property = None;
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }

    // Puts the answer to the request on the requestor's property; false for a target not offered.
    bool store(const XSelectionRequestEvent& request, Atom property)
    {
        const bool isText = request.target == utf8 || request.target == XA_STRING;
        if (request.target == targets) {
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace, bytes(offered.data()),
                static_cast<int>(offered.size()));
        } else if (request.target == timestamp) {
            const long time = CurrentTime;
            XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace, bytes(&time), 1);
        } else if (options.endless > 0 && isText) {
            XSelectInput(display, request.requestor, PropertyChangeMask);
            requestorGone = false;
            receiving = request.requestor;
            receivingProperty = property;
            const long size = options.endless;
            XChangeProperty(display, request.requestor, property, incremental, 32, PropModeReplace, bytes(&size), 1);
        } else if (isText || request.target == html) {
            const std::string& content = request.target == html ? options.html : options.text;
            XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                bytes(content.data()), static_cast<int>(content.size()));
        } else {
            return false;
        }
        return true;
    }

    Display* display;
    const Options options;
    const std::string piece;
    const Window window;
    const Atom incremental;
    const Atom clipboard;
    const Atom targets;
    const Atom timestamp;
    const Atom utf8;
    const Atom html;
    std::vector<Atom> offered;
    std::vector<Atom> unanswered;
    Window receiving = None;
    Atom receivingProperty = None;
};

} // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    // A requestor that gave up destroys the window the pieces went to.
    XSetErrorHandler([](Display*, XErrorEvent*) {
        requestorGone = true;
        return 0;
    });
    Owner owner(display, std::move(options));
    XSetSelectionOwner(display, owner.clipboard, owner.window, CurrentTime);
    if (XGetSelectionOwner(display, owner.clipboard) != owner.window)
        return 2;
    std::printf("READY %lu\n", owner.window);
    std::fflush(stdout);
    while (true) {
        if (owner.sentUnaskedPiece())
            continue;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear)
            return 0;
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete)
            owner.sendNextPiece(event.xproperty);
        else if (event.type == SelectionRequest)
            owner.answer(event.xselectionrequest);
    }
}
