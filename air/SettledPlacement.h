#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// Writes a window's placement once its moves and resizes have settled, not on each of them:
// every write rewrites the settings file, and a drag sends dozens of moves a second.
// Threads: main thread only.
class TSettledPlacement : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 300;

    TSettledPlacement(QObject* parent, std::function<void()> write);
    // A move or resize happened; the write follows kSettleMs after the last one.
    void touched();
    // Writes now when a write is pending (closing, hiding).
    void flush();
    bool pending() const { return timer_.isActive(); }

private:
    void write();

    QTimer timer_;
    std::function<void()> write_;
};
