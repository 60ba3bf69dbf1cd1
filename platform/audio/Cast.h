#pragma once
// The source side of a streaming server (Icecast with "host:port/mount", Shoutcast with
// "host:port"), through libshout. Sending and title updates run on a thread of their own: a slow
// or vanished server never holds up the caller or the encoder.
#include "platform/audio/AudioLib.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zaudio {

class Cast {
public:
    Cast();
    ~Cast();
    Cast(const Cast&) = delete;
    Cast& operator=(const Cast&) = delete;

    // Connects and logs in; blocks the caller up to the time-out. False with err on failure.
    bool open(const CastParams& params, Err& err);
    // Any thread; data beyond the backlog limit is dropped while the server does not keep up.
    void push(const uint8_t* data, size_t len);
    void setTitle(const std::string& titleUtf8);
    // The server went away (or stopped taking data) after a good start.
    bool lost() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace zaudio
