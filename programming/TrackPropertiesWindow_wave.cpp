/*
 * Shows a track's peaks as a zoomable picture, follows a scan of the track from request to result,
 * and plays the row on the preview player. Positions are counted in blocks: the decoder turns
 * seconds into blocks, waveK turns blocks into pixels, and the mouse, the zoom and the painting go
 * through waveK. The decoder is opened before the cache is loaded, because the fade marks need it.
 * A scan is a request shared with the scanner and watched through its flags. The preview starts
 * from the click cursor that the waveform keeps.
 */
#include "programming/TrackPropertiesWindow_wave.h"

#include "core/AppUnit.h"
#include "core/WaveCache.h"
#include "platform/audio/AudioLib.h"
#include "platform/sys/Clock.h"
#include "programming/logic/TrackPropertiesWindow_logic.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }

// One second as a fraction of a day, because the clock counts in days: the limit of 5 s becomes 5
// / 86400, about 0.000058.
constexpr double kSecond = 1.0 / 86400.0;

}  // namespace

// --- The waveform.

bool TTrackWave::openDecoder(const QString& file, int* errorCode)
{
    // Freeing first keeps a second call from losing the handle of the stream opened before. The
    // length and the hover position are reset even when the opening then fails.
    freeDecoder();
    waveTotalLen = 0;
    waveCursorPos = 0;
    bassTrackDecoder = file.isEmpty() ? 0 : lib().streamCreateFile(file.toStdString());
    if (bassTrackDecoder == 0) {
        if (errorCode)
            *errorCode = file.isEmpty() ? int(zaudio::ERR_FILEOPEN) : int(lib().errorGetCode());
        return false;
    }
    return true;
}

void TTrackWave::freeDecoder()
{
    if (bassTrackDecoder != 0)
        lib().streamFree(bassTrackDecoder);
    bassTrackDecoder = 0;
}

void TTrackWave::clear()
{
    // Clearing alone keeps the capacity; shrink_to_fit asks for the memory back. Only the peaks
    // go: length, zoom and cursors stay.
    wavebufLmain.clear();
    wavebufRmain.clear();
    wavebufLmain.shrink_to_fit();
    wavebufRmain.shrink_to_fit();
}

double TTrackWave::blockSeconds(int64_t block) const
{
    return bassTrackDecoder ? lib().channelBytes2Seconds(bassTrackDecoder, block * kBlockBytes) : 0.0;
}

int64_t TTrackWave::secondsBlock(double seconds) const
{
    // The division drops the part block: if a second of the stream is 176400 bytes, one second
    // gives 176400 / 5000 = 35. Without a decoder the answer is 0, which paint takes as no fade
    // mark.
    return bassTrackDecoder ? lib().channelSeconds2Bytes(bassTrackDecoder, seconds) / kBlockBytes : 0;
}

bool TTrackWave::loadWaveCache(const QString& file, double fadeInSec, double fadeOutSec)
{
    // Without a decoder the fade marks keep their former values. The decoder's length stays in
    // place when the cache can't be used; a negative length counts as 0.
    if (bassTrackDecoder) {
        waveTotalLen = std::max<int64_t>(0, lib().channelGetLength(bassTrackDecoder)) / kBlockBytes;
        waveFadeinPos = secondsBlock(fadeInSec);
        waveFadeoutPos = secondsBlock(fadeOutSec);
    }
    std::optional<zwave::WaveCache> cache = zwave::readWaveCache(file);
    if (!cache || cache->left.empty())
        return false;
    // The count of the file wins over the decoder's.
    waveTotalLen = int64_t(cache->left.size());
    wavebufLmain = std::move(cache->left);
    wavebufRmain = std::move(cache->right);
    updateK();
    return true;
}

void TTrackWave::setSize(int w, int h)
{
    width = w;
    height = h;
    updateK();
}

void TTrackWave::updateK()
{
    // Blocks per pixel: 12000 blocks in 600 pixels give 20 at zoom 1 and 10 at zoom 2. Whatever
    // changes the length, the width or the zoom has to call this afterwards. 0 means there is no
    // scale: xOfBlock then answers 0 and paint leaves the background only.
    waveK = width > 0 && waveZoom > 0 ? double(waveTotalLen) / width / waveZoom : 0;
}

int TTrackWave::xOfBlock(int64_t block) const
{
    return waveK != 0 ? int(std::floor(block / waveK)) - waveLeftEdgeX : 0;
}

// Inverse of xOfBlock: with waveK 20 and the left edge at 150, x 10 gives (10 + 150) * 20 = block
// 3200. There is no upper limit, so a point right of the track gives a block past its end.
int64_t TTrackWave::blockOfX(int x) const { return int64_t(std::floor((x + waveLeftEdgeX) * waveK)); }

void TTrackWave::mouseAt(int x, bool buttonHeld)
{
    waveCursorX = x;
    waveCursorPos = std::max<int64_t>(0, blockOfX(x));
    if (buttonHeld)
        waveCursorClickPos = waveCursorPos;
}

bool TTrackWave::zoomStep(bool in)
{
    if (width <= 0 || waveTotalLen <= 0)
        return false;
    if (in) {
        // Zooming in ends where a step of 1.5 would make a block 7 or more pixels wide; above 2
        // pixels the step taken is the finer 1.3. With 12000 blocks in 600 pixels at zoom 1, s is
        // 0.075 and the zoom becomes 1.5.
        const double s = width * waveZoom * 1.5 / double(waveTotalLen);  // pixels per block after the step
        if (s >= 7)
            return false;
        waveZoom *= s <= 2 ? 1.5 : 1.3;
    } else {
        if (waveZoom <= 1)
            return false;
        waveZoom = std::max(1.0, waveZoom / 2);
    }
    // waveK must be renewed before the left edge is worked out from it. With block 6000 at x 300,
    // waveK falls from 20 to 13.33 and the edge moves from 0 to about 450 - 300 = 150.
    updateK();
    // The block under the mouse stays under it.
    waveLeftEdgeX = std::max(0, int(std::floor(waveCursorPos / waveK - waveCursorX)));
    return true;
}

void TTrackWave::paint(QImage& image, bool dark) const
{
    image.fill(dark ? Qt::black : Qt::white);
    if (wavebufLmain.empty() || waveK <= 0)
        return;
    const int w = image.width();
    const int mid = image.height() / 2;
    const int64_t n = std::min<int64_t>(waveTotalLen, int64_t(std::min(wavebufLmain.size(), wavebufRmain.size())));
    // Blocks that share a pixel column are drawn as one line from the highest to the lowest peak.
    std::vector<int> upper(size_t(w), -1), lower(size_t(w), -1);
    for (int64_t i = std::max<int64_t>(0, int64_t(std::ceil(waveLeftEdgeX * waveK))); i < n; ++i) {
        const int x = int(std::floor(i / waveK - waveLeftEdgeX));
        if (x < 0)
            continue;
        if (x >= w)
            break;
        // Left is drawn upwards from the middle, right downwards. A peak of 16384 at volume 1 in
        // an image 200 high gives 0.5 * 100 = 50 pixels.
        const int hL = int(volume * (wavebufLmain[size_t(i)] / 32768.0 * mid));
        const int hR = int(mid * (wavebufRmain[size_t(i)] / 32768.0) * volume);
        upper[size_t(x)] = std::max(upper[size_t(x)], hL);
        lower[size_t(x)] = std::max(lower[size_t(x)], hR);
    }
    QPainter p(&image);
    p.setPen(QColor(0, 0, 255));
    QPolygon top, bottom;
    for (int x = 0; x < w; ++x) {
        // -1 marks a column where no block starts, as happens when a block is wider than a pixel;
        // the polylines bridge such gaps.
        if (upper[size_t(x)] < 0)
            continue;
        if (top.isEmpty()) {
            top << QPoint(x - 1, mid);
            bottom << QPoint(x - 1, mid);
        }
        top << QPoint(x, mid - upper[size_t(x)]);
        bottom << QPoint(x, mid + lower[size_t(x)]);
        p.drawLine(x, mid - upper[size_t(x)], x, mid + lower[size_t(x)]);
    }
    p.drawPolyline(top);
    p.drawPolyline(bottom);
    const QColor dim(0, 0, 0, 127);
    if (waveFadeinPos > 0) {
        const int right = int(std::floor(waveFadeinPos / waveK - waveLeftEdgeX));
        if (right > 0)
            p.fillRect(QRect(0, 0, std::min(right, w), image.height()), dim);
    }
    if (waveFadeoutPos > 0) {
        const int left = std::max(0, int(std::floor(waveFadeoutPos / waveK - waveLeftEdgeX)));
        if (left < w)
            p.fillRect(QRect(left, 0, w - left, image.height()), dim);
    }
}

void TTrackWave::paintMessage(QImage& image, const QString& text)
{
    image.fill(Qt::black);
    QPainter p(&image);
    QFont f = p.font();
    f.setPointSize(12);
    p.setFont(f);
    p.setPen(QColor(0, 255, 0));
    p.drawText(QRect(4, 2, image.width() - 8, image.height() - 4), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral(" ") + text);
}

// --- The analysis.

void TWaveAnalysis::start(int trackId)
{
    drop();
    result.reset();
    error.clear();
    request_ = std::make_shared<TBassWave>();
    request_->ID = trackId;
    request_->started2scan = 0;  // set once the scan is seen running
    App->bassWaveScanner(request_);
}

void TWaveAnalysis::drop()
{
    // The scanner may still hold the request, so the flag is set before this reference is let go.
    if (request_)
        request_->killScan = true;
    request_.reset();
}

TWaveAnalysis::State TWaveAnalysis::poll(bool windowOpen)
{
    if (!request_)
        return State::Idle;
    TBassWave& w = *request_;
    // Tested before done, so even a finished result is dropped once the window is closed.
    if (!windowOpen) {
        drop();
        return State::Dropped;
    }
    if (w.done) {
        // r keeps the request alive after request_ is cleared. A scan that was told to stop counts
        // as failed even without an error text.
        TPBassWave r = request_;
        request_.reset();
        if (!r->error.isEmpty() || r->killScan) {
            error = r->error.isEmpty() ? QStringLiteral("Слишком большой файл или сбой анализа") : r->error;
            return State::Failed;
        }
        result = r;
        return State::Done;
    }
    const double now = zsys::Clock::nowDays();
    if (w.scanning && w.started2scan == 0)
        w.started2scan = now;
    if (w.started2scan != 0 && now - w.started2scan > kLimitSec * kSecond) {
        drop();
        error = QStringLiteral("Слишком большой файл или сбой анализа");
        return State::Failed;
    }
    return State::Running;
}

// --- The pre-listen.

bool TTrackPreview::playing() const { return App->bassIsPlay(0); }

bool TTrackPreview::holdsThisRow() const
{
    const TPlayer& p = App->bassPlayers[0];
    return p.filename == logic_.filename && p.ID == logic_.ID;
}

bool TTrackPreview::possible() const { return !playing() || holdsThisRow(); }

QString TTrackPreview::start(bool* noFile)
{
    if (noFile)
        *noFile = false;
    const QString& file = logic_.filename;
    // Only a plain file is looked for on disk; line-in, silence and http addresses have none to
    // find.
    if (!logic_.lineIn && !logic_.silence && !file.startsWith(QLatin1String("http")) && !QFileInfo::exists(file)) {
        if (noFile)
            *noFile = true;
        stop();
        return QStringLiteral("Предпрослушка: нет файла!");
    }
    const QString error = App->bassPlay(0, logic_.lineIn ? QStringLiteral("linein") : logic_.silence ? QStringLiteral("silence") : file,
                                        logic_.ID);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    if (!logic_.lineIn) {
        const uint32_t h = App->bassPlayers[0].hStream;
        // The click cursor wins over the fade-in point. The fade-in is rounded down to a whole
        // block, so both starts lie on the same grid as the picture: 176400 bytes become 175000.
        if (wave_.waveCursorClickPos > 0)
            lib().channelSetPosition(h, wave_.waveCursorClickPos * TTrackWave::kBlockBytes);
        else if (logic_.fadeInPos > 0)
            lib().channelSetPosition(h, lib().channelSeconds2Bytes(h, logic_.fadeInPos) / TTrackWave::kBlockBytes *
                                            TTrackWave::kBlockBytes);
    }
    App->bassSetVol(0, float(logic_.volume), 0);
    playedFromProps = true;
    return QStringLiteral("Предпрослушка: играет");
}

QString TTrackPreview::startOpened(const TOpenedStream& opened)
{
    const QString error = App->bassPlay(0, logic_.filename, logic_.ID, &opened);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    App->bassSetVol(0, float(logic_.volume), 0);
    playedFromProps = true;
    return QStringLiteral("Предпрослушка: играет");
}

QString TTrackPreview::stop()
{
    App->bassStop(0, 500);
    App->bassStop(3, 200);
    playedFromProps = false;
    return QStringLiteral("Предпрослушка: остановлен");
}

int TTrackPreview::speechDelayMs() const { return int(std::nearbyint(logic_.talkTimeSec * 1000)); }

int TTrackPreview::speechDue(const QString& text)
{
    // Checked when the delay is over, since by then the player may have stopped or taken another
    // row.
    if (text.trimmed().isEmpty() || !playing() || !holdsThisRow())
        return -1;
    return App->speak(true, logic_.speechId(), text, false, false);
}

void TTrackPreview::seekBlock(int64_t block)
{
    if (playing() && holdsThisRow() && !App->bassPlayers[0].lineIn && !App->bassPlayers[0].silence)
        lib().channelSetPosition(App->bassPlayers[0].hStream, block * TTrackWave::kBlockBytes);
}

QString TTrackPreview::elapsedText(double seconds)
{
    // Negative time counts as 0. 3725.5 s gives 3725500 ms and "1:02:05.500"; below an hour two
    // spaces replace the hour, as in "  1:05.250" for 65.25 s.
    const qint64 ms = qint64(std::max(0.0, seconds) * 1000);
    const qint64 h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, r = ms % 1000;
    if (h == 0)
        return QString::asprintf("  %d:%.2d.%.3d", int(m), int(s), int(r));
    return QString::asprintf("%d:%.2d:%.2d.%.3d", int(h), int(m), int(s), int(r));
}
