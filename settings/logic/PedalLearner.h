#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace zsys {
class IniFile;
}

namespace zset {

// One learned action of the pedal tool.
struct TLearnedAction {
    int _item = -1;       // column 0..7 watched; -1 not learned
    int shit = -1;        // pending event code n × 10, -1 none
    quint8 _value = 0;    // learned value of the column
    qint64 a_time = -1;   // ms since epoch of the last event; -1 never
    bool _p = true;       // exact match
    QString _iskls;       // excluded values as typed
    QSet<int> _iskl;      // parsed
    bool is_shit = false; // matches the report being processed
};

// The pedal tool's logic without a window or a device: learned actions in [USB], recognition of
// input reports in two modes, the events with their minimum spacing on the program clock, the
// capped HID.log and the bytes of a written report.
//
// Threads: main thread.
class PedalLearner {
public:
    static constexpr int kActions = 20;
    static constexpr int kResultLines = 18;
    static constexpr qint64 kLogCap = 1048576;  // HID.log stops growing here

    struct Ports {
        zsys::IniFile* ini = nullptr;
        QString logFile;                                  // HID.log
        std::function<void(const QString&)> history;      // a history line, already stamped
        std::function<QString()> timeText;                // the time as the system shows it
    };
    explicit PedalLearner(Ports ports);

    // Loads the 20 actions from [USB] and fills the result lines; opens HID.log when logAll.
    void InitIt();
    // Start: every action idle and never fired.
    void resetActions();
    // The eight columns of a report: column k is data byte k + 1 (data follows the id byte);
    // missing bytes read 0.
    static std::array<quint8, 8> columns(const QByteArray& data);
    // One report: recognition and the events it fires; returns the eight columns.
    std::array<quint8, 8> ShowRead(const QByteArray& data);
    // The text an event adds to the history (without the time stamp).
    QString ShitHappens(int what, qint64 a_time);

    // "Обучить" (column ≥ 0) and "Х" (column −1) for action n: writes the keys and reloads.
    void learn(int n, int column, const QString& valueText, bool exact, const QString& excluded);

    // The output report: id 0, the eight boxes as hex bytes (not a number: 0), then zeros, in
    // length bytes; the boxes shown again as "%.2x".
    static QByteArray writeReport(const QStringList& boxes, int length, QStringList* shown = nullptr);
    // A test report of ten zero bytes with value in the column's byte.
    static QByteArray testReport(int column, quint8 value);
    static QSet<int> parseExcluded(const QString& text);
    static quint8 parseHexByte(const QString& text);

    std::array<TLearnedAction, kActions + 1> actions;  // 1..20
    QStringList resultLines;                           // 18 lines of LearnBoxResu
    int mode = 0;           // 0 on press, 1 on release
    bool ignoreReports = false;  // "не читать"
    bool logAll = false;         // "всё в лог"
    bool logOpen() const { return myLog_; }
    void closeLog();

private:
    void logLine(const QString& line);
    QString now() const;
    Ports ports_;
    bool myLog_ = false;
};

}  // namespace zset
