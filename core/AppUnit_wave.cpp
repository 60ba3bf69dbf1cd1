/*
 * Analyses a track on a pool task and stores its volume, fade positions, tempo and wave cache
 * file. bassWaveScanner queues the request; its task fetches the file name through the pool's
 * handOver, scans the file itself, then hands the database update over in the same way. The
 * TBassWave record links task and caller, and done is the signal that the task has finished with
 * it. Once stopWaveScans has begun to close the pool, running scans are told to end and new
 * requests are finished unscanned.
 */
#include "core/AppUnit.h"
#include "core/WaveCache.h"
#include "core/WaveScan.h"
#include "core/WaveScanPool.h"
#include "platform/audio/AudioLib.h"

namespace {
// A closing program gives its scans this long to end.
constexpr int kScanStopMs = 2000;
}

void TApp::bassWaveScanner(const TPBassWave& pBassWave)
{
    if (!pBassWave)
        return;
    // The pool is made at the first request. Test and creation are not locked, so calls must come
    // from one thread at a time.
    if (!waveScans_)
        waveScans_ = std::make_shared<zwave::ScanPool>();
    // a task must never own the pool: its last owner would wait for itself
    zwave::ScanPool* pool = waveScans_.get();
    TBassWave& w = *pBassWave;
    // done must be set here too, or a caller polling it would wait for a scan that is not going to
    // start.
    if (destroyed_ || pool->closing()) {
        w.killScan = true;
        w.done = true;
        return;
    }
    pool->start(
        pBassWave,
        [this, pool, pBassWave] {
            // Taken from the captured shared pointer, which keeps the record alive for the task
            // even if the caller drops its own.
            TBassWave& w = *pBassWave;
            w.scanning = true;
            try {
                Log(QStringLiteral("bassWaveScanner start"));
                w.error.clear();
                QString fileName;
                const int id = w.ID;
                // The lambda fills fileName and w.error by reference and the scan uses fileName
                // right after, so this relies on handOver returning only when the lambda has run.
                pool->handOver([&] {
                    Log(QStringLiteral("bassWaveScanner threadsync start ID=") + QString::number(id));
                    auto q = FDConnectionTracks.query(QStringLiteral("select filename from tracks where id=:ID"));
                    q.bind(QStringLiteral(":ID"), id);
                    if (q.next())
                        fileName = q.value(0).toString();
                    else
                        w.error = QStringLiteral("нет трека ") + QString::number(id);
                    Log(QStringLiteral("bassWaveScanner sql filename=") + fileName);
                });
                zwave::WaveScan scan(zaudio::AudioLib::instance(), [this](const QString& s) { Log(s); });
                // The scan can learn of a stop in two ways: from killScan, or from the callback,
                // which turns false when inited drops or the pool starts closing.
                const zwave::WaveResult r = scan.run(fileName, w.killScan, [this, pool] { return inited && !pool->closing(); });
                if (!r.opened) {
                    w.error = r.error;
                    w.killScan = true;
                } else {
                    // An opened file may still carry an error text. It is kept as a warning and
                    // does not by itself prevent storing.
                    if (!r.error.isEmpty())
                        w.error = r.error;
                    Log(QStringLiteral("bassWaveScanner: save!"));
                    // Asked again after the scan, because a stop may have come meanwhile; values
                    // of a partial scan must not replace stored ones.
                    if (r.complete && !w.killScan && inited && !pool->closing()) {
                        w.volume = r.volume;
                        w.fadeinPosSec = r.fadeinPosSec;
                        w.fadeoutPosSec = r.fadeoutPosSec;
                        w.bpmValue = r.bpmValue;
                        // A failed cache write is only logged; the database update below still
                        // follows.
                        QString why;
                        if (pool->closing())
                            why = QStringLiteral("closing");
                        else if (zwave::writeWaveCache(fileName, r.left, r.right, &why))
                            Log(QStringLiteral("bassWaveScanner: save2file L=") + QString::number(r.left.size()));
                        else
                            Log(QStringLiteral("bassWaveScanner: save2file error: ") + why);
                        pool->handOver([&] {
                            saveWaveFadeInOutVolBpm(id, w.volume, w.fadeinPosSec, w.fadeoutPosSec, w.bpmValue);
                        });
                    }
                    Log(QStringLiteral("bassWaveScanner: освобождаемся"));
                }
            } catch (const std::exception& e) {
                Log(QStringLiteral("bassWaveScanner: thread errorAll: ") + QString::fromUtf8(e.what()));
                w.error = QString::fromUtf8(e.what());
            } catch (...) {
                Log(QStringLiteral("bassWaveScanner: thread errorAll: unknown error"));
                w.error = QStringLiteral("unknown error");
            }
            Log(QStringLiteral("bassWaveScanner will done. err? ") + w.error);
            // Last step on purpose: from here on the caller may read the record, so nothing may
            // write to it afterwards.
            w.done = true;
        },
        [this, pBassWave](const QString& message) {
            // A failure reported by the pool must also end the caller's polling.
            Log(QStringLiteral("bassWaveScanner: thread errorAll: ") + message);
            pBassWave->done = true;
        });
}

void TApp::saveWaveFadeInOutVolBpm(int ID, double volume, double fadeinPosSec, double fadeoutPosSec, double bpmValue)
{
    try {
        // A tempo of 0 or less leaves the bpm clause out, so a stored bpm survives a scan that
        // found none.
        const QString bpm = bpmValue > 0 ? QStringLiteral(", bpm=:BPM") : QString();
        // The track's own row is updated first, then its playlist rows, found by originalId; rows
        // with protected 10 keep their values.
        const QString statements[] = {
            QStringLiteral("update tracks set volume=:VOLUME,fadeInPos=:FADEIN, fadeOutPos=:FADEOUT,updated=now()") +
                bpm + QStringLiteral(" where id=:ID"),
            QStringLiteral("update playlist  set volume=:VOLUME,fadeInPos=:FADEIN, fadeOutPos=:FADEOUT,updated=now() ") +
                bpm + QStringLiteral(" where protected<>10 and originalId=:ID"),
        };
        for (const QString& sql : statements) {
            auto q = FDConnectionTracks.query(sql);
            q.bind(QStringLiteral(":VOLUME"), volume);
            q.bind(QStringLiteral(":FADEIN"), fadeinPosSec);
            q.bind(QStringLiteral(":FADEOUT"), fadeoutPosSec);
            // Must be the same test as the one that adds the clause, so that :BPM is bound exactly
            // when the statement has it.
            if (bpmValue > 0)
                q.bind(QStringLiteral(":BPM"), bpmValue);
            q.bind(QStringLiteral(":ID"), ID);
            q.exec();
        }
    } catch (const std::exception& e) {
        // The first failure leaves the loop, so an error on tracks skips playlist as well. The
        // caller is not told.
        Log(QStringLiteral("saveWaveFadeInOutVolBpm: error: ") + QString::fromUtf8(e.what()));
    }
}

void TApp::stopWaveScans()
{
    // Without a pool no scan was ever requested, so there is nothing to wait for.
    if (waveScans_ && !waveScans_->close(kScanStopMs))
        Log(QStringLiteral("bassWaveScanner: scans still running at close"));
}
