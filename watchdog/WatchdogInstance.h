#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <functional>
#include <memory>

namespace zwd {

// One watchdog per user and program folder. The lock file decides who runs; the local
// socket beside it lets a second start ask the running one to come to the front.
class WatchdogInstance : public QObject {
    Q_OBJECT
public:
    explicit WatchdogInstance(QObject* parent = nullptr);
    ~WatchdogInstance() override;

    bool obtain();
    bool activateRunningInstance();

    std::function<void()> onActivate;

private:
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace zwd
