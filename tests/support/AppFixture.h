#pragma once

#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "platform/sys/Clock.h"
#include "support/Hung.h"
#include "support/QtPrinters.h"
#include "support/TempProgramFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>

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
        WebDataModule = new TWebDataModule();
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
        delete WebDataModule;
        WebDataModule = nullptr;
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
};
