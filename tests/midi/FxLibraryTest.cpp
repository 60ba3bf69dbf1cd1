/*
 * Follows an effect from its file on disk to a row of the fx table, to a key code bound to that
 * row, and to the player that sounds it. The fixture tests run on the started program: they change
 * the table with sql(), feed keys through DoMidiInData or the fake backend, and read the result
 * from the rows, the players and the log. The two MidiKeys tests need no program, since the router
 * takes its surroundings as callables and chooseInput works on plain lists. Row numbers rest on
 * fxRows() sorting by id.
 */
#include "MidiHarness.h"

#include "platform/sys/IniFile.h"

namespace {

using Router = zset::MidiKeyRouter;

// The fixture creates jingle before intro, yet intro is row 0, so rows follow the names and not
// the order of creation. A title loses every trailing .mp3 (jingle.mp3.mp3 becomes jingle) while
// filename keeps the full path.
TEST_F(MidiFixture, AtFirstStartEveryEffectFileBecomesAnActiveUnboundRowWithTheLogo)
{
    const auto rows = fxRows();
    ASSERT_EQ(rows.size(), 2u);  // no row for the folder named x.mp3
    EXPECT_EQ(rows[0].title, QStringLiteral("intro"));
    EXPECT_EQ(rows[1].title, QStringLiteral("jingle"));
    EXPECT_EQ(rows[0].filename, fxFolder() + QStringLiteral("/intro.mp3"));
    EXPECT_EQ(rows[1].filename, fxFolder() + QStringLiteral("/jingle.mp3.mp3"));
    for (const auto& r : rows) {
        EXPECT_EQ(r.active, 1);
        EXPECT_TRUE(r.midi.isEmpty());
        QImage pic;
        ASSERT_TRUE(pic.loadFromData(r.avatara));
        EXPECT_EQ(pic.size(), App->logoImageList().first().size());
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("MidiForm.recreateAllFx done")));
}

// With no active row left, the start looks at the folder again. It may only append: zap gets id
// order 2 and active=1, while the two old rows keep their binding, picture and switched-off state.
TEST_F(MidiFixture, SwitchedOffRowsAreKeptAtStartAndNewFilesGetARow)
{
    sql(QStringLiteral("update fx set active=0"));
    // A one-byte picture is enough here, because it would be replaced by the logo if the start
    // rebuilt the row.
    sql(QStringLiteral("update fx set midi='90 3c', avatara=x'01' where title='intro'"));
    effect(QStringLiteral("zap.mp3"));
    restartApp();
    const auto rows = fxRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].title, QStringLiteral("intro"));
    EXPECT_EQ(rows[0].midi, QStringLiteral("90 3c"));
    EXPECT_EQ(rows[0].avatara, QByteArray("\x01"));
    EXPECT_EQ(rows[0].active, 0);
    EXPECT_EQ(rows[1].active, 0);
    EXPECT_EQ(rows[2].title, QStringLiteral("zap"));
    EXPECT_EQ(rows[2].active, 1);
}

// One active row is enough to stop the start from scanning: jingle.mp3.mp3 is still in the folder
// but gets no row back. Only the explicit recreateAllFx() restores it, and that also drops the
// bindings.
TEST_F(MidiFixture, ATableWithAnActiveRowIsLeftAsItIsAtStartAndTheResetRebuildsIt)
{
    sql(QStringLiteral("delete from fx where title='jingle'"));
    sql(QStringLiteral("update fx set midi='90 3c'"));
    restartApp();
    ASSERT_EQ(fxRows().size(), 1u);
    zset::appFxLibrary()->recreateAllFx();
    const auto rows = fxRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].midi.isEmpty());
}

// The low half of the status is the channel, so 0xB0 and 0xE0 are ignored while 0xB1 and 0xE1 on
// the next channel give codes. The code is two lowercase hex pairs: 0xC3 with 0x05 gives "c3 05".
TEST(MidiKeys, TheCodeIsStatusAndFirstDataByteAndOnlyChannelOneControllersAndRealtimeAreIgnored)
{
    const struct {
        uint8_t status, data1;
        bool ignored;
        const char* code;
    } cases[] = {{0x90, 0x3C, false, "90 3c"}, {0x80, 0x3C, false, "80 3c"}, {0xB0, 0x07, true, ""},
                 {0xB1, 0x07, false, "b1 07"}, {0xE0, 0x00, true, ""},      {0xE1, 0x00, false, "e1 00"},
                 {0xFE, 0x00, true, ""},       {0xF8, 0x00, true, ""},      {0xFA, 0x00, true, ""},
                 {0xFF, 0x00, true, ""},       {0xC3, 0x05, false, "c3 05"}};
    for (const auto& c : cases) {
        QStringList plays;
        // The callables are matched by position. The first turns a code into a file and knows just
        // "90 3c"; an empty string means that nothing is bound.
        Router router({[](const QString& code) { return code == "90 3c" ? QStringLiteral("/fx/a.mp3") : QString(); },
                       [&](int p, const QString& f) { plays << QString::number(p) + f; }, [](int, float) {},
                       [] { return 0.8f; }, [](const QString&) {}});
        // route() reports whether the message counted as a key, not whether a file was found: 80
        // 3c has no file and still returns true. The router is new for each case, so an ignored
        // status leaves lastCode empty.
        EXPECT_EQ(router.route(c.status, c.data1, false), !c.ignored) << std::hex << int(c.status);
        EXPECT_EQ(router.lastCode, QString::fromLatin1(c.code));
        EXPECT_EQ(Router::ignored(c.status), c.ignored);
    }
}

// Player 5 sounds effects and player 0 is the preview. The choice depends on both the window being
// shown and sCheckBox1 being ticked, so the test goes through hidden, shown and ticked, then shown
// and unticked.
TEST_F(MidiFixture, ABoundKeyPlaysOnTheEffectsPlayerAtTheEffectsVolumeAndOnPreviewWhileTheWindowPreListens)
{
    App->Ini->writeFloat(QStringLiteral("audio"), QStringLiteral("fxVolume"), 0.6);
    sql(QStringLiteral("update fx set midi='90 3c' where title='intro'"));
    const QString intro = fxFolder() + QStringLiteral("/intro.mp3");
    form().DoMidiInData(1, 0x90, 0x3C, 0x64);
    EXPECT_EQ(App->bassPlayers[5].filename, intro);
    EXPECT_FLOAT_EQ(App->bassPlayers[5].volume, 0.6f);
    EXPECT_TRUE(App->bassPlayers[0].filename.isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("DoMidiInData: 90 3c, fx filename=") + intro));

    App->bassStop(5, 0);
    form().show();
    // Velocity is not part of the code, so 90 3c with velocity 0 finds the same row as a real
    // strike.
    form().DoMidiInData(1, 0x90, 0x3C, 0x00);  // velocity 0: the same key
    EXPECT_EQ(App->bassPlayers[0].filename, intro);
    form().sCheckBox1->setChecked(false);
    App->bassStop(0, 0);
    // A release sent as 0x80 makes the code 80 3c, which no row holds, so the log line ends right
    // after "filename=".
    form().DoMidiInData(1, 0x80, 0x3C, 0x00);  // the release is not bound
    EXPECT_TRUE(logHasLine(QStringLiteral("DoMidiInData: 80 3c, fx filename=")));
    form().DoMidiInData(1, 0x90, 0x3C, 0x40);
    EXPECT_EQ(App->bassPlayers[5].filename, intro);
    form().hide();
}

// Both rows get the code 91 10 and the lookup settles on intro, the row with the lower id.
// Inactive rows are left out of the lookup even though their binding stays in the table.
TEST_F(MidiFixture, TwoRowsOnOneCodePlayOneAndASwitchedOffRowNone)
{
    sql(QStringLiteral("update fx set midi='91 10'"));
    auto lib = zset::appFxLibrary();
    EXPECT_EQ(lib->lookUp(QStringLiteral("91 10")), fxFolder() + QStringLiteral("/intro.mp3"));
    sql(QStringLiteral("update fx set active=0"));
    EXPECT_TRUE(lib->lookUp(QStringLiteral("91 10")).isEmpty());
}

// -1 means that no input is chosen. An empty or unmatched saved name falls back to a name with
// "Keyboard" in it, index 1 of plain; lists without such a name give -1.
TEST(MidiKeys, TheInputIsChosenByItsSavedNameWithoutPortNumbersElseByKey)
{
    using L = zset::MidiFormLogic;
    const QStringList plain{"Synth", "USB MIDI Keyboard"};
    const QStringList alsa{"Synth:Synth MIDI 1 20:0", "Pads:Pads MIDI 1 24:0"};
    EXPECT_EQ(L::chooseInput(plain, QString()), 1);
    EXPECT_EQ(L::chooseInput(plain, QStringLiteral("Synth")), 0);
    EXPECT_EQ(L::chooseInput(plain, QStringLiteral("Gone")), 1);
    EXPECT_EQ(L::chooseInput({"Synth", "Pads"}, QStringLiteral("Gone")), -1);
    EXPECT_EQ(L::chooseInput(alsa, QStringLiteral("Pads:Pads MIDI 1")), 1);
    // The saved 28:0 and the listed 24:0 are both left out of the comparison, so a device keeps
    // matching after its numbers change.
    EXPECT_EQ(L::chooseInput(alsa, QStringLiteral("Pads:Pads MIDI 1 28:0")), 1);  // re-plugged
    EXPECT_EQ(L::chooseInput(alsa, QStringLiteral("pads:pads midi 1")), -1);     // case counts
    EXPECT_EQ(L::chooseInput({}, QStringLiteral("Synth")), -1);
}

TEST_F(MidiFixture, AtStartTheKeyboardIsOpenedAndNothingIsWritten)
{
    EXPECT_TRUE(form().inited());
    EXPECT_TRUE(backend->isOpenInput(1));
    EXPECT_FALSE(backend->isOpenInput(0));
    EXPECT_FALSE(App->Ini->valueExists(QStringLiteral("ui"), QStringLiteral("midiInput")));
    // A tick by the operator is remembered without port numbers.
    backend->ins = QStringList{"Synth", "Pads:Pads MIDI 1 24:0"};
    // The button reads the device list again; without it the window would still show the names
    // from the start.
    form().sBitBtn1Click();
    form().lbxInputDevices->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(App->Ini->readString(QStringLiteral("ui"), QStringLiteral("midiInput"), QString()),
              QStringLiteral("Pads:Pads MIDI 1"));
    // The device now has another position and another port number, so opening input 0 can only
    // come from the saved name.
    backend->ins = QStringList{"Pads:Pads MIDI 1 28:0", "Synth"};
    form().sBitBtn1Click();
    EXPECT_TRUE(backend->isOpenInput(0));
}

// Three messages go in and two count: the clock byte 0xF8 is neither logged nor echoed. The log
// puts the newest line on top, so 90 3c stands above c0 05, while the echo keeps the order of
// arrival.
TEST_F(MidiFixture, KeysFromTheDeviceArriveThroughTheMainThreadAndTheWindowEchoesAndLogsThem)
{
    sql(QStringLiteral("update fx set midi='90 3c' where title='jingle'"));
    form().show();
    form().lbxOutputDevices->item(0)->setCheckState(Qt::Checked);
    backend->play(1, {{0xF8}, {0xC0, 0x05}, {0x90, 0x3C, 0x64}});
    // play() has already joined its thread, but the messages reach the window through the event
    // loop, so the test has to wait for the second line.
    ASSERT_TRUE(waitFor([] { return form().memLog->toPlainText().count('\n') == 2; }));
    EXPECT_EQ(form().memLog->toPlainText(), QStringLiteral("90 3c\nc0 05\n"));
    ASSERT_EQ(backend->sent.size(), 2u);
    EXPECT_EQ(backend->sent[0], (std::vector<uint8_t>{0xC0, 0x05}));
    EXPECT_EQ(backend->sent[1], (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    EXPECT_EQ(App->bassPlayers[0].filename, fxFolder() + QStringLiteral("/jingle.mp3.mp3"));
    form().hide();
}

// The first press comes before any key and must only show the message. After 0x99 0x24 the code 99
// 24 goes to the grid's current row, which is set to 1 so that a write to the first row would
// show.
TEST_F(MidiFixture, BindingNeedsAStruckKeyAndThenBindsItToTheCurrentRow)
{
    form().show();
    form().sSpeedButton3Click();
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Нажмите midi-клавишу и затем назначьте её")});
    EXPECT_TRUE(fxRows()[1].midi.isEmpty());
    form().DoMidiInData(0, 0x99, 0x24, 0x7F);
    form().sDBCtrlGridFx->setCurrentIndex(form().fxModel().index(1, zset::FxTableModel::colTitle));
    form().sSpeedButton3Click();
    EXPECT_EQ(fxRows()[1].midi, QStringLiteral("99 24"));
    form().hide();
}

class MidiFailingDevice : public MidiFixture {
protected:
    void prepareFolder() override
    {
        // This has to be set before the base call, which copies the list into the backend that the
        // program opens at its start.
        failing = QStringList{QStringLiteral("USB MIDI Keyboard")};
        MidiFixture::prepareFolder();
    }
};

// The failed open happens during the fixture's start, so the test begins by reading its traces.
// The start still completes, the device stays unticked, and refreshing the list tries the open
// again.
TEST_F(MidiFailingDevice, ADeviceThatFailsToOpenIsLoggedAndTheKeysStillWorkAfterObnovit)
{
    EXPECT_TRUE(form().inited());
    EXPECT_TRUE(logText().contains(QStringLiteral("MidiForm: не открывается вход USB MIDI Keyboard: device busy")));
    EXPECT_FALSE(form().lbxInputDevices->item(1)->checkState() == Qt::Checked);
    backend->failingInputs.clear();
    form().sBitBtn1Click();
    EXPECT_TRUE(backend->isOpenInput(1));
}

}  // namespace
