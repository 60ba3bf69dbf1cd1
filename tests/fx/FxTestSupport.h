#pragma once
// Helpers of the mp3 output tests: a blocking loopback HTTP client and a look at decoded audio.
#include "platform/audio/AudioLib.h"

#include <QFile>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace zaudio::test {

// One HTTP GET on 127.0.0.1; reads the reply while `step` (called between reads) moves the
// audio on, until the body has `want` bytes or `maxSteps` reads found nothing more.
struct HttpGet {
    std::string head, body;
    bool ok = false;
};

inline int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{0, 100 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

inline HttpGet httpGet(int port, const std::string& path, size_t want, const std::function<void()>& step = {},
                       int maxSteps = 300)
{
    HttpGet r;
    const int fd = connectLoopback(port);
    if (fd < 0)
        return r;
    const std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) {
        ::close(fd);
        return r;
    }
    std::string all;
    char buf[16384];
    for (int idle = 0; idle < maxSteps;) {
        if (step)
            step();
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0)
            break;  // the server closed: the reply is complete
        if (n < 0) {
            ++idle;
            continue;
        }
        all.append(buf, size_t(n));
        const size_t end = all.find("\r\n\r\n");
        if (end != std::string::npos && all.size() - end - 4 >= want)
            break;
    }
    ::close(fd);
    const size_t end = all.find("\r\n\r\n");
    if (end == std::string::npos)
        return r;
    r.head = all.substr(0, end);
    r.body = all.substr(end + 4);
    r.ok = true;
    return r;
}

// Decodes a file with the library's FFmpeg decoder into float stereo 44100 Hz frames.
inline std::vector<float> decodeFile(const std::string& path)
{
    AudioLib lib;
    std::vector<float> out;
    const HCHANNEL h = lib.streamCreateFile(path);
    if (h == 0)
        return out;
    std::vector<float> buf(8192 * 2);
    for (int n; (n = lib.channelGetData(h, buf.data(), 8192)) > 0;)
        out.insert(out.end(), buf.begin(), buf.begin() + n * 2);
    lib.streamFree(h);
    return out;
}

inline bool writeFile(const QString& path, const std::string& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// Frequency of the left channel from its upward zero crossings, and its RMS, over [from, to).
inline double toneFrequency(const std::vector<float>& s, size_t from, size_t to)
{
    to = std::min(to, s.size() / 2);
    size_t first = 0, last = 0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[(i - 1) * 2] < 0 && s[i * 2] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings > 1 ? double(crossings - 1) * kRate / double(last - first) : 0;
}

inline double leftRms(const std::vector<float>& s, size_t from, size_t to)
{
    to = std::min(to, s.size() / 2);
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i * 2]) * s[i * 2];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

}  // namespace zaudio::test
