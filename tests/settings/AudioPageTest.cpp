/*
 * Drives the audio settings page as a user would, with slider moves, clicks and typed text, and
 * checks the outcome on the control, in the settings file and in the state that App holds for the
 * engine. A test first prepares the decks or keys that matter at opening, then calls open(), acts,
 * and takes a new freshIni() after each change, since a reader taken earlier belongs to the
 * earlier state. Questions are answered by dialogs.answerYes, which has to be set before the click
 * that asks. Hints pile up in dialogs.hints until a test clears them, and reinits counts the
 * requests to restart the engine.
 */
#include "AudioPageHarness.h"

#include "platform/sys/Secret.h"

#include <QLabel>

namespace {

using Bar = zpage::LevelSlider* TFrameOptionsAudio::*;

// One slider's expectations. The row holds a pointer to member, not a slider, so p.*c.bar picks
// the control out of whichever page is open.
struct BarCase {
    const char* name;
    Bar bar;
    int min, max;
    int shown;        // at opening
    const char* key;  // written by a change
    // Receives the level as a fraction, so position 93 arrives as 0.93. Rows with {} leave it
    // empty; an empty std::function tests false, and only the slider and the key are then checked.
    std::function<void(double)> effect;
};

TEST_F(AudioPageTest, EveryLevelBarShowsItsLevelWritesItsKeyAndChangesTheRunningEngine)
{
    playOn(1, 5);
    // Half volume on the deck makes the product with the mixer level visible: at full deck volume
    // the channel would show the mixer level alone.
    App->bassPlayers[1].volume = 0.5f;
    auto& p = open();
    // Reads back what the channel really plays at. v starts at -1, a level no row expects, so a
    // read that leaves it untouched fails the comparison.
    auto channelVolume = [](int player) {
        float v = -1;
        zaudio::AudioLib::instance().channelGetVolume(App->bassPlayers[size_t(player)].hStream, v);
        return v;
    };
    const BarCase cases[] = {
        {"on-air mixer", &TFrameOptionsAudio::mixer1Bar, 0, 110, 80, "mixer1",
         [&](double v) {
             EXPECT_DOUBLE_EQ(App->mixer1Volume, v);
             // With the slider at 103 the mixer level is 1.03 and the channel must play at 0.5 ×
             // 1.03 = 0.515.
             EXPECT_NEAR(channelVolume(1), 0.5 * v, 1e-6);  // deck 1 keeps its own level under the mixer's
         }},
        {"line-in sensitivity", &TFrameOptionsAudio::lineinLevelBar, 0, 110, 80, "lineinLevel", {}},
        {"stream in", &TFrameOptionsAudio::streaminLevelBar, 0, 200, 80, "streaminLevel", {}},
        {"line out", &TFrameOptionsAudio::masterBar, 0, 100, 90, "masterVolume",
         [](double v) { EXPECT_FLOAT_EQ(App->bassMasterVolume, float(v)); }},
        {"preview", &TFrameOptionsAudio::previewBar, 0, 100, 80, "mixerPreview",
         [](double v) { EXPECT_DOUBLE_EQ(App->previewVolume, v); }},
        {"metronome", &TFrameOptionsAudio::metronomBar, 0, 100, 50, "metronomVol", {}},
        {"speech", &TFrameOptionsAudio::ttsBar, 0, 200, 80, "ttsVolume", {}},
        {"effects", &TFrameOptionsAudio::fxBar, 0, 110, 80, "fxVolume",
         [](double v) { EXPECT_FLOAT_EQ(App->bassPlayers[5].volume, float(v)); }},
        {"card volume", &TFrameOptionsAudio::windowsBar, 0, 110, 90, "windowsVolume",
         [](double v) { EXPECT_FLOAT_EQ(App->bassWindowsVolume, float(v)); }},
    };
    const QByteArray before = iniBytes();
    // Ranges and opening values are checked for all rows before the second loop moves anything, so
    // no row sees the side effects of another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* bar = p.*c.bar;
        EXPECT_EQ(bar->minimum(), c.min);
        EXPECT_EQ(bar->maximum(), c.max);
        EXPECT_EQ(bar->value(), c.shown);
        EXPECT_FALSE(bar->accessibleName().isEmpty());
    }
    EXPECT_EQ(iniBytes(), before);  // opening wrote nothing
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* bar = p.*c.bar;
        // Seven below the top gives 103, 193 or 93, none of which is an opening value, so each row
        // makes a real change. It also tries values above 100 where the range allows them: 193 is
        // stored as 1.93.
        bar->setValue(c.max - 7);
        const double v = (c.max - 7) / 100.0;
        // The default of -1 turns a key that was never written into a failure.
        EXPECT_NEAR(freshIni()->readFloat("audio", c.key, -1), v, 1e-9);
        if (c.effect)
            c.effect(v);
    }
}

TEST_F(AudioPageTest, CtrlWithAReleaseSetsTheLineOutTo90AndEveryOtherLevelTo100)
{
    auto& p = open();
    for (auto* bar : p.levelBars()) {
        SCOPED_TRACE(bar->objectName().toStdString());
        // 30 is neither 90 nor 100, so the value read after the release can only come from the
        // release itself.
        bar->setValue(30);
        // Just the release is sent, with no press before it: the reset hangs on letting the button
        // go while Ctrl is held.
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::ControlModifier, QPoint(2, bar->height() / 2));
        EXPECT_EQ(bar->value(), bar == p.masterBar ? 90 : 100);
    }
    auto ini = freshIni();
    // The file keeps fractions, so position 90 is read back as 0.9, and the reset passes through
    // the same writing as a drag does.
    EXPECT_DOUBLE_EQ(ini->readFloat("audio", "masterVolume", -1), 0.9);
    EXPECT_DOUBLE_EQ(ini->readFloat("audio", "mixer1", -1), 1.0);
    EXPECT_DOUBLE_EQ(App->previewVolume, 1.0);
    // a plain release changes nothing
    p.ttsBar->setValue(40);
    // The same event without Ctrl is the counter-check: the slider has to stay at the 40 just set.
    QTest::mouseRelease(p.ttsBar, Qt::LeftButton, Qt::NoModifier, QPoint(2, p.ttsBar->height() / 2));
    EXPECT_EQ(p.ttsBar->value(), 40);
}

TEST_F(AudioPageTest, OneBandWritesAllTenAndOneCompressorBarWritesAllFive)
{
    auto& p = open();
    // The bands run from 0 to the top with 15 as the flat middle; the stored number is the
    // position minus 15.
    EXPECT_EQ(p.eqBands[0]->value(), 15);
    // 22 - 15 = 7 is expected under lineinEq3, and 0 under the nine bands nobody touched. The -99
    // default shows that those nine were written too.
    p.eqBands[3]->setValue(22);
    auto ini = freshIni();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ini->readInteger("audio", QString("lineinEq%1").arg(i), -99), i == 3 ? 7 : 0) << i;

    EXPECT_TRUE(p.compressorOnButton->isChecked());
    EXPECT_EQ(p.compThresholdLabel->text(), "-6 дБ");
    // Only the ratio moves, yet the four other compressor values must appear in the file with what
    // their sliders showed at opening, such as -6 for the threshold.
    p.compRatioBar->setValue(8);
    ini = freshIni();
    EXPECT_EQ(ini->readInteger("audio", "mp3CompThreshold", 99), -6);
    EXPECT_EQ(ini->readInteger("audio", "mp3CompAttack", 99), 10);
    EXPECT_EQ(ini->readInteger("audio", "mp3CompRelease", 99), 1000);
    EXPECT_EQ(ini->readInteger("audio", "mp3CompRatio", 99), 8);
    EXPECT_EQ(ini->readInteger("audio", "mp3CompGain", 99), 0);
    EXPECT_TRUE(ini->readBool("audio", "mp3Compressor", false));
    EXPECT_EQ(p.compRatioLabel->text(), "8:1");
    // FX_compressor is an effect handle: non-zero while the effect sits on the mixer, 0 once the
    // button has taken it off.
    EXPECT_NE(App->bassMixers[1].FX_compressor, 0u);
    p.compressorOnButton->click();
    // The default is the opposite of the expected value, here and in similar checks, so a missing
    // key cannot pass as a stored false.
    EXPECT_FALSE(freshIni()->readBool("audio", "mp3Compressor", true));
    EXPECT_EQ(App->bassMixers[1].FX_compressor, 0u);
}

TEST_F(AudioPageTest, ResetsPutTheEqualiserInTheMiddleAndTheCompressorOnItsFirmSetting)
{
    auto& p = open();
    // The two end bands and the balance are moved off their middle first; otherwise the reset
    // would have nothing visible to undo.
    p.eqBands[0]->setValue(30);
    p.eqBands[9]->setValue(2);
    p.balanceBar->setValue(-4);
    p.eqResetButton->click();
    auto ini = freshIni();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(p.eqBands[size_t(i)]->value(), 15);
        EXPECT_EQ(ini->readInteger("audio", QString("lineinEq%1").arg(i), -99), 0);
    }
    // The one button also covers the balance and both kill flags, not the bands alone.
    EXPECT_EQ(ini->readInteger("audio", "lineinBalance", -99), 0);
    EXPECT_FALSE(ini->readBool("audio", "lineinEqLowkill", true));
    EXPECT_FALSE(ini->readBool("audio", "lineinEqHighkill", true));

    p.compressorResetButton->click();
    ini = freshIni();
    // The firm setting differs from the opening one in all five values, for instance ratio 12
    // against 4 or 8 elsewhere would still be told apart, and 99 as default is none of them.
    EXPECT_EQ(ini->readInteger("audio", "mp3CompThreshold", 99), -20);
    EXPECT_EQ(ini->readInteger("audio", "mp3CompAttack", 99), 30);
    EXPECT_EQ(ini->readInteger("audio", "mp3CompRelease", 99), 2200);
    EXPECT_EQ(ini->readInteger("audio", "mp3CompRatio", 99), 12);
    EXPECT_EQ(ini->readInteger("audio", "mp3CompGain", 99), 3);
    // The labels are compared as one list, so a failure prints all five together; they must follow
    // the reset just as they follow a drag.
    EXPECT_EQ(QStringList({p.compThresholdLabel->text(), p.compAttackLabel->text(), p.compReleaseLabel->text(),
                           p.compRatioLabel->text(), p.compGainLabel->text()}),
              QStringList({"-20 дБ", "30 мс", "2200 мс", "12:1", "3 дБ"}));
}

TEST_F(AudioPageTest, TheHumFilterTakesTheToneFoundOnTheDeckAndTheEqButtonRunsTheHumCheck)
{
    auto& p = open();
    p.eqButton->click();
    EXPECT_TRUE(p.eqPanel->isVisibleTo(&p));
    EXPECT_TRUE(App->doDCdetection);
    // Stands in for a finished hum search: the index is planted on deck 1, and spectrumPlayer
    // tells the button which deck to take it from.
    App->bassPlayers[1].DCFreqIdx = 3;
    p.spectrumPlayer = 1;
    p.humFilterButton->click();
    p.monoButton->click();
    auto ini = freshIni();
    EXPECT_EQ(ini->readInteger("audio", "lineinDCfilterIdx", -1), 3);
    EXPECT_TRUE(ini->readBool("audio", "lineinMono", false));
    // Mono and swap are checked together: switching mono on must leave an explicit false for swap
    // in the file.
    EXPECT_FALSE(ini->readBool("audio", "lineinSwap", true));
    EXPECT_TRUE(logText().contains("FrameOptionsAudio.sSpeedButton4Click: lineinDCfilterIdx:=3"));
    // A second click switches the filter off, which is stored as index 0 and not by removing the
    // key.
    p.humFilterButton->click();
    EXPECT_EQ(freshIni()->readInteger("audio", "lineinDCfilterIdx", -1), 0);
    p.eqButton->click();
    EXPECT_FALSE(App->doDCdetection);
    EXPECT_FALSE(p.eqPanel->isVisibleTo(&p));
}

// One text typed into a field and whether saving must accept it.
struct Refusal {
    const char* text;
    bool ok;
};

TEST_F(AudioPageTest, FieldsRefuseWhatTheEngineCannotUseAndKeepTheStoredValue)
{
    auto& p = open();
    // Written after opening, so the old value is in the file while the field gets each row's text.
    // A refused row must leave exactly this value.
    App->Ini->writeString("audio", "inputMp3Stream", "http://old.example/stream");
    const Refusal addresses[] = {{"", false},
                                 {"   ", false},
                                 {"ftp://radio.example/live", false},
                                 {"radio.example:8000/live", false},
                                 {"http://", false},
                                 {"https://radio.example/live.mp3", true}};
    for (const auto& a : addresses) {
        SCOPED_TRACE(a.text);
        // Without clearing, hints from earlier rows would still be in the list and the exact
        // comparison below would fail.
        dialogs.hints.clear();
        p.streamInEdit->setText(a.text);
        p.streamInSaveButton->click();
        EXPECT_EQ(freshIni()->readString("audio", "inputMp3Stream"),
                  a.ok ? QString(a.text) : QString("http://old.example/stream"));
        EXPECT_EQ(dialogs.hints, a.ok ? QStringList() : QStringList({"Неверный адрес"}));
        if (a.ok)
            App->Ini->writeString("audio", "inputMp3Stream", "http://old.example/stream");
    }

    // Accepted ports are whole numbers from 1 to 65535: 0 and 70000 fall just outside either end,
    // and 65535 is the highest that passes.
    const Refusal ports[] = {{"abc", false}, {"0", false}, {"70000", false}, {"65535", true}, {"8090", true}};
    for (const auto& t : ports) {
        SCOPED_TRACE(t.text);
        dialogs.hints.clear();
        // 8089 is put back for each row and is not among the typed ports, so an accepted row is
        // told apart from a refused one.
        App->Ini->writeInteger("audio", "output2Mp3StreamPort", 8089);
        p.previewPortEdit->setText(t.text);
        p.previewPortSaveButton->click();
        EXPECT_EQ(freshIni()->readInteger("audio", "output2Mp3StreamPort", 0), t.ok ? QString(t.text).toInt() : 8089);
        EXPECT_EQ(dialogs.hints, t.ok ? QStringList() : QStringList({"Неверный порт"}));
        // the link shows the field's text either way
        EXPECT_EQ(p.linkLabel->property("link").toString(), QString("http://192.168.5.7:") + t.text);
    }

    // A server is a host with a port and perhaps a path. A missing port, one out of range, a blank
    // inside the host or a scheme in front is refused; blanks around the text are cut off before
    // storing.
    const Refusal servers[] = {{"", false},           {"radio.example", false},      {"radio.example:0", false},
                               {"radio.example:70000", false}, {"radio example:8000", false}, {"http://radio.example:8000", false},
                               {" 10.0.0.2:8000/live ", true}};
    for (const auto& s : servers) {
        SCOPED_TRACE(s.text);
        dialogs.hints.clear();
        App->Ini->writeString("audio", "outputMp3StreamUrl", "127.0.0.1:8000");
        p.streamOutServerEdit->setText(s.text);
        p.streamOutPassEdit->setText("секрет");
        p.streamOutSaveButton->click();
        EXPECT_EQ(freshIni()->readString("audio", "outputMp3StreamUrl"), s.ok ? QString(s.text).trimmed() : "127.0.0.1:8000");
        EXPECT_EQ(dialogs.hints.size(), s.ok ? 0 : 1);
    }
}

TEST_F(AudioPageTest, PreviewLineOutOnTheAirsCardIsRefusedEachTime)
{
    App->Ini->writeInteger("audio", "outputDeviceIdx0", 0);
    App->Ini->writeInteger("audio", "outputDeviceIdx1", 0);
    auto& p = open();
    // Two rounds, because a refusal has to put the switch back to off: if it stayed on, the second
    // click would switch it off and no hint would come.
    for (int i = 0; i < 2; ++i) {
        dialogs.hints.clear();
        p.previewLineOutSwitch->click();
        EXPECT_FALSE(p.previewLineOutSwitch->isChecked());
        EXPECT_EQ(dialogs.hints, QStringList({"Выберите другую аудиокарту"}));
        EXPECT_EQ(App->previewLineOutEnabled, 0);
        EXPECT_FALSE(freshIni()->readBool("audio", "outputAudio2", true));
        EXPECT_TRUE(p.previewLineOutSwitch->toolTip().isEmpty());  // its own hint stays away meanwhile
    }
    // The page stays open while the card index changes, so the switch must read the index at the
    // click and not keep the one from opening.
    App->Ini->writeInteger("audio", "outputDeviceIdx1", 1);
    p.previewLineOutSwitch->click();
    EXPECT_TRUE(p.previewLineOutSwitch->isChecked());
    EXPECT_EQ(App->previewLineOutEnabled, 1);
    EXPECT_TRUE(freshIni()->readBool("audio", "outputAudio2", false));
    // The tooltip returns some time after the hint, so the event loop has to run before it can be
    // seen.
    EXPECT_TRUE(waitFor([&] { return !p.previewLineOutSwitch->toolTip().isEmpty(); }));
}

TEST_F(AudioPageTest, StreamInWithoutAnAddressStaysOffAndComesBackLater)
{
    auto& p = open();
    p.streaminSwitch->click();
    EXPECT_FALSE(p.streaminSwitch->isChecked());
    // After the refusal the switch is off and also disabled for a while; the wait below lets it
    // come back before the next click, which a disabled button would ignore.
    EXPECT_FALSE(p.streaminSwitch->isEnabled());
    EXPECT_EQ(dialogs.hints, QStringList({"Нет адреса!"}));
    EXPECT_TRUE(freshIni()->valueExists("air", "streaminEnabled"));
    EXPECT_FALSE(freshIni()->readBool("air", "streaminEnabled", true));
    EXPECT_TRUE(waitFor([&] { return p.streaminSwitch->isEnabled(); }));
    // The address is typed but not saved here, and the next click already finds one.
    p.streamInEdit->setText("http://radio.example/live");
    p.streaminSwitch->click();
    EXPECT_TRUE(p.streaminSwitch->isChecked());
    EXPECT_TRUE(freshIni()->readBool("air", "streaminEnabled", false));
}

TEST_F(AudioPageTest, LineInNoKeepsTheSwitchTheKeyAndTheEngineAsTheyWere)
{
    playOn(1, 5);
    auto& p = open();
    // The click below toggles, so the rest of the test means something only if the switch starts
    // on.
    ASSERT_TRUE(p.lineinSwitch->isChecked());
    // The equaliser is opened first to show both outcomes: No leaves it open, Yes closes it
    // together with the line input.
    p.eqButton->click();
    dialogs.answerYes = false;
    p.lineinSwitch->click();
    EXPECT_EQ(dialogs.questions, QStringList({"У вас, похоже, эфир. Это действие оборвёт трек"}));
    EXPECT_TRUE(p.lineinSwitch->isChecked());
    EXPECT_TRUE(freshIni()->readBool("air", "lineinEnabled", false));
    // No restart may be asked for after No, as a restart would cut the track that is playing.
    EXPECT_EQ(reinits, 0);
    EXPECT_TRUE(App->bassIsPlay(1));
    EXPECT_TRUE(p.eqButton->isChecked());

    dialogs.answerYes = true;
    p.lineinSwitch->click();
    EXPECT_FALSE(p.lineinSwitch->isChecked());
    EXPECT_FALSE(freshIni()->readBool("air", "lineinEnabled", true));
    EXPECT_EQ(reinits, 1);
    EXPECT_FALSE(p.eqButton->isChecked());  // the equaliser goes with the line input
    EXPECT_FALSE(p.eqPanel->isVisibleTo(&p));
    EXPECT_FALSE(App->doDCdetection);
}

TEST_F(AudioPageTest, StreamOutSwitchAsksWhileOnAirAndKeepsTheKeyAfterNo)
{
    playOn(2, 6);
    auto& p = open();
    dialogs.answerYes = false;
    p.streamOutSwitch->click();
    EXPECT_EQ(dialogs.questions, QStringList({"У вас, похоже, играет эфир. Прервать?"}));
    // The switch has already moved when the question appears, so the key is what shows that No
    // stopped the change before it was stored.
    EXPECT_TRUE(freshIni()->readBool("audio", "outputMp3Stream", false));
    EXPECT_EQ(reinits, 0);
    dialogs.answerYes = true;
    p.streamOutSwitch->click();
    EXPECT_EQ(reinits, 1);
}

TEST_F(AudioPageTest, LeavingStopsATestItemOnDeck2ButNotARealTrackOnDeck1)
{
    playOn(1, 5);
    // Deck 2 plays with -1 where deck 1 has 5; that argument is the difference that decides which
    // deck leaving the page stops.
    playOn(2, -1);
    auto& p = open();
    p.eqButton->click();
    p.Inout();
    EXPECT_FALSE(p.inited);
    EXPECT_FALSE(App->doDCdetection);
    // The stop is not immediate: the library's clock is moved on by 700 ms, then the queued events
    // are handled, and only then are the decks compared.
    lib().advance(700);
    QCoreApplication::processEvents();
    EXPECT_TRUE(App->bassIsPlay(1));
    EXPECT_FALSE(App->bassIsPlay(2));
    p.Inout();  // again: nothing more happens
    EXPECT_TRUE(App->bassIsPlay(1));
}

TEST_F(AudioPageTest, ControlsAreNamedForScreenReaders)
{
    auto& p = open();
    EXPECT_EQ(p.streamOutSaveButton->accessibleName(), "Сохранить сервер и пароль стрима");
    EXPECT_EQ(p.streamOutPassEdit->accessibleName(), "Пароль");
    EXPECT_EQ(p.streamInSaveButton->accessibleName(), "Сохранить адрес входящего потока");
    EXPECT_EQ(p.previewPortSaveButton->accessibleName(), "Сохранить порт прослушки");
    for (auto* w : p.findChildren<QWidget*>()) {
        // Widgets that cannot take focus, plain labels and Qt's own inner parts, whose object
        // names start with qt_, are left out of the naming rule.
        if (w->focusPolicy() == Qt::NoFocus || qobject_cast<QLabel*>(w) || w->objectName().startsWith("qt_"))
            continue;
        // The class and object name go into the message because the loop finds widgets by itself
        // and a bare failure would not say which one.
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
}

}  // namespace
