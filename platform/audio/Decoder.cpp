/*
 * Turns a local file or a web stream into interleaved stereo floats by driving FFmpeg's demuxer,
 * decoder and resampler behind one private state object. open() builds that state step by step and
 * works out the length; read() then pulls packets through decodeMore() and handleFrame(), which
 * fill the caller's buffer directly where they can and park the surplus in a pending buffer.
 * Positions and lengths are counted in frames at the source's own rate, while the output runs at
 * 44100 Hz or, in native mode, at that source rate. seek() has to reset demuxer, decoder,
 * resampler and pending data together, since each of them holds audio from the old position. A
 * separate path counts the length of plain mp3 files from their frame headers without decoding.
 */
#include "platform/audio/Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace zaudio {

namespace {

// Steady clock: a change of the system time cannot shorten or stretch a running deadline.
int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The FFmpeg log level is global to the process, so this also quiets other users of libavutil in
// it.
void quietFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Only s is lowered, so prefix must be given in lower case. The cast matters because tolower() is
// undefined for negative char values.
bool startsWithNoCase(const std::string& s, const char* prefix)
{
    const size_t n = std::char_traits<char>::length(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

// One MPEG audio layer III frame header.
struct Mp3Header {
    int bytes = 0;    // whole frame
    int samples = 0;  // per channel
    int rate = 0;
    bool mono = false;
};

// Needs 4 readable bytes at h. On false, out is not to be used.
bool parseMp3Header(const uint8_t* h, Mp3Header& out)
{
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
        return false;
    const int version = (h[1] >> 3) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const int layer = (h[1] >> 1) & 3;    // 1 layer III
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // free format (index 0) has no length in its header: left to the packet scan
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static const int kbps1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kbps2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    // The lower MPEG versions halve and quarter the MPEG 1 rates: index 0 gives 44100, 22050 or
    // 11025 Hz.
    out.rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int bitrate = (mpeg1 ? kbps1 : kbps2)[bitrateIndex] * 1000;
    out.samples = mpeg1 ? 1152 : 576;
    // The integer division drops the fraction, and the padding bit adds one byte back. MPEG 1 at
    // 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 = 417 bytes, or 418 with padding.
    out.bytes = (mpeg1 ? 144 : 72) * bitrate / out.rate + ((h[2] >> 1) & 1);
    out.mono = (h[3] >> 6) == 3;
    return true;
}

}  // namespace

// Walks from header to header by the computed frame sizes and adds up the samples; one header that
// does not fit the chain ends the walk with -1, and open() then falls back to scanLength().
int64_t Decoder::mp3HeaderLength(const std::string& path, int rate)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::vector<uint8_t> buf(1 << 16);
    int64_t base = 0, have = 0, size = -1;
    // bytes [pos, pos + need) of the file, or null past its end
    auto at = [&](int64_t pos, int64_t need) -> const uint8_t* {
        // Refills the 64 KiB window from pos when the range is not wholly inside it, so one read
        // serves many headers. A returned pointer holds only until the next call, which may
        // overwrite the buffer, and need must not exceed the buffer size.
        if (pos < base || pos + need > base + have) {
            const ssize_t got = ::pread(fd, buf.data(), buf.size(), pos);
            base = pos;
            have = std::max<ssize_t>(got, 0);
            if (have < int64_t(buf.size()) && size < 0)
                size = base + have;
        }
        return pos + need <= base + have ? buf.data() + (pos - base) : nullptr;
    };
    int64_t pos = 0;
    // ID3v2 tags ahead of the audio
    while (const uint8_t* t = at(pos, 10)) {
        if (std::memcmp(t, "ID3", 3) != 0)
            break;
        // The four size bytes carry 7 bits each, so a set top bit means this is no valid tag size.
        if ((t[6] | t[7] | t[8] | t[9]) & 0x80) {
            ::close(fd);
            return -1;
        }
        // Seven bits per byte: 0, 0, 2, 1 gives 2 * 128 + 1 = 257. The tag then takes 10 + 257
        // bytes, and 10 more if the flag for a footer is set.
        const int64_t len = (int64_t(t[6]) << 21) | (int64_t(t[7]) << 14) | (int64_t(t[8]) << 7) | t[9];
        pos += 10 + len + ((t[5] & 0x10) ? 10 : 0);
    }
    int64_t frames = 0;
    int64_t samples = 0;
    Mp3Header first;
    bool ok = true;
    while (ok) {
        const uint8_t* h = at(pos, 4);
        if (!h) {
            // a clean chain ends exactly at the end of the file
            ok = frames > 0 && size >= 0 && pos == size;
            break;
        }
        Mp3Header fh;
        // A change of rate or between mono and stereo breaks the chain, because the sum of samples
        // is only meaningful at one rate.
        if (!parseMp3Header(h, fh) || (frames > 0 && (fh.rate != first.rate || fh.mono != first.mono))) {
            ok = false;
            break;
        }
        if (frames == 0) {
            first = fh;
            // a Xing/Info/VBRI frame is a header of the whole file, not audio: left to the packet scan
            const uint8_t* f = at(pos, fh.bytes);
            // Checking the first frame against rate is enough: later frames are compared with the
            // first one.
            if (!f || fh.rate != rate)
                ok = false;
            for (int i = 0; ok && i + 4 <= fh.bytes; ++i)
                if (!std::memcmp(f + i, "Xing", 4) || !std::memcmp(f + i, "Info", 4) || !std::memcmp(f + i, "VBRI", 4))
                    ok = false;
        }
        pos += fh.bytes;
        samples += fh.samples;
        ++frames;
    }
    // audio bytes that happen to read like a trailing ID3v1 or APE tag are cut off by the
    // demuxer: such a file is left to the packet scan
    if (ok && size >= 128) {
        // An ID3v1 tag is the last 128 bytes and starts with "TAG"; an APE footer is the last 32
        // bytes, hence offset 96 in this block.
        const uint8_t* t = at(size - 128, 128);
        ok = t && std::memcmp(t, "TAG", 3) != 0 && std::memcmp(t + 96, "APETAGEX", 8) != 0;
    }
    ::close(fd);
    return ok ? samples : -1;
}

// Owns the FFmpeg objects and the state between calls. Its address is handed to FFmpeg as the
// interrupt argument, so it must stay on the heap at one place; moving the unique_ptr is fine.
struct Decoder::Impl {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int rate = 0;
    int inChannels = 0;
    int outChannels = 0;  // what swr gives us: 1 or 2
    bool native = false;  // output at the file's own rate instead of 44100 Hz
    int64_t length = -1;
    int64_t size = -1;
    // Timestamp of the stream's first sample, in tb units. It is subtracted from packet and frame
    // times and added to seek targets, so that frame 0 is the start of the audio.
    int64_t startPts = 0;
    AVRational tb{1, 1};

    // interrupt: a deadline while opening, and the owner's abort flag
    std::atomic<int64_t> deadlineNs{0};
    // Not owned: the flag has to outlive the decoder.
    const std::atomic<bool>* abort = nullptr;
    // Set by interrupt() so that open() can tell a time-out from other failures.
    bool timedOut = false;

    std::vector<float> pending;  // decoded stereo frames not yet handed out
    // Counts floats, not frames, so it moves by two per frame.
    size_t pendingPos = 0;
    float* direct = nullptr;     // while read() waits with nothing pending: its buffer, filled first
    int directRoom = 0;          // frames that still fit there
    std::vector<float> conv;     // swr output
    int64_t nextSample = 0;      // source sample index of the next decoded sample
    int64_t skipUntil = 0;       // after a seek: drop samples before this one
    bool inputDone = false;      // no more packets
    bool drained = false;        // decoder and resampler flushed
    bool started = false;        // a packet was read since opening

    int outRate() const { return native ? rate : kRate; }

    // The free functions accept null members, so an Impl that open() abandons halfway is torn down
    // the same way.
    ~Impl()
    {
        swr_free(&swr);
        avcodec_free_context(&codec);
        if (fmt)
            avformat_close_input(&fmt);
        av_packet_free(&pkt);
        av_frame_free(&frame);
    }

    // FFmpeg calls this during blocking input and gives up when it returns 1. The abort flag is
    // tested first, so a cancelled open is not reported as a time-out.
    static int interrupt(void* opaque)
    {
        auto* self = static_cast<Impl*>(opaque);
        if (self->abort && self->abort->load())
            return 1;
        const int64_t dl = self->deadlineNs.load();
        // Zero means no deadline, the state after open() has succeeded.
        if (dl != 0 && nowNs() > dl) {
            self->timedOut = true;
            return 1;
        }
        return 0;
    }

    // Builds the resampler anew from the codec's format and the current output rate; the codec
    // must be open and outChannels set. Freeing the old one also discards samples it still held
    // back, which seek() relies on.
    bool setupResampler()
    {
        swr_free(&swr);
        AVChannelLayout out{};
        av_channel_layout_default(&out, outChannels);
        AVChannelLayout in{};
        // Some streams give a channel count but no layout; the default layout for that count is
        // assumed, with at least one channel.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, std::max(1, codec->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&in, &codec->ch_layout);
        const int rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, outRate(), &in, codec->sample_fmt,
                                           codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        return rc >= 0 && swr_init(swr) >= 0;
    }

    // Appends converted samples to pending (mono is duplicated into both sides). Stereo is
    // converted straight into pending, mono through conv.
    void appendConverted(const uint8_t** data, int samples)
    {
        // An upper bound that includes samples the resampler still holds, so it can be above zero
        // even when samples is 0 for the final flush.
        const int outMax = swr_get_out_samples(swr, samples);
        if (outMax <= 0)
            return;
        // Everything was handed out: start at the front again, so the buffer does not grow without
        // end.
        if (pendingPos > 0 && pendingPos == pending.size()) {
            pending.clear();
            pendingPos = 0;
        }
        const size_t at = pending.size();
        if (outChannels == 2) {
            pending.resize(at + size_t(outMax) * 2);
            uint8_t* outp[1] = {reinterpret_cast<uint8_t*>(pending.data() + at)};
            const int got = swr_convert(swr, outp, outMax, data, samples);
            // The buffer was sized for the upper bound; it is cut back to what really came. A
            // negative result counts as 0 and leaves pending as it was.
            pending.resize(at + size_t(std::max(got, 0)) * 2);
            return;
        }
        conv.resize(size_t(outMax));
        uint8_t* outp[1] = {reinterpret_cast<uint8_t*>(conv.data())};
        const int got = swr_convert(swr, outp, outMax, data, samples);
        if (got <= 0)
            return;
        pending.resize(at + size_t(got) * 2);
        for (int i = 0; i < got; ++i)
            pending[at + size_t(i) * 2] = pending[at + size_t(i) * 2 + 1] = conv[size_t(i)];
    }

    // For mono, l and r are the same plane; out must not overlap either.
    static void interleave(float* __restrict out, const float* l, const float* r, int samples)
    {
        for (int i = 0; i < samples; ++i) {
            out[2 * i] = l[i];
            out[2 * i + 1] = r[i];
        }
    }

    // Interleaves straight into the reader's buffer as far as it goes (one copy less), the rest
    // into pending.
    void appendPlanar(uint8_t** data, int from, int samples, int ch)
    {
        const float* l = reinterpret_cast<const float*>(data[0]) + from;
        const float* r = ch == 2 ? reinterpret_cast<const float*>(data[1]) + from : l;
        // directRoom is above zero only while read() has nothing pending, so filling its buffer
        // first keeps the order. If 1000 frames fit and 1152 arrive, 1000 go there and 152 into
        // pending.
        const int now = std::min(samples, directRoom);
        if (now > 0) {
            interleave(direct, l, r, now);
            direct += size_t(now) * 2;
            directRoom -= now;
            if (now == samples)
                return;
            l += now;
            r += now;
            samples -= now;
        }
        if (pendingPos > 0 && pendingPos == pending.size()) {
            pending.clear();
            pendingPos = 0;
        }
        const size_t at = pending.size();
        pending.resize(at + size_t(samples) * 2);
        interleave(pending.data() + at, l, r, samples);
    }

    // Places the frame on the source's time line, drops what lies before a seek target and passes
    // the rest on by the cheapest route.
    void handleFrame()
    {
        int64_t first = nextSample;
        const int64_t pts = frame->best_effort_timestamp;
        // Timestamps win over counting. With a time base of 1/1000, a start of 500 and 44100 Hz, a
        // timestamp of 1500 is sample 44100. Without one, the frame is taken to follow the
        // previous frame.
        if (pts != AV_NOPTS_VALUE)
            first = av_rescale_q(pts - startPts, tb, AVRational{1, rate});
        const int n = frame->nb_samples;
        nextSample = first + n;
        int skip = 0;
        // A seek lands at or before the target. For target 100000 and a frame of 1152 samples
        // starting at 99072, the first 928 are dropped and 224 kept.
        if (skipUntil > first)
            skip = int(std::min<int64_t>(n, skipUntil - first));
        // Nothing is added here, yet decodeMore() still reports progress, so read() goes on to the
        // next frame.
        if (skip >= n)
            return;
        skipUntil = 0;
        const int bps = av_get_bytes_per_sample(AVSampleFormat(frame->format));
        const int ch = frame->ch_layout.nb_channels;
        // The shortcut passes the resampler by, so it is allowed only when no conversion is needed
        // and the resampler holds nothing back; otherwise older samples would come out after newer
        // ones.
        if (frame->format == AV_SAMPLE_FMT_FLTP && rate == outRate() && (ch == 1 || ch == 2) && ch == inChannels &&
            swr_get_delay(swr, outRate()) == 0) {
            appendPlanar(frame->extended_data, skip, n - skip, ch);  // nothing to convert: interleave
            return;
        }
        const uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
        if (av_sample_fmt_is_planar(AVSampleFormat(frame->format))) {
            for (int c = 0; c < ch && c < AV_NUM_DATA_POINTERS; ++c)
                planes[c] = frame->extended_data[c] + size_t(skip) * size_t(bps);
        } else {
            // Packed samples lie interleaved in one plane, so skipping a frame means skipping one
            // sample for each channel.
            planes[0] = frame->extended_data[0] + size_t(skip) * size_t(bps) * size_t(ch);
        }
        appendConverted(planes, n - skip);
    }

    // Decodes more into pending; false when nothing more will come.
    bool decodeMore()
    {
        if (drained)
            return false;
        while (true) {
            // Asks for a frame before feeding: one packet may yield several frames, and the
            // decoder has to be emptied before it is sure to take more.
            const int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                handleFrame();
                av_frame_unref(frame);
                return true;
            }
            if (r == AVERROR_EOF) {
                appendConverted(nullptr, 0);  // resampler tail
                drained = true;
                // The resampler's tail goes to pending, never to the direct buffer, so true here
                // lets read() collect it on its next turn.
                return pending.size() > pendingPos;
            }
            if (r != AVERROR(EAGAIN))
                return false;
            if (inputDone)
                return false;
            // From here on setNativeRate() has to seek, because packets have been consumed.
            started = true;
            const int rr = av_read_frame(fmt, pkt);
            // End of file, read error and abort all end the input alike. The null packet switches
            // the decoder to draining, so frames it still holds are delivered before the end is
            // reported.
            if (rr < 0) {
                inputDone = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (pkt->stream_index == stream)
                avcodec_send_packet(codec, pkt);  // a broken packet is skipped
            av_packet_unref(pkt);
        }
    }

    // Sums the packet durations once: the exact length where the container only estimates it.
    int64_t scanLength()
    {
        // The furthest end of any packet counts, not the last one read, as packets may be stored
        // out of time order. A packet without a timestamp is placed right after the furthest end
        // so far.
        int64_t end = 0;
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream) {
                const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts - startPts : end;
                end = std::max(end, pts + std::max<int64_t>(pkt->duration, 0));
            }
            av_packet_unref(pkt);
        }
        // Only the demuxer is rewound. That suffices in open(), where the decoder has seen no
        // packet; scannedLength() adds a full seek for later use.
        av_seek_frame(fmt, stream, fmt->streams[stream]->start_time == AV_NOPTS_VALUE ? 0 : startPts,
                      AVSEEK_FLAG_BACKWARD);
        return av_rescale_q(end, tb, AVRational{1, rate});
    }
};

Decoder::Decoder(std::unique_ptr<Impl> impl) : p(std::move(impl)) {}
Decoder::~Decoder() = default;

bool Decoder::wellFormedUrl(const std::string& url)
{
    size_t i;
    if (startsWithNoCase(url, "http://"))
        i = 7;
    else if (startsWithNoCase(url, "https://"))
        i = 8;
    else
        return false;
    // Rejects spaces and control characters anywhere in the address. The unsigned type keeps bytes
    // above 0x7f from looking negative and being caught too.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    const size_t hostStart = i;
    if (i < url.size() && url[i] == '[') {
        // A bracketed IPv6 address contains colons, so its end is found by the bracket and not by
        // the character test used for names.
        const size_t close = url.find(']', i);
        if (close == std::string::npos || close == i + 1)
            return false;
        i = close + 1;
    } else {
        while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '.' ||
                                  url[i] == '-' || url[i] == '_'))
            ++i;
        if (i == hostStart)
            return false;
    }
    if (i < url.size() && url[i] == ':') {
        size_t digits = 0;
        long port = 0;
        for (++i; i < url.size() && std::isdigit(static_cast<unsigned char>(url[i])); ++i, ++digits)
            port = port * 10 + (url[i] - '0');
        if (digits == 0 || digits > 5 || port < 1 || port > 65535)
            return false;
    }
    return i == url.size() || url[i] == '/' || url[i] == '?' || url[i] == '#';
}

// Each failing step sets err and returns null, and the unfinished Impl frees what was built so
// far. The order matters: the resampler needs the opened codec, and the length scan needs the
// packet.
std::unique_ptr<Decoder> Decoder::open(const std::string& target, bool network, int timeoutMs,
                                       const std::atomic<bool>* abort, Err& err)
{
    quietFfmpeg();
    auto d = std::make_unique<Impl>();
    d->abort = abort;
    d->fmt = avformat_alloc_context();
    if (!d->fmt) {
        err = ERR_UNKNOWN;
        return nullptr;
    }
    // Installed before the first network access, so that the connection itself can be timed out or
    // aborted.
    d->fmt->interrupt_callback.callback = &Impl::interrupt;
    d->fmt->interrupt_callback.opaque = d.get();

    AVDictionary* opts = nullptr;
    std::string url;
    if (network) {
        if (!wellFormedUrl(target)) {
            err = ERR_ILLPARAM;
            return nullptr;
        }
        url = target;
        // Only the web protocols: an address from outside must not reach files or other handlers.
        av_dict_set(&opts, "protocol_whitelist", "http,https,tcp,tls,crypto", 0);
        av_dict_set(&opts, "user_agent", "Zorvane", 0);
        av_dict_set(&opts, "icy", "1", 0);
        // Two limits apply. rw_timeout, in microseconds and at least 5 seconds, bounds single
        // network operations and stays for later reads; the deadline covers opening as a whole.
        // With timeoutMs 2000 they are 5 and 2 seconds.
        const int rw = std::max(timeoutMs, 5000);
        av_dict_set_int(&opts, "rw_timeout", int64_t(rw) * 1000, 0);
        d->deadlineNs = nowNs() + int64_t(std::max(timeoutMs, 1)) * 1000000;
    } else {
        url = "file:" + target;  // a path is never taken for a protocol
        av_dict_set(&opts, "protocol_whitelist", "file", 0);
    }
    int rc = avformat_open_input(&d->fmt, url.c_str(), nullptr, &opts);
    // FFmpeg leaves the options it did not use in the dictionary, which remains ours to free on
    // success and failure.
    av_dict_free(&opts);
    if (rc < 0) {
        d->fmt = nullptr;  // freed by avformat_open_input
        err = d->timedOut ? ERR_TIMEOUT : ERR_FILEOPEN;
        return nullptr;
    }
    // Probing reads more data, so the deadline still applies and can expire here as well.
    if (avformat_find_stream_info(d->fmt, nullptr) < 0) {
        err = d->timedOut ? ERR_TIMEOUT : ERR_FILEFORM;
        return nullptr;
    }
    const AVCodec* codec = nullptr;
    d->stream = av_find_best_stream(d->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (d->stream < 0 || !codec) {
        err = ERR_FILEFORM;
        return nullptr;
    }
    AVStream* st = d->fmt->streams[d->stream];
    d->codec = avcodec_alloc_context3(codec);
    if (!d->codec || avcodec_parameters_to_context(d->codec, st->codecpar) < 0 ||
        avcodec_open2(d->codec, codec, nullptr) < 0 || d->codec->sample_rate <= 0) {
        err = ERR_NOTAUDIO;
        return nullptr;
    }
    // Opening is over: with the deadline left in place, every read after it had passed would be
    // interrupted.
    d->deadlineNs = 0;
    d->tb = st->time_base;
    d->rate = d->codec->sample_rate;
    d->inChannels = std::max(1, d->codec->ch_layout.nb_channels);
    d->outChannels = d->inChannels == 1 ? 1 : 2;
    d->startPts = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    if (!d->setupResampler()) {
        err = ERR_NOTAUDIO;
        return nullptr;
    }
    d->pkt = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (d->fmt->pb)
        d->size = avio_size(d->fmt->pb);
    // A duration guessed from the bit rate is wrong for files of varying bit rate, so a local file
    // is measured. A network source is not, as that would mean reading it to its end.
    if (!network && d->fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        // a plain mp3 chain is counted from its frame headers alone; anything else packet by packet
        if (d->codec->codec_id == AV_CODEC_ID_MP3)
            d->length = mp3HeaderLength(target, d->rate);
        if (d->length < 0)
            d->length = d->scanLength();
    }
    else if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        d->length = av_rescale_q(st->duration, d->tb, AVRational{1, d->rate});
    else if (d->fmt->duration != AV_NOPTS_VALUE && d->fmt->duration > 0)
        d->length = av_rescale_q(d->fmt->duration, AV_TIME_BASE_Q, AVRational{1, d->rate});
    err = OK;
    return std::unique_ptr<Decoder>(new Decoder(std::move(d)));
}

// Hands out pending frames first, then lets the decoder write straight into the rest of the
// buffer. The result is below frames only when decoding ended or failed.
int Decoder::read(float* stereo, int frames)
{
    int done = 0;
    while (done < frames) {
        const size_t have = (p->pending.size() - p->pendingPos) / 2;
        if (have == 0) {
            p->pending.clear();
            p->pendingPos = 0;
            p->direct = stereo + size_t(done) * 2;
            p->directRoom = frames - done;
            const bool more = p->decodeMore();
            // Whatever went straight into the caller's buffer shows as lost room. It is counted
            // before more is tested, so frames written ahead of an end are kept.
            done = frames - p->directRoom;
            // The buffer belongs to the caller and must not be written to after this call.
            p->direct = nullptr;
            p->directRoom = 0;
            if (!more)
                break;
            continue;
        }
        const int n = int(std::min<size_t>(have, size_t(frames - done)));
        std::copy_n(p->pending.begin() + long(p->pendingPos), size_t(n) * 2, stereo + size_t(done) * 2);
        p->pendingPos += size_t(n) * 2;
        done += n;
    }
    return done;
}

// Jumps to a point at or before the target and lets handleFrame() drop the samples in between,
// which makes the position exact.
bool Decoder::seek(int64_t srcFrame)
{
    srcFrame = std::max<int64_t>(0, srcFrame);
    const int64_t ts = av_rescale_q(srcFrame, AVRational{1, p->rate}, p->tb) + p->startPts;
    // If the target cannot be reached directly, decoding restarts at the beginning and everything
    // up to srcFrame is discarded: slower, but the same position.
    if (av_seek_frame(p->fmt, p->stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(p->fmt, p->stream, p->startPts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    // The decoder still holds frames and prediction state from the old position, which would
    // otherwise leak into the new one.
    avcodec_flush_buffers(p->codec);
    if (!p->setupResampler())
        return false;
    p->pending.clear();
    p->pendingPos = 0;
    p->nextSample = 0;
    p->skipUntil = srcFrame;
    // Clearing both end flags makes reading possible again after the end was reached.
    p->inputDone = false;
    p->drained = false;
    return true;
}

// srcFrame is counted at the source rate, so it names the same moment before and after the switch.
// If the mode is already set, nothing is moved.
bool Decoder::setNativeRate(bool on, int64_t srcFrame)
{
    if (on == p->native)
        return true;
    p->native = on;
    if (!p->started)
        return p->setupResampler();  // nothing decoded yet: only the conversion changes
    return seek(srcFrame);
}

bool Decoder::nativeRate() const { return p->native; }

// The source's rate, even while the output is resampled to 44100 Hz.
int Decoder::rate() const { return p->rate; }
int Decoder::channels() const { return p->outChannels; }
int Decoder::sourceChannels() const { return p->inChannels; }
// In frames at the source rate: 480000 for ten seconds at 48000 Hz, whatever rate is being read.
int64_t Decoder::lengthFrames() const { return p->length; }
int64_t Decoder::fileSize() const { return p->size; }

int64_t Decoder::scannedLength()
{
    const int64_t n = p->scanLength();
    // The scan moved the demuxer behind the decoder's back; the full seek also clears decoder,
    // resampler, pending data and end flags.
    seek(0);
    return n;
}

// Looks at the container's tags only, not at those of the single stream; the key's case does not
// matter. A missing key gives an empty string.
std::string Decoder::metadata(const char* key) const
{
    const AVDictionaryEntry* e = av_dict_get(p->fmt->metadata, key, nullptr, 0);
    return e && e->value ? std::string(e->value) : std::string();
}

}  // namespace zaudio
