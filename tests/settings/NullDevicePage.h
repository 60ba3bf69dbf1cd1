#pragma once
// A work page over the core on the null device (manual clock), its questions and hints recorded.
#include "PageHarness.h"
#include "support/NullDeviceApp.h"

#include <QFile>
#include <memory>

template <class Page>
class NullDevicePage : public NullDeviceApp {
protected:
    void SetUp() override
    {
        NullDeviceApp::SetUp();
        setPageDialogs(&dialogs);
    }
    void TearDown() override
    {
        page.reset();
        setPageDialogs(nullptr);
        NullDeviceApp::TearDown();
    }
    // The settings file as another reader sees it, and as bytes.
    std::unique_ptr<zsys::IniFile> freshIni() const { return std::make_unique<zsys::IniFile>(App->Ini->fileName()); }
    QByteArray iniBytes() const
    {
        QFile f(App->Ini->fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    RecordingDialogs dialogs;
    std::unique_ptr<Page> page;
};
