#include "platform/linux/insertion/X11SelectionRequests.h"

#include <cstring>

#include <poll.h>

#include "base/Logging.h"
#include "platform/linux/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/record.h>

namespace tessvale {

namespace {

using Clock = std::chrono::steady_clock;

// How long the server may take to start recording before a paste goes without it.
constexpr std::chrono::milliseconds recordingStartLimit { 250 };
// Recorded requests nobody asked about are dropped after this long, and beyond this many.
constexpr std::chrono::seconds recordedLifetime { 10 };
constexpr size_t maxRecorded = 256;

quint32 field(const unsigned char* bytes, bool swapped)
{
    quint32 value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return swapped ? __builtin_bswap32(value) : value;
}

} // namespace

bool X11SelectionRequests::Client::sameApplicationAs(const Client& other) const
{
    // A remote client names no process: only its own connection is known to be the application.
    if (processId && other.processId)
        return *processId == *other.processId;
    // A client the server no longer lists (gone, or never found) has base 0 and is nobody's.
    return idBase != 0 && idBase == other.idBase;
}

std::unique_ptr<X11SelectionRequests> X11SelectionRequests::open()
{
    auto control = X11Connection::open();
    if (!control)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XResQueryExtension(control->display(), &eventBase, &errorBase)
        || !XResQueryVersion(control->display(), &major, &minor) || (major == 1 && minor < 2) || major < 1) {
        qCWarning(lcTextInsertion) << "the X server has no X-Resource 1.2; a paste is told by the requestor's client";
        return nullptr;
    }
    std::unique_ptr<X11Connection> data;
    if (XRecordQueryVersion(control->display(), &major, &minor))
        data = X11Connection::open();
    else
        qCWarning(lcTextInsertion) << "the X server has no RECORD extension; a paste is told by its requestor window";
    return std::unique_ptr<X11SelectionRequests>(new X11SelectionRequests(std::move(control), std::move(data)));
}

X11SelectionRequests::X11SelectionRequests(std::unique_ptr<X11Connection> control, std::unique_ptr<X11Connection> data)
    : m_control(std::move(control))
    , m_data(std::move(data))
{
}

X11SelectionRequests::~X11SelectionRequests()
{
    if (!m_context)
        return;
    Display* display = m_control->display();
    if (m_recording) {
        XRecordDisableContext(display, m_context);
        XSync(display, False);
        // The recording connection ends with an end-of-data reply; until then its callback may run,
        // also while the connection closes, so it is closed here while this object is whole.
        const auto deadline = Clock::now() + recordingStartLimit;
        while (!m_ended && Clock::now() < deadline) {
            pollfd descriptor { m_data->fileDescriptor(), POLLIN, 0 };
            poll(&descriptor, 1, 10);
            XRecordProcessReplies(m_data->display());
        }
        m_recording = false;
        m_data.reset();
    }
    XRecordFreeContext(display, m_context);
    XSync(display, False);
}

X11SelectionRequests::Client X11SelectionRequests::ownerOf(unsigned long resource)
{
    Display* display = m_control->display();
    Client client;
    // Every client's ids share one mask: the rest of an id is its client's base.
    XID mask = 0;
    {
        XResClient* clients = nullptr;
        int count = 0;
        X11ErrorTrap trap(display);
        // (Non-zero on success, unlike the query of client ids.)
        if (XResQueryClients(display, &count, &clients)) {
            for (int i = 0; i < count; ++i) {
                if ((resource & ~clients[i].resource_mask) == clients[i].resource_base) {
                    client.idBase = clients[i].resource_base;
                    mask = clients[i].resource_mask;
                }
            }
            XFree(clients);
        }
    }
    // Asked each time: the server hands a closed client's base to the next one.
    if (mask == 0)
        return client;
    XResClientIdSpec spec { client.idBase, XRES_CLIENT_ID_PID_MASK };
    long count = 0;
    XResClientIdValue* values = nullptr;
    X11ErrorTrap trap(display);
    if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
        for (long i = 0; i < count; ++i) {
            const pid_t pid = XResGetClientPid(&values[i]);
            if (pid > 0)
                client.processId = pid;
        }
        XResClientIdsDestroy(count, values);
    }
    return client;
}

bool X11SelectionRequests::startRecording()
{
    if (m_recording)
        return true;
    if (!m_data)
        return false;
    Display* control = m_control->display();
    if (!m_context) {
        XRecordRange* range = XRecordAllocRange();
        if (!range)
            return false;
        range->core_requests.first = X_ConvertSelection;
        range->core_requests.last = X_ConvertSelection;
        XRecordClientSpec clients = XRecordAllClients;
        m_context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(control, False);
        if (!m_context)
            return false;
    }
    m_started = false;
    const XRecordInterceptProc callback = [](XPointer closure, XRecordInterceptData* data) {
        auto* self = reinterpret_cast<X11SelectionRequests*>(closure);
        if (data->category == XRecordStartOfData)
            self->m_started = true;
        else if (data->category == XRecordEndOfData)
            self->m_ended = true;
        else if (data->category == XRecordFromClient && self->m_recording)
            self->take(data->id_base, data->data, data->data_len * 4, data->client_swapped);
        XRecordFreeData(data);
    };
    if (!XRecordEnableContextAsync(m_data->display(), m_context, callback, reinterpret_cast<XPointer>(this)))
        return false;
    m_recording = true;
    XFlush(m_data->display());
    // Requests count only once the server records them: the paste key goes out after this.
    const auto deadline = Clock::now() + recordingStartLimit;
    while (!m_started && Clock::now() < deadline) {
        pollfd descriptor { m_data->fileDescriptor(), POLLIN, 0 };
        poll(&descriptor, 1, 10);
        readRecorded();
    }
    if (!m_started)
        qCWarning(lcTextInsertion) << "the X server did not start recording selection requests in time";
    return m_started;
}

int X11SelectionRequests::recordingFileDescriptor() const
{
    return m_data ? m_data->fileDescriptor() : -1;
}

void X11SelectionRequests::readRecorded()
{
    if (m_recording)
        XRecordProcessReplies(m_data->display());
}

void X11SelectionRequests::take(unsigned long idBase, const unsigned char* request, unsigned long length, bool swapped)
{
    if (length < sz_xConvertSelectionReq)
        return;
    Recorded recorded;
    recorded.idBase = idBase;
    recorded.seen = Clock::now();
    recorded.request.requestor = field(request + 4, swapped);
    recorded.request.selection = field(request + 8, swapped);
    recorded.request.target = field(request + 12, swapped);
    recorded.request.property = field(request + 16, swapped);
    recorded.request.time = field(request + 20, swapped);
    while (!m_recorded.empty()
        && (m_recorded.size() >= maxRecorded || recorded.seen - m_recorded.front().seen > recordedLifetime))
        m_recorded.pop_front();
    m_recorded.push_back(recorded);
}

std::optional<X11SelectionRequests::Client> X11SelectionRequests::takeRequester(const Request& request)
{
    readRecorded();
    for (auto it = m_recorded.begin(); it != m_recorded.end(); ++it) {
        // A request made at CurrentTime may reach the owner with the server's time in its place.
        Request recorded = it->request;
        if (recorded.time == CurrentTime)
            recorded.time = request.time;
        if (recorded == request) {
            const unsigned long idBase = it->idBase;
            m_recorded.erase(it);
            // The client's own base names it for X-Resource as any of its ids does.
            return ownerOf(idBase);
        }
    }
    return std::nullopt;
}

} // namespace tessvale
