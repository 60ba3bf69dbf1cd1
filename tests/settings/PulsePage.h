#pragma once
// The core over a private PulseAudio server (its own runtime folder); a fixture's prepareFolder
// starts the server and its sinks before the core starts and sets pulseUp. Without pulseaudio the
// test is skipped.
#include "PageHarness.h"
#include "support/PrivatePulse.h"

#include "platform/audio/AudioLib.h"

class PulsePageFixture : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        if (!pulseUp)
            GTEST_SKIP() << "pulseaudio does not start here";
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
    }
    void TearDown() override
    {
        PageFixture::TearDown();
        pulse.stop();
    }
    static zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }
    // The number of the output or input the library lists under exactly this name; -1: none.
    static int device(bool input, const QString& name)
    {
        zaudio::DeviceInfo info;
        for (int i = 0; input ? lib().recordGetDeviceInfo(i, info) : lib().getDeviceInfo(i, info); ++i)
            if (QString::fromStdString(info.name) == name)
                return i;
        return -1;
    }

    PrivatePulse pulse;
    bool pulseUp = false;
};
