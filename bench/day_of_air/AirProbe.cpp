/*
 * Dates each started row's first audible sample and adds up silence, both counted in output
 * frames. bassPlay hangs a callback on the stream that reads outFrames_, while onOutput scans each
 * mixed block and moves outFrames_ on only after the scan. firstHeard_ links the two: until a
 * stream callback sets it, quiet frames are counted but not charged as dead air. The totals and
 * the start records are shared under mutex_.
 */
#include "bench/day_of_air/AirProbe.h"

#include "core/AppUnit.h"
#include "platform/audio/AudioLib.h"
#include "platform/sys/Clock.h"

#include <cmath>

namespace {
constexpr float kQuiet = 0.0031623f;  // -50 dBFS
constexpr qint64 kRate = 44100;
constexpr qint64 kDeadAfter = 2 * kRate;
}  // namespace

AirProbe::AirProbe(std::unique_ptr<IAirEngine> inner) : inner_(std::move(inner))
{
    zaudio::AudioLib::instance().setOutputTap(0, [this](const float* stereo, int frames) { onOutput(stereo, frames); });
}

// The tap captures this, so it has to be replaced before the members it writes to are destroyed.
AirProbe::~AirProbe() { zaudio::AudioLib::instance().setOutputTap(0, {}); }

QString AirProbe::bassPlay(int player, const QString& filename, int id)
{
    const QString err = inner_->bassPlay(player, filename, id);
    if (!err.isEmpty() || (player != 1 && player != 2))
        return err;
    auto start = std::make_shared<HeardStart>();
    start->rowId = id;
    start->calledAt = zsys::Clock::now();
    {
        auto q = App->FDConnectionTracks.query(QStringLiteral("select type, format, title from playlist where id=:ID"));
        q.bind(QStringLiteral(":ID"), id);
        if (q.next()) {
            start->type = q.value(0).toInt();
            start->format = q.value(1).toString();
            start->title = q.value(2).toString();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        starts_.push_back(start);
    }
    // The stream's first audible sample, dated by the output frames rendered before its block.
    const auto h = App->bassPlayers.at(size_t(player)).hStream;
    if (h) {
        zaudio::AudioLib::instance().channelSetDSP(
            h,
            [this, start](float* stereo, int frames) {
                if (start->heardFrame >= 0)
                    return;
                for (int i = 0; i < frames * 2; ++i)
                    if (std::fabs(stereo[i]) > kQuiet) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        // The buffer is interleaved, so sample 7 belongs to frame 3 of the block.
                        start->heardFrame = outFrames_.load() + i / 2;
                        qint64 none = -1;
                        // Succeeds only from -1: the first sound of the day keeps its frame.
                        firstHeard_.compare_exchange_strong(none, start->heardFrame);
                        return;
                    }
            },
            -1000);
    }
    return err;
}

void AirProbe::onOutput(const float* stereo, int frames)
{
    const qint64 first = firstHeard_.load();
    const qint64 base = outFrames_.load();
    for (int i = 0; i < frames; ++i) {
        const bool quiet = std::fabs(stereo[2 * i]) < kQuiet && std::fabs(stereo[2 * i + 1]) < kQuiet;
        if (quiet) {
            ++quietRun_;
            continue;
        }
        // Only the air after the first start counts: the quiet before it is the start-up.
        if (first >= 0)
            quietRun_ = std::min(quietRun_, std::max<qint64>(0, base + i - first));
        // The run was just cut to the frames since the first sound: with first at 1000 and sound
        // again at 1500, a run of 1400 becomes 500.
        if (first >= 0 && quietRun_ > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            longestQuiet_ = std::max(longestQuiet_, quietRun_);
            // A run counts whole once it passes 2 s: 3 s of quiet adds 3 s, exactly 2 s adds
            // nothing.
            if (quietRun_ > kDeadAfter)
                deadFrames_ += quietRun_;
        }
        quietRun_ = 0;
    }
    outFrames_ += frames;
}

std::vector<HeardStart> AirProbe::heardStarts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HeardStart> out;
    for (const auto& s : starts_)
        out.push_back(*s);
    return out;
}

double AirProbe::deadAirSec() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A run that has not ended yet is missing from deadFrames_, so it is added at reading time.
    const qint64 open = firstHeard_.load() >= 0 && quietRun_ > kDeadAfter ? quietRun_ : 0;
    return double(deadFrames_ + open) / kRate;
}

double AirProbe::longestSilenceSec() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return double(std::max(longestQuiet_, firstHeard_.load() >= 0 ? quietRun_ : 0)) / kRate;
}
