/*
 * Drives the audio device dialog over made-up device lists and checks the audio keys it stores,
 * whether it restarts the engine, and how it closes. The stored keys go into the settings first,
 * then open() builds the dialog from the fake lists and swaps its restart hook for a counter, and
 * the test selects rows and presses Save, Enter or Escape. Results are read back from the settings
 * file, not from the widgets alone. The table at the end skips the dialog and calls the
 * number-and-name lookup directly.
 */
#include "PageHarness.h"
#include "settings/AudioDevicesDialogUnit.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

// The outputs count includes the "No sound" row, so fakeLists(8, 2) gives rows 0 to 7 with cards 1
// to 7, and a card's number equals its row. Card 3 is the unavailable one and card 2 the system
// default.
zset::DeviceLists fakeLists(int outputs, int inputs)
{
    zset::DeviceLists l;
    l.outputs.push_back({"No sound", true, false});
    for (int i = 1; i < outputs; ++i)
        l.outputs.push_back({QString("Карта %1").arg(i), i != 3, i == 2});
    for (int i = 0; i < inputs; ++i)
        l.inputs.push_back({QString("Вход %1").arg(i), true, i == 0});
    return l;
}

class AudioDevicesDialogTest : public PageFixture {
protected:
    // The hook captures the fixture, so the dialog must not outlive it. The counter keeps adding
    // up over several dialogs until a test resets it.
    std::unique_ptr<TAudioDevicesDialogForm> open(const zset::DeviceLists& lists)
    {
        auto d = std::make_unique<TAudioDevicesDialogForm>(nullptr, lists);
        d->reinit = [this] { ++reinits; };
        return d;
    }
    QByteArray iniBytes() const
    {
        QFile f(App->Ini->fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A list can have a current row that is not selected, so the selection is tested first and -1
    // means no choice is shown.
    static int row(QListWidget* l) { return l->selectedItems().isEmpty() ? -1 : l->currentRow(); }
    int reinits = 0;
};

TEST_F(AudioDevicesDialogTest, ListsTheFirstThirtyDevicesAndMarksTheOnesThatAreNotThere)
{
    // 35 outputs exceed the limit of 30, so rows 0 to 29 remain and the last is card 29; the two
    // inputs stay whole.
    auto d = open(fakeLists(35, 2));
    ASSERT_EQ(d->ListBoxAir->count(), 30);
    ASSERT_EQ(d->ListBoxPreview->count(), 30);
    ASSERT_EQ(d->ListBoxLineIn->count(), 2);
    EXPECT_EQ(d->ListBoxAir->item(0)->text(), "No sound");
    EXPECT_EQ(d->ListBoxAir->item(29)->text(), "Карта 29");
    EXPECT_EQ(d->ListBoxPreview->item(3)->text(), "Карта 3 (недоступно)");
    EXPECT_EQ(d->windowTitle(), "Настройка звукового тракта");
    // each list is named by its heading, and the heading's buddy is the list
    EXPECT_EQ(d->ListBoxAir->accessibleName(), "Line Out Эфир");
    EXPECT_EQ(d->ListBoxPreview->accessibleName(), "Line Out Прослушка");
    EXPECT_EQ(d->ListBoxLineIn->accessibleName(), "Line In");
    // The dialog is never shown here, so isVisible() would be false throughout; isVisibleTo()
    // tells whether the label would appear along with it.
    EXPECT_FALSE(d->WarningLabel->isVisibleTo(d.get()));
    d->ListBoxPreview->setCurrentRow(2);
    EXPECT_TRUE(d->WarningLabel->isVisibleTo(d.get()));
    EXPECT_EQ(d->WarningLabel->text(), "сброс аудиокарт остановит звучание");
}

struct ConfirmCase {
    const char* name;
    std::vector<std::pair<const char*, QString>> stored;  // audio keys before
    // -2 is used because -1 already means "no row" to a list widget.
    int air, preview, input;                               // the user's choice; -2 leaves the list as shown
    bool changed;
    // The listed keys must exist in the file, even those expected to be empty; keys left out of a
    // case are not compared.
    std::vector<std::pair<const char*, QString>> after;    // audio keys after ("" absent)
};

TEST_F(AudioDevicesDialogTest, ConfirmationStoresWhatDiffersAndStartsTheEngineOnlyThen)
{
    // With nothing stored, rows 1, 0 and 0 are shown, and saving them untouched still counts as a
    // change because the keys were absent. Number 40 without a name fits none of the 8 rows and
    // becomes -1. Number 1 with the name of card 4 selects row 4, so the new number is stored
    // without the user choosing anything.
    const ConfirmCase cases[] = {
        {"first start stores the first card unchanged", {}, -2, -2, -2, true,
         {{"outputDeviceIdx1", "1"}, {"outputDeviceName1", "Карта 1"}, {"outputDeviceIdx0", "0"},
          {"outputDeviceName0", "No sound"}, {"inputDeviceIdx0", "0"}, {"inputDeviceName0", "Вход 0"}}},
        {"a number beyond the list is stored as -1",
         {{"outputDeviceIdx1", "40"}, {"outputDeviceIdx0", "0"}, {"inputDeviceIdx0", "0"}}, -2, -2, -2, true,
         {{"outputDeviceIdx1", "-1"}, {"outputDeviceName1", ""}, {"outputDeviceIdx0", "0"}}},
        {"a choice stores its number and name",
         {{"outputDeviceIdx1", "1"}, {"outputDeviceName1", "Карта 1"}, {"outputDeviceIdx0", "0"},
          {"outputDeviceName0", "No sound"}, {"inputDeviceIdx0", "0"}, {"inputDeviceName0", "Вход 0"}},
         5, -2, 1, true,
         {{"outputDeviceIdx1", "5"}, {"outputDeviceName1", "Карта 5"}, {"inputDeviceIdx0", "1"},
          {"inputDeviceName0", "Вход 1"}}},
        {"a card that moved is shown and kept where its name is",
         {{"outputDeviceIdx1", "1"}, {"outputDeviceName1", "Карта 4"}, {"outputDeviceIdx0", "0"},
          {"outputDeviceName0", "No sound"}, {"inputDeviceIdx0", "0"}, {"inputDeviceName0", "Вход 0"}},
         -2, -2, -2, true, {{"outputDeviceIdx1", "4"}, {"outputDeviceName1", "Карта 4"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys left by the previous case would otherwise be taken for stored choices.
        App->Ini->eraseSection("audio");
        for (const auto& [k, v] : c.stored)
            App->Ini->writeString("audio", k, v);
        reinits = 0;
        auto d = open(fakeLists(8, 2));
        if (c.air != -2)
            d->ListBoxAir->setCurrentRow(c.air);
        if (c.preview != -2)
            d->ListBoxPreview->setCurrentRow(c.preview);
        if (c.input != -2)
            d->ListBoxLineIn->setCurrentRow(c.input);
        d->SaveButton->click();
        EXPECT_EQ(d->changed, c.changed);
        EXPECT_EQ(reinits, c.changed ? 1 : 0);
        EXPECT_EQ(d->result(), QDialog::Accepted);
        auto ini = freshIni();
        for (const auto& [k, v] : c.after) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(ini->valueExists("audio", k));
            EXPECT_EQ(ini->readString("audio", k), v);
        }
    }
}

TEST_F(AudioDevicesDialogTest, NoChangeWritesNothingAndClosingStoresNothing)
{
    // The numbers and names agree with the fake lists, so nothing has moved and what the dialog
    // would store equals what is already there.
    App->Ini->writeInteger("audio", "outputDeviceIdx1", 2);
    App->Ini->writeString("audio", "outputDeviceName1", "Карта 2");
    App->Ini->writeInteger("audio", "outputDeviceIdx0", 0);
    App->Ini->writeString("audio", "outputDeviceName0", "No sound");
    App->Ini->writeInteger("audio", "inputDeviceIdx0", 1);
    App->Ini->writeString("audio", "inputDeviceName0", "Вход 1");
    const QByteArray before = iniBytes();

    auto d = open(fakeLists(8, 2));
    EXPECT_EQ(row(d->ListBoxAir), 2);
    EXPECT_EQ(row(d->ListBoxLineIn), 1);
    d->SaveButton->click();
    EXPECT_FALSE(d->changed);
    EXPECT_EQ(reinits, 0);
    EXPECT_EQ(iniBytes(), before);

    // a choice, then Esc: nothing stored
    auto e = open(fakeLists(8, 2));
    e->show();
    e->ListBoxAir->setCurrentRow(6);
    QTest::keyClick(e->ListBoxAir, Qt::Key_Escape);
    // A dialog still open also reports Rejected, so the visibility check below is what proves that
    // Escape closed it.
    EXPECT_EQ(e->result(), QDialog::Rejected);
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(reinits, 0);
    EXPECT_EQ(iniBytes(), before);
}

TEST_F(AudioDevicesDialogTest, EnterInAListConfirmsTheChoice)
{
    auto d = open(fakeLists(8, 2));
    d->show();
    d->ListBoxAir->setFocus();
    QTest::keyClick(d->ListBoxAir, Qt::Key_Down);
    EXPECT_EQ(row(d->ListBoxAir), 2);
    QTest::keyClick(d->ListBoxAir, Qt::Key_Return);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // -9 is not a number the dialog stores, so a missing key cannot pass for a choice.
    EXPECT_EQ(freshIni()->readInteger("audio", "outputDeviceIdx1", -9), 2);
    EXPECT_EQ(reinits, 1);
}

// The choice the engine makes from a stored number and name.
TEST(DeviceChoice, AStoredNameWinsOverItsNumberAndAMissingNumberGoesToTheDefault)
{
    const QList<zdev::DeviceEntry> list = {{"No sound", true, false}, {"USB", true, false}, {"Встроенная", true, true}};
    struct Case {
        int idx;
        QString name;
        bool toDefault;
        int want;
        bool moved;
    } cases[] = {
        {1, "USB", true, 1, false},          // where it was
        {2, "USB", true, 1, true},           // renumbered: follows the name
        {1, "", true, 1, false},             // an older file without a name
        {1, "Другая", true, 1, false},       // the named card is gone, the number stands
        {7, "", true, 2, true},              // gone: the system's default
        {-1, "", true, 2, true},             // never chosen: the default
        {7, "", false, -1, false},           // the dialog shows no choice
        {7, "USB", false, 1, true},          // ...unless the name is there
        {0, "No sound", true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.idx).arg(c.name).toStdString());
        const auto r = zdev::resolveDevice(c.idx, c.name, list, true, c.toDefault, "эфир");
        EXPECT_EQ(r.index, c.want);
        // A non-empty reason is the sign that the result differs from the stored number; finding
        // no device at all, as with 7 and no default allowed, gives -1 and no reason.
        EXPECT_EQ(!r.why.isEmpty(), c.moved) << r.why.toStdString();
    }
    EXPECT_EQ(zdev::defaultDevice({{"No sound", true, false}}, true), 0);
    // With no card flagged as default, the first one after "No sound" is taken.
    EXPECT_EQ(zdev::defaultDevice({{"No sound", true, false}, {"A", true, false}}, true), 1);
    EXPECT_EQ(zdev::defaultDevice({}, false), -1);
}

}  // namespace
