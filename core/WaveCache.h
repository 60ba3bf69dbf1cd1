#pragma once
// The waveform cache: one file per track with the peak envelope of its last completed scan, read
// by the on-air strip and the track properties window. Safe from any thread.
//
// Folder: TEMP when set, else the program's own temporary folder (App->tempDirectory), else the
// system's temporary folder (before the core has started). Name: the SHA-1 of the track's
// absolute, cleaned path in UTF-8 (40 lowercase hex digits) + ".dat3", so same-named files in
// different folders keep apart. Layout, little-endian: uint32 L, then L left peaks, then L right
// peaks (uint16, 0..32768). Written to a temporary file and renamed into place, so a reader never
// meets half a file.
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zwave {

struct WaveCache {
    std::vector<uint16_t> left, right;  // the same length
};

QString waveCacheFolder();
QString waveCacheFile(const QString& trackPath);

// Writes the envelope of a track; false (with the reason in error, when given) when it failed.
bool writeWaveCache(const QString& trackPath, const std::vector<uint16_t>& left, const std::vector<uint16_t>& right,
                    QString* error = nullptr);

// The envelope of a track; nothing for a missing or unreadable file, a size other than 4 + 4L,
// or a file older than its track.
std::optional<WaveCache> readWaveCache(const QString& trackPath);

}  // namespace zwave
