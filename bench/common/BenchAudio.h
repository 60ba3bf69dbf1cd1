#pragma once
// Shared pieces of the audio benchmarks: CPU time, sox-made mp3 files and FFmpeg decoding alone.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

namespace bench {

inline double cpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// An mp3 file of sox's synth effect: seconds long, the synth arguments after the length.
inline bool makeMp3(const QString& path, double seconds, const QStringList& synth, int rate = 44100, int chans = 2,
                    int kbps = 192)
{
    QStringList args = {"-n", "-r", QString::number(rate), "-c", QString::number(chans), "-C", QString::number(kbps),
                        path, "synth", QString::number(seconds)};
    args += synth;
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start("sox", args);
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

// Decodes the first seconds of a file with FFmpeg alone, to the codec's own sample format (no
// resampling, no mixing); returns the seconds decoded (less when the file is shorter).
inline double decodeOnly(const std::string& path, double seconds)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* codec = nullptr;
    const int st = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[st]->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int64_t want = int64_t(seconds * ctx->sample_rate);
    int64_t left = want;
    while (left > 0 && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == st && avcodec_send_packet(ctx, pkt) >= 0)
            while (avcodec_receive_frame(ctx, frame) >= 0)
                left -= frame->nb_samples;
        av_packet_unref(pkt);
    }
    const double done = double(want - std::max<int64_t>(left, 0)) / ctx->sample_rate;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return done;
}

}  // namespace bench
