#pragma once
// Shared pieces of the benchmarks that start the core: a station folder of its own, the core
// on the offline ports, and the offscreen application around a run.
#include "core/AppUnit.h"
#include "core/WebUnit.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>

namespace bench {

inline void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

// Starts the core in ZORVANE_DIR; false (with a line on stderr) when the folder did not open.
inline bool startCore()
{
    WebDataModule = new TWebDataModule();
    App = new TApp();
    App->health = zapp::offlinePorts();  // a benchmark never starts the watchdog or a service
    App->DataModuleCreate();
    if (!QTest::qWaitFor([] { return App->inited.load() || App->stopMe.load(); }, 20000) || App->stopMe) {
        std::fprintf(stderr, "the station folder did not open\n");
        return false;
    }
    return true;
}

inline void stopCore()
{
    if (App) {
        App->DataModuleDestroy();
        delete App;
        App = nullptr;
    }
    delete WebDataModule;
    WebDataModule = nullptr;
}

// Runs `run` in an offscreen application with a temporary station folder unless ZORVANE_DIR
// names one; `run` gets the folder.
inline int coreMain(int argc, char** argv, const std::function<int(const QString& folder)>& run)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temp;
    if (qEnvironmentVariableIsEmpty("ZORVANE_DIR"))
        qputenv("ZORVANE_DIR", temp.path().toUtf8());
    return run(qEnvironmentVariable("ZORVANE_DIR"));
}

}  // namespace bench
