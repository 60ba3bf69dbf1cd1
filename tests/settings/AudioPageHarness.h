#pragma once
// The audio chain page over the core on the null device (manual clock), its questions and hints
// recorded.
#include "NullDevicePage.h"
#include "settings/UnitFrameOptionsAudio.h"

#include <QTest>

class AudioPageTest : public NullDevicePage<TFrameOptionsAudio> {
protected:
    AudioPageTest() { lineinLevel = 0.8; }
    TFrameOptionsAudio& open()
    {
        page = std::make_unique<TFrameOptionsAudio>();
        page->localIP = [] { return QStringLiteral("192.168.5.7"); };
        page->reinitEngine = [this] {
            ++reinits;
            App->bassInit(255);
        };
        page->init();
        return *page;
    }
    // A tone on a deck, as the air or a sound check would start it.
    void playOn(int deck, int id, double seconds = 20)
    {
        const QString f = soxFile(QString("deck%1.wav").arg(deck), {"synth", QString::number(seconds), "sine", "440", "vol", "0.3"});
        ASSERT_EQ(App->bassPlay(deck, f, id), "");
        App->bassSetVol(deck, 1.0f, 0);
        lib().advance(50);
        ASSERT_TRUE(App->bassIsPlay(deck));
    }

    int reinits = 0;
};
