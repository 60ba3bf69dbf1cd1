#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

// One running program per program folder: a local server in the abstract namespace.
// A second start asks the first to raise its window and ends.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString& programFolder, QObject* parent = nullptr);

    // Up to `attempts` tries, `pauseMs` apart (pending events run in the pauses).
    bool obtain(int attempts = 11, int pauseMs = 100);
    // Asks the running instance to bring its window to the front.
    bool activateRunningInstance();
    void release();

    QString serverName() const { return name_; }
    std::function<void()> onActivate;

private:
    QString name_;
    QLocalServer server_;
};
