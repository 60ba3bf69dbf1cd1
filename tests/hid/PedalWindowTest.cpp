/*
 * Drives the pedal window through its own buttons from the options frame, with whatever HID
 * devices the machine has. One test opens it in debug mode, learns an action and fires it without
 * a device; the other checks that the button is hidden otherwise.
 */
#include "settings/DevReader.h"
#include "settings/UnitFrameOptions.h"
#include "support/AppFixture.h"

namespace {

class PedalWindow : public AppFixture {};

TEST_F(PedalWindow, InDebugModeTheMenuOpensThePedalToolWhichReportsTheDevicesItFinds)
{
    App->debug_mode = true;
    QWidget host;
    auto* menu = new TFrameOptions(&host);
    // A child counts as visible only when its parents are shown, so the host is shown before the
    // check.
    host.show();
    ASSERT_TRUE(menu->OptionsSpeedButtonHID->isVisible());
    menu->OptionsSpeedButtonHID->click();
    const auto tools = menu->findChildren<TDevReaderForm*>();
    ASSERT_EQ(tools.size(), 1);
    TDevReaderForm* tool = tools[0];
    EXPECT_EQ(tool->windowTitle(), QStringLiteral("ПЕДАЛЬ"));
    EXPECT_TRUE(tool->isVisible());
    const auto found = zhid::enumerate();
    EXPECT_EQ(tool->ComboBox1->count(), found.size());
    if (found.isEmpty())
        EXPECT_TRUE(tool->HistoryListBox->toPlainText().contains(QStringLiteral("Устройства HID не найдены")));
    EXPECT_TRUE(logText().contains(QStringLiteral("DevReaderForm.Start calls Enumerate")));
    EXPECT_EQ(tool->LearnBox->count(), 17);
    EXPECT_EQ(tool->LearnBoxResu->count(), 18);

    // Without a device: reading does not start, writing says so, the test buttons still show.
    tool->ReadBtn->click();
    EXPECT_FALSE(tool->ReadBtn->isChecked());
    tool->WriteBtnClick();
    EXPECT_TRUE(tool->HistoryListBox->toPlainText().contains(QStringLiteral("Not assigned")));
    // Row 4 is action 5 and button 2 is column 2, so the test value 0x80 appears in the third box
    // and is learned as 128.
    tool->LearnBox->setCurrentRow(4);
    tool->RadioGroup1->button(2)->click();
    tool->Button2Click(true);
    EXPECT_EQ(tool->Edits[2]->text(), QStringLiteral("80 "));
    EXPECT_EQ(tool->Edits[0]->text(), QStringLiteral("00 "));

    // Learning from the shown value and the result line.
    tool->learnButton->click();
    EXPECT_EQ(App->Ini->readInteger(QStringLiteral("USB"), QStringLiteral("LearnBox5_item"), -1), 2);
    EXPECT_EQ(tool->LearnBoxResu->item(4)->text(), QStringLiteral("№2 = 128 o1 - "));
    EXPECT_EQ(tool->Label8rrrrrrrrr->text(), QStringLiteral("хх хх 80 хх хх хх хх хх "));
    // The same test value now matches what was learned, so it raises the event of action 5.
    tool->Button2Click(true);
    EXPECT_TRUE(tool->HistoryListBox->toPlainText().contains(QStringLiteral("]NEXT TRACK")));

    // A second press makes a second window.
    menu->OptionsSpeedButtonHID->click();
    EXPECT_EQ(menu->findChildren<TDevReaderForm*>().size(), 2);
}

TEST_F(PedalWindow, OutsideDebugModeTheButtonIsHidden)
{
    App->debug_mode = false;
    QWidget host;
    auto* menu = new TFrameOptions(&host);
    // With the host shown, only the button's own state can make it invisible.
    host.show();
    EXPECT_FALSE(menu->OptionsSpeedButtonHID->isVisible());
}

}  // namespace
