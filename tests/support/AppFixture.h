#pragma once

#include "core/AppUnit.h"
#ifndef ZRV_TEST_CORE_ONLY
#include "web/WebUnit.h"
#else
#include "core/WebModulePort.h"
#endif
#include "platform/sys/Clock.h"
#include "support/Hung.h"
#include "support/QtPrinters.h"
#include "support/TempProgramFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>

#ifdef ZRV_TEST_CORE_ONLY
// The logic's tests have no web module: one that offers no update stands in for it.
struct NoWebModule : IWebModule {
    NoWebModule() { setWebModule(this); }
    ~NoWebModule() override { setWebModule(nullptr); }
    bool installUpdate() override { return false; }
};
#endif

// The core started in a temporary program folder, with the web module already there.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0)));
        prepareFolder();
        startApp();
    }
    void TearDown() override
    {
        stopApp();
        zsys::Clock::useSystem();
    }
    // Runs before the core starts: put files into the program folder here.
    virtual void prepareFolder() {}
    // Runs after the core is made, before it starts: the windows a test's program has hook in here.
    virtual void attachWindows() {}

    void startApp()
    {
#ifndef ZRV_TEST_CORE_ONLY
        WebDataModule = new TWebDataModule();
#else
        webModule_ = std::make_unique<NoWebModule>();
#endif
        App = new TApp();
        // Tests start no process and end none; the watchdog link calls a closed port.
        App->health = zapp::offlinePorts();
        attachWindows();
        App->DataModuleCreate();
        if (App->Ini && !App->Ini->valueExists("main", "linkPort"))
            App->Ini->writeInteger("main", "linkPort", 1);
    }
    void stopApp()
    {
        if (App) {
            App->DataModuleDestroy();
            delete App;
            App = nullptr;
        }
#ifndef ZRV_TEST_CORE_ONLY
        delete WebDataModule;
        WebDataModule = nullptr;
#else
        webModule_.reset();
#endif
    }
    // Runs the event loop until cond holds; the deadline only ends a hung test.
    static bool waitFor(const std::function<bool()>& cond, int ms = kHungMs)
    {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return cond();
    }
    QString logText() const { return TempProgramFolder::readText(App->LogFileName); }

    TempProgramFolder folder;
#ifdef ZRV_TEST_CORE_ONLY
    std::unique_ptr<NoWebModule> webModule_;
#endif
};
