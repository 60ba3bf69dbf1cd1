#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace zwd {

// One watchdog per user and program folder. The lock file decides who runs; the local
// socket beside it lets a second start ask the running one to come to the front and hand it
// its command line (a restart the program asked for while the link was down).
class WatchdogInstance : public QObject {
    Q_OBJECT
public:
    explicit WatchdogInstance(QObject* parent = nullptr);
    ~WatchdogInstance() override;

    bool obtain();
    // Blocks up to about two seconds; call it where blocking is fine (a second start's main).
    bool activateRunningInstance(const QStringList& params = {});

    // On the running instance's thread, with the second start's command line.
    std::function<void(const QStringList& params)> onActivate;

private:
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace zwd
