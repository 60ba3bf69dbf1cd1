#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>
#include <functional>
#include <vector>

// Daily alarms on the main thread. Each alarm fires once a day at its wall-clock time of the program
// clock. The timer is re-armed to the next trigger but wakes at least once a minute, so a changed
// clock or a suspended computer is noticed: a missed trigger fires once on waking, then the next one
// is the following day's.
//
// Threads: main thread only.
class TDailyAlarms : public QObject {
    Q_OBJECT
public:
    explicit TDailyAlarms(QObject* parent = nullptr);

    // The first trigger is tomorrow at `time`; then every day.
    int add(const QString& name, const QTime& time, std::function<void()> onAlarm);
    void setActive(bool on);
    bool active() const { return active_; }
    int count() const { return int(items_.size()); }
    QString name(int i) const { return items_.at(size_t(i)).name; }
    QDateTime nextTrigger(int i) const { return items_.at(size_t(i)).next; }

    // Fires what is due now and re-arms; the timer calls it, tests call it after moving the clock.
    void check();

private:
    struct Item {
        QString name;
        QTime time;
        QDateTime next;
        std::function<void()> onAlarm;
    };
    static QDateTime nextAfter(const QDateTime& now, const QTime& time);
    void rearm();

    std::vector<Item> items_;
    bool active_ = false;
    QTimer timer_;
};
