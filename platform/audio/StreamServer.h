#pragma once
// The encoder's own HTTP server: every client that asks gets the mp3 bytes, starting with a burst
// of the latest bytes. Places are kept for listeners: a connection that does not send its request
// soon is closed and never holds one. A client that falls more than the buffer behind is dropped, so a slow
// listener costs neither memory nor the other listeners.
#include "platform/audio/AudioLib.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zaudio {

class StreamServer {
public:
    StreamServer();
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    // Listens on "port" (every interface) or "address:port"; port 0 takes a free one.
    // Returns the port, 0 with err set on failure.
    int start(const std::string& portText, int bufferBytes, int burstBytes, Err& err);
    // Any thread; never blocks on a client.
    void push(const uint8_t* data, size_t len);
    // The listeners: connections that sent their request and get the stream.
    int clientCount() const;
    // How long a connection may take to send its request (2 s unless set).
    void setRequestTimeout(int ms);
    // Another encoder feeds the server from now on: the burst of the old one is not sent to new listeners.
    void newSource();
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace zaudio
