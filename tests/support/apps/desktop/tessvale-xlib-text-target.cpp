// A bare Xlib text target that reads its own key events, as some large applications do:
//   - it looks the keyboard mapping up again when it handles a mapping change (never earlier), so a
//     key code remapped before it got round to the change reads as the new symbol;
//   - a press at the same server time as the release of the same key before it is taken for
//     auto-repeat and dropped;
//   - it knows Return and Tab by the key codes the keyboard had for them at its start, as browsers
//     take a key code for a key of the keyboard: those keysyms on any other code type nothing;
//   - it answers _NET_WM_PING in the order of its events (unless --no-ping).
//
//   tessvale-xlib-text-target --report FILE [--title TITLE] [--stall-ms N] [--no-ping] [--paste-multiple]
//                             [--paste-from-second-client] [--drop-keys-ms N] [--ping-delay-ms N]
//                             [--give-focus-after N WINDOW]
//
// --stall-ms N: sleeps N ms before handling the first mapping change, like a busy application.
// --paste-multiple: Shift+Insert pastes the clipboard's UTF8_STRING, asked for inside a MULTIPLE request
// (the selection protocol's way to ask for several forms at once).
// --paste-from-second-client: Shift+Insert pastes the clipboard's UTF8_STRING, asked for from a second
// X connection of this process, whose window is not the focused one (as some office suites do).
// --drop-keys-ms N: reads and drops every key for N ms after it has the focus, as a page that is still
// loading does (it answers pings all the same); then prints "TAKING KEYS".
// --ping-delay-ms N: answers each ping N ms after it read it, as a busy application does.
// --give-focus-after N WINDOW: once N characters arrived, gives the keyboard focus to WINDOW.
// The text (UTF-8) goes to the report file after every character. Prints "READY <window id>" once
// the window has the keyboard focus.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

namespace {

struct Keymap
{
    int min = 0;
    int perCode = 0;
    std::vector<KeySym> symbols;

    void load(Display* display)
    {
        int max = 0;
        XDisplayKeycodes(display, &min, &max);
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &perCode);
        symbols.assign(map, map + (max - min + 1) * perCode);
        XFree(map);
    }

    KeySym lookup(unsigned int code, bool shifted) const
    {
        const size_t base = (code - static_cast<unsigned int>(min)) * static_cast<size_t>(perCode);
        if (base + 1 >= symbols.size())
            return NoSymbol;
        const KeySym second = perCode > 1 ? symbols[base + 1] : NoSymbol;
        return shifted && second != NoSymbol ? second : symbols[base];
    }
};

void appendUtf8(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xc0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xe0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    }
}

char32_t characterOf(KeySym keysym)
{
    if (keysym == XK_Return)
        return U'\n';
    if (keysym == XK_Tab)
        return U'\t';
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return static_cast<char32_t>(keysym);
    if ((keysym & 0xff000000) == 0x01000000)
        return static_cast<char32_t>(keysym & 0x00ffffff);
    return 0;
}

// Asks for the clipboard's text from a connection of its own and waits (up to 5 s) for it.
std::string pasteFromSecondClient(Display* second, Window requestor, Time time)
{
    const Atom property = XInternAtom(second, "TESSVALE_SECOND_PASTE", False);
    XConvertSelection(second, XInternAtom(second, "CLIPBOARD", False), XInternAtom(second, "UTF8_STRING", False),
        property, requestor, time);
    XFlush(second);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (XPending(second) == 0) {
            pollfd descriptor { ConnectionNumber(second), POLLIN, 0 };
            poll(&descriptor, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(second, &event);
        if (event.type != SelectionNotify || event.xselection.property == None)
            continue;
        std::string pasted;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(
                second, requestor, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data)
                == Success
            && data) {
            if (format == 8)
                pasted.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return pasted;
    }
    return {};
}

using Clock = std::chrono::steady_clock;

// Whether an event is waiting, having waited for one until due at the latest (forever without).
bool awaitEvent(Display* display, std::optional<Clock::time_point> due)
{
    if (XPending(display) > 0 || !due)
        return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now()).count();
    if (left > 0) {
        pollfd descriptor { ConnectionNumber(display), POLLIN, 0 };
        poll(&descriptor, 1, static_cast<int>(left) + 1);
    }
    return XPending(display) > 0;
}

void answerPing(Display* display, Window root, XEvent event)
{
    event.xclient.window = root;
    XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XFlush(display);
}

void writeReport(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    if (FILE* file = std::fopen(temporary.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        std::rename(temporary.c_str(), path.c_str());
    }
}

struct Options
{
    std::string report;
    std::string title = "Tessvale Xlib Target";
    int stallMs = 0;
    bool answerPings = true;
    bool pasteMultiple = false;
    bool pasteFromSecond = false;
    int dropKeysMs = 0;
    int pingDelayMs = 0;
    size_t focusGivenAfter = 0;
    Window focusGivenTo = None;
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--report" && i + 1 < argc)
            options.report = argv[++i];
        else if (argument == "--title" && i + 1 < argc)
            options.title = argv[++i];
        else if (argument == "--stall-ms" && i + 1 < argc)
            options.stallMs = std::atoi(argv[++i]);
        else if (argument == "--no-ping")
            options.answerPings = false;
        else if (argument == "--paste-multiple")
            options.pasteMultiple = true;
        else if (argument == "--paste-from-second-client")
            options.pasteFromSecond = true;
        else if (argument == "--drop-keys-ms" && i + 1 < argc)
            options.dropKeysMs = std::atoi(argv[++i]);
        else if (argument == "--ping-delay-ms" && i + 1 < argc)
            options.pingDelayMs = std::atoi(argv[++i]);
        else if (argument == "--give-focus-after" && i + 2 < argc) {
            options.focusGivenAfter = std::strtoul(argv[++i], nullptr, 10);
            options.focusGivenTo = std::strtoul(argv[++i], nullptr, 0);
        }
    }
    return options;
}

// The window and what it has been given.
class Target
{
public:
    Target(Display* display, Options options)
        : m_display(display)
        , m_options(std::move(options))
        , m_root(DefaultRootWindow(display))
    {
        createWindow();
        m_multiple = XInternAtom(display, "MULTIPLE", False);
        m_pasteRequest = XInternAtom(display, "TESSVALE_PASTE_REQUEST", False);
        m_pasteText = XInternAtom(display, "TESSVALE_PASTE_TEXT", False);
        m_wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
        m_ping = XInternAtom(display, "_NET_WM_PING", False);
        XMapRaised(display, m_window);
        m_second = m_options.pasteFromSecond ? XOpenDisplay(nullptr) : nullptr;
        if (m_second)
            m_secondWindow = XCreateSimpleWindow(m_second, DefaultRootWindow(m_second), 0, 0, 1, 1, 0, 0, 0);
        m_keymap.load(display);
        m_returnKey = XKeysymToKeycode(display, XK_Return);
        m_tabKey = XKeysymToKeycode(display, XK_Tab);
        m_takingKeys = m_options.dropKeysMs == 0;
        report();
    }

    [[noreturn]] void run()
    {
        while (true) {
            if (!m_ready && XPending(m_display) == 0) {
                // Until the window manager has made the window viewable, taking the focus fails: keep trying.
                XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
                XSync(m_display, False);
                if (XPending(m_display) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (!awaitEvent(m_display, doTimedWork()))
                continue;
            XEvent event;
            XNextEvent(m_display, &event);
            handle(event);
        }
    }

private:
    void createWindow()
    {
        m_window = XCreateSimpleWindow(m_display, m_root, 0, 0, 480, 120, 0, 0, 0xffffff);
        XStoreName(m_display, m_window, m_options.title.c_str());
        const long pid = getpid();
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
            PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        std::vector<Atom> protocols { XInternAtom(m_display, "WM_DELETE_WINDOW", False) };
        if (m_options.answerPings)
            protocols.push_back(XInternAtom(m_display, "_NET_WM_PING", False));
        XSetWMProtocols(m_display, m_window, protocols.data(), static_cast<int>(protocols.size()));
        XWMHints hints {};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(m_display, m_window, &hints);
        XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    }

    void report()
    {
        if (!m_options.report.empty())
            writeReport(m_options.report, m_text);
    }

    // Ends the key drop and answers the pings that are due; when the next is due.
    std::optional<Clock::time_point> doTimedWork()
    {
        const Clock::time_point dropEnd = m_readyAt + std::chrono::milliseconds(m_options.dropKeysMs);
        if (m_ready && !m_takingKeys && Clock::now() >= dropEnd) {
            m_takingKeys = true;
            std::printf("TAKING KEYS\n");
            std::fflush(stdout);
        }
        while (!m_delayedPings.empty() && m_delayedPings.front().first <= Clock::now()) {
            answerPing(m_display, m_root, m_delayedPings.front().second);
            m_delayedPings.pop_front();
        }
        std::optional<Clock::time_point> due;
        if (m_ready && !m_takingKeys)
            due = dropEnd;
        if (!m_delayedPings.empty() && (!due || m_delayedPings.front().first < *due))
            due = m_delayedPings.front().first;
        return due;
    }

    void handle(const XEvent& event)
    {
        switch (event.type) {
        case FocusIn:
            if (!m_ready) {
                m_ready = true;
                m_readyAt = Clock::now();
                std::printf("READY %lu\n", m_window);
                std::fflush(stdout);
            }
            break;
        case MappingNotify:
            if (event.xmapping.request != MappingKeyboard)
                break;
            if (m_options.stallMs > 0 && !m_stalled) {
                m_stalled = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(m_options.stallMs));
            }
            m_keymap.load(m_display);
            break;
        case KeyRelease:
            m_lastReleaseCode = event.xkey.keycode;
            m_lastReleaseTime = event.xkey.time;
            break;
        case KeyPress:
            keyPressed(event.xkey);
            break;
        case SelectionNotify:
            if (event.xselection.property != None)
                takePaste();
            break;
        case ClientMessage:
            if (event.xclient.message_type == m_wmProtocols && static_cast<Atom>(event.xclient.data.l[0]) == m_ping) {
                if (m_options.pingDelayMs > 0)
                    m_delayedPings.emplace_back(Clock::now() + std::chrono::milliseconds(m_options.pingDelayMs), event);
                else
                    answerPing(m_display, m_root, event);
            }
            break;
        default:
            break;
        }
    }

    void keyPressed(const XKeyEvent& key)
    {
        const bool repeat = key.keycode == m_lastReleaseCode && key.time == m_lastReleaseTime;
        m_lastReleaseCode = 0;
        if (repeat || !m_takingKeys)
            return;
        const KeySym keysym = m_keymap.lookup(key.keycode, key.state & ShiftMask);
        const bool paste = keysym == XK_Insert && (key.state & ShiftMask);
        if (paste && m_options.pasteMultiple) {
            const Atom pairs[2] = { XInternAtom(m_display, "UTF8_STRING", False), m_pasteText };
            XChangeProperty(m_display, m_window, m_pasteRequest, XInternAtom(m_display, "ATOM_PAIR", False), 32,
                PropModeReplace, reinterpret_cast<const unsigned char*>(pairs), 2);
            XConvertSelection(
                m_display, XInternAtom(m_display, "CLIPBOARD", False), m_multiple, m_pasteRequest, m_window, key.time);
            return;
        }
        if (paste && m_second) {
            m_text += pasteFromSecondClient(m_second, m_secondWindow, key.time);
            report();
            return;
        }
        if ((keysym == XK_Return && key.keycode != m_returnKey) || (keysym == XK_Tab && key.keycode != m_tabKey))
            return;
        const char32_t c = characterOf(keysym);
        if (c == 0)
            return;
        appendUtf8(m_text, c);
        report();
        if (++m_characters == m_options.focusGivenAfter && m_options.focusGivenTo != None) {
            XSetInputFocus(m_display, m_options.focusGivenTo, RevertToParent, CurrentTime);
            XFlush(m_display);
        }
    }

    void takePaste()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_window, m_pasteText, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                &count, &after, &data)
                != Success
            || !data)
            return;
        if (format == 8) {
            m_text.append(reinterpret_cast<const char*>(data), count);
            report();
        }
        XFree(data);
    }

    Display* m_display;
    Options m_options;
    Window m_root;
    Window m_window = None;
    Atom m_multiple = None;
    Atom m_pasteRequest = None;
    Atom m_pasteText = None;
    Atom m_wmProtocols = None;
    Atom m_ping = None;
    Display* m_second = nullptr;
    Window m_secondWindow = None;
    Keymap m_keymap;
    KeyCode m_returnKey = 0;
    KeyCode m_tabKey = 0;
    std::string m_text;
    bool m_ready = false;
    Clock::time_point m_readyAt;
    bool m_takingKeys = true;
    std::deque<std::pair<Clock::time_point, XEvent>> m_delayedPings;
    size_t m_characters = 0;
    bool m_stalled = false;
    unsigned int m_lastReleaseCode = 0;
    Time m_lastReleaseTime = 0;
};

} // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    // The core protocol only: mapping changes arrive as MappingNotify and we fetch the map ourselves.
    XkbIgnoreExtension(True);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Target target(display, std::move(options));
    target.run();
}
