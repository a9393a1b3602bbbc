#pragma once

#include "platform/linux/BackendOnly.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include <QtGlobal>

namespace tessvale {

class X11Connection;

// Who asks for a selection, by process. A SelectionRequest names a requestor window, which any client
// may name, and an application may ask from another of its connections than the one that made its
// focused window. The RECORD extension shows each ConvertSelection request with the client that made
// it, and X-Resource tells a client's process. Main thread only.
class X11SelectionRequests
{
public:
    // A client: its process when X-Resource tells it (a local connection), and its resource-id base.
    struct Client
    {
        unsigned long idBase = 0;
        std::optional<qint64> processId;

        bool sameApplicationAs(const Client& other) const;
    };

    // The fields a SelectionRequest event repeats from the ConvertSelection request.
    struct Request
    {
        unsigned long requestor = 0;
        unsigned long selection = 0;
        unsigned long target = 0;
        unsigned long property = 0;
        unsigned long time = 0;

        friend bool operator==(const Request&, const Request&) = default;
    };

    // nullptr without an X server or its X-Resource extension; recording needs RECORD too.
    static std::unique_ptr<X11SelectionRequests> open();
    ~X11SelectionRequests();
    X11SelectionRequests(const X11SelectionRequests&) = delete;
    X11SelectionRequests& operator=(const X11SelectionRequests&) = delete;

    // The client that made the resource (a window).
    Client ownerOf(unsigned long resource);

    // Starts recording every client's ConvertSelection requests, and waits (up to a bound) until the
    // server records; false when it cannot. Recording goes on until destruction.
    bool startRecording();
    bool isRecording() const { return m_recording; }
    // The recording connection: readable when recorded requests are waiting.
    int recordingFileDescriptor() const;
    // Takes in what the server recorded so far.
    void readRecorded();
    // The client that made the request, taken from the recorded ones (each is matched once, oldest
    // first); nullopt when none recorded matches (yet).
    std::optional<Client> takeRequester(const Request& request);

private:
    struct Recorded
    {
        Request request;
        unsigned long idBase = 0;
        std::chrono::steady_clock::time_point seen;
    };

    X11SelectionRequests(std::unique_ptr<X11Connection> control, std::unique_ptr<X11Connection> data);
    void take(unsigned long idBase, const unsigned char* request, unsigned long length, bool swapped);

    std::unique_ptr<X11Connection> m_control;
    std::unique_ptr<X11Connection> m_data;
    unsigned long m_context = 0;
    bool m_recording = false;
    bool m_started = false;
    bool m_ended = false;
    std::deque<Recorded> m_recorded;
};

} // namespace tessvale
