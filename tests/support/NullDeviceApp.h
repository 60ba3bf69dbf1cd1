#pragma once
// The core started on the null device with the manual clock and a line input fed by the test.
#include "audio/FakeInput.h"
#include "support/AppFixture.h"

#include "platform/audio/AudioLib.h"
#include "platform/sys/IniFile.h"

#include <QProcess>

#include <cmath>
#include <vector>

class NullDeviceApp : public AppFixture {
protected:
    static zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }
    static size_t ms(int m) { return size_t(m) * 441 / 10; }

    void prepareFolder() override
    {
        lib().useManualClock(true);
        lib().setCaptureFactory([this](int) { return std::make_unique<zaudio::test::FakeInput>(&input); });
        zsys::IniFile ini(folder.file("zorvane.ini"));
        ini.writeBool("air", "lineinEnabled", true);
        ini.writeFloat("audio", "lineinLevel", lineinLevel);
        settings(ini);
    }
    virtual void settings(zsys::IniFile&) {}

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", folder.file("config").toUtf8());
        AppFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
        // The test calls the timers' handlers itself, on its own audio clock.
        App->JvThreadTimer100.stop();
        App->JvThreadTimer40.stop();
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        lib().setCaptureFactory(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A sox-made file in the program folder; args go between "-n" and the effects.
    QString soxFile(const QString& name, const QStringList& effects, int chans = 2)
    {
        const QString p = folder.file(name);
        QStringList args = {"-R", "-n", "-r", "44100", "-c", QString::number(chans), "-b", "16", p};
        args += effects;
        EXPECT_EQ(QProcess::execute("sox", args), 0) << args.join(' ').toStdString();
        return p;
    }

    // Feeds the line input frames of float stereo and renders as much audio.
    void feed(const float* stereo, int frames)
    {
        if (input)
            input(stereo, frames);
        lib().advanceFrames(frames);
    }

    std::function<void(const float*, int)> input;
    double lineinLevel = 1.0;  // set in a constructor
};
