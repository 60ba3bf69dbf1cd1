#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace zsys {
class SqliteDb;
}

namespace zset {

// The effects of table fx and the effect folder mp3/fx, without a window: the rebuild, the
// start-up fill, the look-up of a key code and the binding of a code to a row.
//
// Threads: main thread (the core's fx connection).
class FxLibrary {
public:
    FxLibrary(zsys::SqliteDb& db, QString programFolder, QImage logo, std::function<void(const QString&)> log);

    // mp3/fx of the program folder, else ../../mp3/fx beside it; empty when neither exists.
    QString effectFolder() const;
    // The regular *.mp3 files of the effect folder, in name order (a folder named x.mp3 is no effect).
    QStringList effectFiles() const;
    // The file name up to the first occurrence of its extension: jingle.mp3.mp3 → jingle.
    static QString titleOf(const QString& fileName);

    // Every row goes, with its binding and picture; one active, unbound row per effect file.
    void recreateAllFx();
    // At start: an empty table is rebuilt; a table with rows but none active keeps them and gets
    // an active row for each effect file it does not hold yet.
    void startUp();
    // The file of the first active row bound to code; empty when none.
    QString lookUp(const QString& code);
    // Binds code to row id; false when there is no such row.
    bool bind(qint64 id, const QString& code);

private:
    void insertFx(const QString& folder, const QString& fileName);
    QByteArray logoBlob() const;
    zsys::SqliteDb& db_;
    QString programFolder_;
    QImage logo_;
    std::function<void(const QString&)> log_;
};

// Incoming MIDI short messages to effects: the code of a key, what is ignored, and which player
// plays the bound effect.
class MidiKeyRouter {
public:
    struct Ports {
        std::function<QString(const QString& code)> lookUp;
        std::function<void(int player, const QString& file)> play;
        std::function<void(int player, float volume)> setVolume;  // no fade
        std::function<float()> fxVolume;
        std::function<void(const QString&)> log;
    };
    explicit MidiKeyRouter(Ports ports) : ports_(std::move(ports)) {}

    // "%.2x %.2x" of the status byte and the first data byte.
    static QString code(uint8_t status, uint8_t data1);
    // Control change and pitch bend of channel 1, and every realtime byte (clock, sensing, ...).
    static bool ignored(uint8_t status);

    // Plays the effect bound to the key (on the preview player when preListen, else on the
    // effects player at the effects volume) and logs it. False when the message is ignored.
    bool route(uint8_t status, uint8_t data1, bool preListen);
    QString lastCode;
    QString lastFile;

    static constexpr int kPreviewPlayer = 0;
    static constexpr int kFxPlayer = 5;

private:
    Ports ports_;
};

}  // namespace zset
