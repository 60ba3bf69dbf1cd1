/*
 * Sends encoded audio and song titles to a streaming server through libshout. open() connects on
 * the caller's thread and then starts a worker; push() and setTitle() only leave data under the
 * mutex and wake it, so they do not wait for the network. The worker takes the data, sends it and
 * watches whether the server still accepts any. When the connection fails or stalls it sets the
 * lost flag and ends, which the owner learns by asking lost().
 */
#include "platform/audio/Cast.h"

#include <shout/shout.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace zaudio {

namespace {

constexpr ssize_t kMaxBacklog = 256 * 1024;          // bytes libshout may hold for a slow server
constexpr auto kStuckFor = std::chrono::seconds(30);  // a server that takes nothing this long is gone

struct Target {
    std::string host;
    int port = 8000;
    std::string mount;  // empty: a Shoutcast server
};

// The order of the cuts matters. The scheme goes first because it contains a colon and slashes,
// then the mount, which may hold a colon of its own, and the port last. For example host:8001/live
// gives port 8001 and mount /live; without a port the default 8000 stays.
bool parseServer(std::string text, Target& t)
{
    for (const char* scheme : {"http://", "icy://"})
        if (text.rfind(scheme, 0) == 0)
            text.erase(0, std::char_traits<char>::length(scheme));
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        t.mount = text.substr(slash);
        text.erase(slash);
    }
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        const std::string p = text.substr(colon + 1);
        // Five digits at most keep atoi within range. A value such as 99999 passes here and is
        // refused by the range test at the end.
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
            return false;
        t.port = std::atoi(p.c_str());
        text.erase(colon);
    }
    t.host = text;
    return !t.host.empty() && t.port > 0 && t.port <= 65535;
}

Err errOf(int shoutErr)
{
    switch (shoutErr) {
    case SHOUTERR_NOLOGIN:
        return ERR_CAST_DENIED;
    case SHOUTERR_NOCONNECT:
    case SHOUTERR_SOCKET:
        return ERR_FILEOPEN;
    case SHOUTERR_INSANE:
        return ERR_ILLPARAM;
    default:
        return ERR_UNKNOWN;
    }
}

}  // namespace

// The mutex guards stop, pending and title. The libshout handle has no lock: open() uses it before
// the thread starts, the worker while it runs, and the destructor after the join. The lost flag is
// atomic because it is read without the mutex.
struct Cast::Impl {
    shout_t* shout = nullptr;
    std::thread thread;
    std::mutex mx;
    std::condition_variable cv;
    bool stop = false;
    std::string pending;                 // encoded bytes not yet given to libshout
    std::optional<std::string> title;    // the newest title not yet sent
    std::atomic<bool> lost{false};

    ~Impl()
    {
        {
            std::lock_guard<std::mutex> lock(mx);
            stop = true;
        }
        cv.notify_all();
        // The worker must have ended before the handle is closed and freed, since it uses it
        // without a lock. Audio still pending is dropped. The thread is not joinable if open() was
        // not called or failed.
        if (thread.joinable())
            thread.join();
        if (shout) {
            shout_close(shout);
            shout_free(shout);
        }
    }

    void sendTitle(const std::string& t)
    {
        shout_metadata_t* md = shout_metadata_new();
        if (!md)
            return;
        if (shout_metadata_add(md, "song", t.c_str()) == SHOUTERR_SUCCESS) {
            // a refused title update leaves the stream as it is
            [[maybe_unused]] int rc = shout_set_metadata_utf8(shout, md);
        }
        shout_metadata_free(md);
    }

    void run()
    {
        auto lastProgress = std::chrono::steady_clock::now();
        for (;;) {
            std::string data;
            std::optional<std::string> newTitle;
            {
                std::unique_lock<std::mutex> lock(mx);
                // The wait ends after 50 ms even without new data, so that libshout's own queue
                // keeps moving and the stall check below still runs.
                cv.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop || !pending.empty() || title; });
                if (stop)
                    return;
                // Swapping under the lock and sending after it is released keeps push() from
                // waiting on a slow server.
                data.swap(pending);
                newTitle.swap(title);
            }
            const ssize_t backlog = shout_queuelen(shout);
            int rc = SHOUTERR_SUCCESS;
            // With the backlog at its limit, the audio just taken is discarded and this turn only
            // tries to drain the queue.
            if (!data.empty() && backlog < kMaxBacklog)
                rc = shout_send(shout, reinterpret_cast<const unsigned char*>(data.data()), data.size());
            else
                rc = shout_send(shout, nullptr, 0);  // only moves what libshout holds
            // On a non-blocking connection SHOUTERR_BUSY means that the data could not all be
            // written yet, so it is not a failure.
            if (rc != SHOUTERR_SUCCESS && rc != SHOUTERR_BUSY) {
                lost = true;
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            // Progress means that the queue is empty or shorter than before this send. With 40000
            // bytes queued, adding 1000 and writing 3000 leaves 38000, which restarts the 30
            // seconds.
            if (shout_queuelen(shout) < backlog || shout_queuelen(shout) == 0)
                lastProgress = now;
            else if (now - lastProgress > kStuckFor) {
                lost = true;
                return;
            }
            if (newTitle)
                sendTitle(*newTitle);
        }
    }
};

Cast::Cast() : d(std::make_unique<Impl>()) {}

Cast::~Cast() = default;

// Blocks the caller until the server answers or the time-out passes. An object serves a single
// attempt: once a handle exists, a further call gives ERR_ILLPARAM, even if the first one failed.
bool Cast::open(const CastParams& p, Err& err)
{
    static std::once_flag once;
    std::call_once(once, [] {
        shout_init();
        // libshout writes to sockets without MSG_NOSIGNAL: a server that went away must end the
        // cast with an error, not the program
        struct sigaction old {};
        // The signal is ignored only where the default action is in force; a handler installed by
        // the program is left alone.
        if (::sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
    Target t;
    if (d->shout || !parseServer(p.server, t)) {
        err = ERR_ILLPARAM;
        return false;
    }
    shout_t* s = shout_new();
    if (!s) {
        err = ERR_UNKNOWN;
        return false;
    }
    // Stored at once so that the destructor frees the handle on every early return below.
    d->shout = s;
    // "user:password" names the source user; the password alone means the usual one
    std::string user = "source", password = p.password;
    const size_t colon = p.password.find(':');
    // Split at the first colon, so a:b:c gives user a and password b:c. Without a mount there is
    // no user to set, and the password is passed whole.
    if (colon != std::string::npos && !t.mount.empty()) {
        user = p.password.substr(0, colon);
        password = p.password.substr(colon + 1);
    }
    int rc = SHOUTERR_SUCCESS;
    // Keeps the first error and ignores later results, so one check after all the settings is
    // enough.
    auto set = [&rc](int r) {
        if (rc == SHOUTERR_SUCCESS)
            rc = r;
    };
    set(shout_set_host(s, t.host.c_str()));
    set(shout_set_port(s, uint16_t(t.port)));
    set(shout_set_password(s, password.c_str()));
    set(shout_set_protocol(s, t.mount.empty() ? SHOUT_PROTOCOL_ICY : SHOUT_PROTOCOL_HTTP));
    if (!t.mount.empty()) {
        set(shout_set_user(s, user.c_str()));
        set(shout_set_mount(s, t.mount.c_str()));
    }
    // Any content type other than these two is announced as MP3.
    const bool ogg = p.contentType == "application/ogg" || p.contentType == "audio/ogg";
    set(shout_set_content_format(s, ogg ? SHOUT_FORMAT_OGG : SHOUT_FORMAT_MP3, SHOUT_USAGE_AUDIO, nullptr));
    set(shout_set_tls(s, SHOUT_TLS_DISABLED));
    set(shout_set_agent(s, "Zorvane"));
    // The pairs hold pointers to the caller's strings, which are not copied here; empty ones are
    // left unset.
    for (const auto& [key, value] : {std::pair{SHOUT_META_NAME, &p.name}, std::pair{SHOUT_META_URL, &p.url},
                                     std::pair{SHOUT_META_GENRE, &p.genre},
                                     std::pair{SHOUT_META_DESCRIPTION, &p.description}})
        if (!value->empty())
            set(shout_set_meta(s, key, value->c_str()));
    if (p.bitrate > 0)
        set(shout_set_audio_info(s, SHOUT_AI_BITRATE, std::to_string(p.bitrate).c_str()));
    set(shout_set_public(s, p.isPublic ? 1 : 0));
    set(shout_set_nonblocking(s, SHOUT_BLOCKING_NONE));
    if (rc != SHOUTERR_SUCCESS) {
        err = ERR_ILLPARAM;
        return false;
    }

    rc = shout_open(s);
    // A time-out below 1 counts as 1 ms. The steady clock keeps changes of the system time from
    // moving the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(p.timeoutMs, 1));
    // A non-blocking open usually returns busy at first; each call to shout_get_connected carries
    // the connection a step further.
    while (rc == SHOUTERR_BUSY) {
        if (std::chrono::steady_clock::now() > deadline) {
            shout_close(s);
            err = ERR_TIMEOUT;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rc = shout_get_connected(s);
    }
    if (rc != SHOUTERR_SUCCESS && rc != SHOUTERR_CONNECTED) {
        err = errOf(rc);
        return false;
    }
    // Started only once the connection stands. From here on the handle belongs to the worker until
    // it is joined.
    d->thread = std::thread([this] { d->run(); });
    err = OK;
    return true;
}

void Cast::push(const uint8_t* data, size_t len)
{
    {
        std::lock_guard<std::mutex> lock(d->mx);
        // The size is tested before the append, so pending can pass the limit by up to one block.
        if (d->pending.size() > size_t(kMaxBacklog))
            return;  // the sender is stuck; this audio is lost to the listeners
        d->pending.append(reinterpret_cast<const char*>(data), len);
    }
    d->cv.notify_one();
}

void Cast::setTitle(const std::string& titleUtf8)
{
    {
        std::lock_guard<std::mutex> lock(d->mx);
        // An unsent title is replaced, so of several set in quick succession only the newest goes
        // out.
        d->title = titleUtf8;
    }
    d->cv.notify_one();
}

// Once true it stays true. The worker has then ended, and whatever is pushed afterwards is no
// longer sent.
bool Cast::lost() const { return d->lost; }

}  // namespace zaudio
