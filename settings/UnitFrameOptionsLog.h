#pragma once

#include "settings/LogView.h"
#include "pagekit/PageControls.h"

#include <QTimer>
#include <functional>
#include <memory>

class TPoolTask;

namespace zset {

// What the log page asks of the main window.
class ILogPageHost {
public:
    virtual ~ILogPageHost() = default;
    virtual void BugsBadgeBtnInc(int increment, const QString& err) = 0;
    virtual void refreshTracks(const QString& table) = 0;
    virtual void sanitizeTracks() = 0;
};

// The main window when it exists; nothing otherwise.
ILogPageHost& mainWindowLogHost();

// Puts count test rows (title "test" + i, type 7) into the track library of the file in one
// transaction, on the calling thread; returns how many went in.
int insertTestTracks(const QString& tracksFile, int count);

}  // namespace zset

// The page "Логи, ошибки, отладка": today's log, read off the main thread and shown a second
// after the page opens. Opening it acknowledges the logged errors: the error badges go to zero.
class TFrameOptionsLog : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameOptionsLog(QWidget* parent = nullptr, zset::ILogPageHost* host = nullptr);
    ~TFrameOptionsLog() override;
    void init() override;
    void Inout() override;

    int counter = 0;  // phase of the loading animation
    TLogView* Memo1;
    QLabel* loadingPanel;
    QPushButton* load3kButton;
    QTimer JvClock;  // 4 Hz, the loading animation

    void showLogFile();
    void JvClockTick();
    void load3kButtonClick();

    // The wait before the log is read (tests shorten it) and where it is (tests give a file).
    int showDelayMs = 1000;
    std::function<QString()> logFileName;
    // The log is on screen.
    std::function<void()> onShown;
    // The test rows' task, while it runs or after it ran.
    std::shared_ptr<TPoolTask> load3kTask;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void logRead(std::shared_ptr<const zset::LogLines> lines);
    void placeLoadingPanel();
    zset::ILogPageHost& host_;
    int readGeneration_ = 0;  // a read for an earlier opening is dropped
};
