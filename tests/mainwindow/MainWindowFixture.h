#pragma once

#include "AirHarness.h"
#include "FakeEngine.h"
#include "mainwindow/MainActivity.h"

// The main window opened on a started core in a temporary program folder, with a clock engine.
class MainWindowFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
    }
    void TearDown() override
    {
        form.reset();
        AppFixture::TearDown();
    }
    void open()
    {
        auto e = std::make_unique<ClockEngine>();
        engine = e.get();
        form = std::make_unique<TMainActivityForm>(nullptr, std::move(e));
        form->show();
        ASSERT_TRUE(waitFor([this] { return form->inited; }));
    }

    std::unique_ptr<TMainActivityForm> form;
    ClockEngine* engine = nullptr;
};
