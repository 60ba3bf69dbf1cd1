#pragma once
// A benchmark's station: its program folder and the core opened on it as the program opens it.

#include "bench/common/BenchTemp.h"
#include "core/AppHealth.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

namespace bench {

// Offscreen windows and Moscow time unless the environment names others; before QApplication.
inline void headless()
{
    privateTemp();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TZ", "Europe/Moscow", 0);
    ::tzset();
}

// The program folder of a run: ZORVANE_DIR when it is set (left there afterwards), else a
// temporary folder that goes with the run.
class BenchFolder {
public:
    BenchFolder()
    {
        if (qEnvironmentVariableIsEmpty("ZORVANE_DIR")) {
            temp_ = std::make_unique<QTemporaryDir>();
            qputenv("ZORVANE_DIR", (temp_->path() + QStringLiteral("/")).toUtf8());
        }
    }
    // Ends with "/".
    QString path() const
    {
        QString p = qEnvironmentVariable("ZORVANE_DIR");
        return p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/');
    }

private:
    std::unique_ptr<QTemporaryDir> temp_;
};

// A benchmark's main(): offscreen windows unless a platform is named, the program folder of the
// run, then run().
inline int offscreenMain(int argc, char** argv, int (*run)())
{
    privateTemp();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const BenchFolder folder;
    return run();
}

// The core (and the web module, when asked for) opened on ZORVANE_DIR with the offline ports: a
// benchmark never starts the watchdog or calls the maker's service. Closed and freed at the end
// of the scope. beforeOpen runs between the core's creation and the opening of its folder.
class BenchCore {
public:
    explicit BenchCore(bool withWebModule = true, const std::function<void(TApp&)>& beforeOpen = {})
        : ownWeb_(withWebModule)
    {
        if (ownWeb_)
            WebDataModule = new TWebDataModule();
        App = new TApp();
        App->health = zapp::offlinePorts();
        if (beforeOpen)
            beforeOpen(*App);
        App->DataModuleCreate();
    }
    ~BenchCore()
    {
        App->DataModuleDestroy();
        delete App;
        App = nullptr;
        if (ownWeb_) {
            delete WebDataModule;
            WebDataModule = nullptr;
        }
    }
    BenchCore(const BenchCore&) = delete;
    BenchCore& operator=(const BenchCore&) = delete;

    // Waits until the core has opened its folder; false, with a line on stderr, when it stopped
    // or did not open in time.
    bool opened(int timeoutMs = 20000) const
    {
        if (QTest::qWaitFor([] { return App->inited.load() || App->stopMe.load(); }, timeoutMs) && !App->stopMe)
            return true;
        std::fprintf(stderr, "the station folder did not open\n");
        return false;
    }

private:
    bool ownWeb_;
};

}  // namespace bench
