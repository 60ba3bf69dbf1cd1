/*
 * Exercises the page that manages user profiles: rights, on-air choice, names, logins, passwords
 * and avatars. A test moves the current row with select, types into the edit fields or calls a
 * button's handler, and then reads the stored row back to see what was really written. Messages,
 * questions and hints are collected in dialogs, which also supplies the answers, and the old
 * password comes through a static hook. Edits belong to the current row and are posted by Save or
 * by moving to another row, so the order of select, type and save matters.
 */
#include "UsersHarness.h"

#include "settings/UnitFrameProfileRights.h"

#include <QAccessible>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <memory>

namespace {

class ProfileRightsPageTest : public UsersFixture {
protected:
    void SetUp() override
    {
        UsersFixture::SetUp();
        // Replaces the prompt for the old password: it counts the requests and returns whatever
        // the test has put into oldPassword.
        TProfileFrameRights::oldPasswordHook = [this](QWidget*) {
            ++asked;
            return oldPassword;
        };
        page = std::make_unique<TProfileFrameRights>();
        page->resize(1000, 640);
        page->show();
        page->Init();
    }
    void TearDown() override
    {
        // The page goes first, while its hook is still in place. The hook is static and captures
        // this fixture, so it has to be cleared before the fixture dies or it would dangle.
        page.reset();
        TProfileFrameRights::oldPasswordHook = nullptr;
        UsersFixture::TearDown();
    }
    // ASSERT in a void helper leaves the helper and not the test, so after a failed Locate the
    // test goes on with the former row.
    void select(qint64 id) { ASSERT_TRUE(page->usersSource().Locate(int(id))); }
    void type(QLineEdit* field, const QString& text)
    {
        // Typed as a person types it (Cyrillic too), so the field's edit signal runs.
        field->selectAll();
        // The text goes in as one key press, and it replaces the old content because that is
        // selected. A disabled field would ignore the key.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(field, &key);
    }

    std::unique_ptr<TProfileFrameRights> page;
    // Empty until a test sets it, which stands for a prompt that returned no password.
    std::optional<QString> oldPassword;
    int asked = 0;
};

TEST_F(ProfileRightsPageTest, OpeningThePageLeavesNoPlainPasswordAndTheHashesUntouched)
{
    EXPECT_TRUE(page->inited);
    EXPECT_EQ(plainPasswordCount(), 0);
    EXPECT_EQ(storedPassword(adminId), adminHash);
    EXPECT_EQ(storedPassword(djId), djHash);
    EXPECT_EQ(deejayId(), int(adminId)) << "opening writes no setting";
    // Other tests count on these four rows: a delete has to leave three, a refused one four.
    EXPECT_EQ(page->usersModel().rowCount(), 4);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();
}

TEST_F(ProfileRightsPageTest, TheAdministratorCannotBeDeletedNorBarredFromThePage)
{
    select(adminId);
    page->sDBBtnDeleteClick();
    EXPECT_EQ(dialogs.hints, QStringList{QStringLiteral("Нельзя удалить администратора")});
    EXPECT_TRUE(dialogs.questions.isEmpty()) << "no question before a refused delete";
    page->sDBCheckBoxActiveClick();
    // The administrator's row keeps 100 here; the other tests meet 0 for barred, 1 for allowed and
    // 2 for a new guest.
    EXPECT_EQ(field(adminId, "active").toInt(), 100);
    // value() returns an empty string when the list is too short, so a missing hint fails the
    // comparison instead of crashing the test.
    EXPECT_EQ(dialogs.hints.value(1), QStringLiteral("Администратора нельзя отстранить от эфира"));
    EXPECT_EQ(page->usersModel().rowCount(), 4);
}

TEST_F(ProfileRightsPageTest, OnlyThoseAllowedGoOnAirAndBarringTakesThemOff)
{
    select(barredId);
    page->sBitBtnOnAirClick();
    // The refusal leaves the previous person on air instead of clearing the setting.
    EXPECT_EQ(deejayId(), int(adminId));
    EXPECT_EQ(dialogs.hints.value(0), QStringLiteral("Бармалей не допущен до эфира"));
    select(guestId);
    page->sBitBtnOnAirClick();
    EXPECT_EQ(deejayId(), int(guestId));
    EXPECT_EQ(dialogs.hints.value(1), QStringLiteral("Привет, Гость Вася"));
    // Both stand at the row's button, not somewhere under the list.
    const QRect row = page->sDBCtrlGrid1->GetSlotRect(page->sDBCtrlGrid1->PanelIndex());
    ASSERT_EQ(dialogs.hintAreas.size(), 2);
    EXPECT_EQ(dialogs.hintAreas[1], page->sBitBtnOnAir->BoundsRect.translated(row.topLeft()));
    page->sDBCheckBoxActiveClick();  // the guest is barred
    EXPECT_EQ(field(guestId, "active").toInt(), 0);
    // Barring the person on air clears the setting, and 0 means that nobody is on air.
    EXPECT_EQ(deejayId(), 0);
    page->sDBCheckBoxActiveClick();  // and allowed again
    EXPECT_EQ(field(guestId, "active").toInt(), 1);
    EXPECT_EQ(deejayId(), 0) << "allowing puts nobody on air";
    select(djId);
    page->sBitBtnOnAirClick();
    // The deejay is put on air just before this, so the 0 below comes from the button and not from
    // the barring above.
    page->sBitBtnAllOffClick();
    EXPECT_EQ(deejayId(), 0);
}

TEST_F(ProfileRightsPageTest, AReaderHearsTheCurrentRowsOwnRightsNotTheLastPaintedRows)
{
    TzdGrid* grid = page->sDBCtrlGrid1;
    const struct {
        const char* name;
        qint64 id;
        const char* rights;
        bool onAirEnabled;
    } cases[] = {{"barred", 0, "☐ Допущен до эфира ", false}, {"deejay", 0, "☑ Допущен до эфира ", true}};
    // Runs parallel to cases: ids[k] is the row whose expected rights stand in cases[k].
    const qint64 ids[] = {barredId, djId};
    for (int k = 0; k < 2; ++k) {
        select(ids[k]);
        // Every row is painted after the move, so the shared controls last hold another row's.
        grid->grab();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
        ASSERT_TRUE(list);
        // The focused child of the list is its current row, and the children of that row are the
        // controls a reader announces.
        QAccessibleInterface* row = list->focusChild();
        ASSERT_TRUE(row) << cases[k].name;
        QStringList heard;
        // Starts as false, so the deejay case also fails if the on-air button is not found among
        // the children.
        bool onAirEnabled = false;
        for (int i = 0; i < row->childCount(); ++i) {
            QAccessibleInterface* b = row->child(i);
            heard << b->text(QAccessible::Name);
            if (b->text(QAccessible::Name) == QStringLiteral("Сейчас в эфире"))
                onAirEnabled = !b->state().disabled;
        }
        // QStringList::contains compares whole strings, so the box sign and the trailing space are
        // part of what must match.
        EXPECT_TRUE(heard.contains(QString::fromUtf8(cases[k].rights))) << cases[k].name << ": " << heard.join(" | ").toStdString();
        EXPECT_EQ(onAirEnabled, cases[k].onAirEnabled) << cases[k].name;
    }
}

TEST_F(ProfileRightsPageTest, DeletingAsksFirstAndNoKeepsTheRow)
{
    select(djId);
    // The question is asked and declined, so the row has to stay. The same click with Yes then
    // removes it, which shows that the answer made the difference.
    dialogs.answerYes = false;
    page->sDBBtnDeleteClick();
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0],
              QStringLiteral("Удалить профиль диджея \"Диджей Ночь\"?\r\n\r\nОтмена будет невозможна. Если вы хотите "
                             "только закрыть доступ, выключите галочку \"Допущен до эфира\""));
    EXPECT_TRUE(field(djId, "id").isValid());
    dialogs.answerYes = true;
    page->sDBBtnDeleteClick();
    EXPECT_FALSE(field(djId, "id").isValid());
    EXPECT_EQ(page->usersModel().rowCount(), 3);
}

TEST_F(ProfileRightsPageTest, SavingANameNeverAsksForThePassword)
{
    select(djId);
    type(page->sDBEditFio, QStringLiteral("Ночной эфир"));
    page->sDBBtnSave->click();
    // oldPassword is still empty, and the save has to succeed without the hook being called at
    // all.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(field(djId, "fio").toString(), QStringLiteral("Ночной эфир"));
    EXPECT_EQ(storedPassword(djId), djHash);
}

TEST_F(ProfileRightsPageTest, ANewPasswordIsStoredOnlyAfterTheRightOldOne)
{
    select(djId);
    // The password field takes input after this button, so the click has to come before the
    // typing.
    page->sBitBtnChangePassword->click();
    EXPECT_TRUE(page->sDBEditPassword->isEnabled());
    EXPECT_EQ(page->sDBEditPassword->echoMode(), QLineEdit::Password);
    type(page->sDBEditFio, QStringLiteral("Ночь"));
    type(page->sDBEditPassword, QStringLiteral("4321"));
    // A wrong answer refuses the post as a whole: the stored hash stays, and both the new name and
    // the new password remain in the fields for another try.
    oldPassword = QStringLiteral("not-it");
    page->sDBBtnSave->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialogs.hints.value(0), QStringLiteral("Неверный старый пароль"));
    EXPECT_EQ(storedPassword(djId), djHash);
    EXPECT_TRUE(page->usersModel().editing()) << "the row stays in edit with its changes";
    EXPECT_EQ(page->sDBEditFio->text(), QStringLiteral("Ночь"));
    EXPECT_EQ(page->sDBEditPassword->text(), QStringLiteral("4321"));

    // Leaving the row tries the same post: refused, the row comes back.
    select(guestId);
    // The refusal shows in the current id, which is back at the deejay. The prompt has been
    // counted a second time, because leaving the row runs the same check as Save.
    EXPECT_EQ(page->usersSource().CurrentId(), int(djId));
    EXPECT_EQ(asked, 2);

    // With the right answer the edits still waiting in the row are posted together, without being
    // typed again.
    oldPassword = QStringLiteral("dj-pass");
    page->sDBBtnSave->click();
    EXPECT_FALSE(page->usersModel().editing());
    EXPECT_TRUE(TApp::isPasswordHash(storedPassword(djId)));
    EXPECT_TRUE(App->checkUserPassword(QStringLiteral("night"), QStringLiteral("4321")));
    EXPECT_EQ(field(djId, "fio").toString(), QStringLiteral("Ночь"));
    // After a successful save the field is emptied and locked, so a further change has to start
    // with the button again.
    EXPECT_TRUE(page->sDBEditPassword->text().isEmpty());
    EXPECT_FALSE(page->sDBEditPassword->isEnabled());
}

TEST_F(ProfileRightsPageTest, MovingToAnotherRowSavesTheRowLeft)
{
    select(guestId);
    type(page->sDBEditFio, QStringLiteral("Гость Петя"));
    select(djId);
    // No Save was pressed: moving the current row posted the edit. The field then shows the new
    // row's name, so the typed text was not carried over.
    EXPECT_EQ(field(guestId, "fio").toString(), QStringLiteral("Гость Петя"));
    EXPECT_EQ(page->usersSource().CurrentId(), int(djId));
    EXPECT_EQ(page->sDBEditFio->text(), QStringLiteral("Диджей Ночь"));
}

TEST_F(ProfileRightsPageTest, TakenAndCyrillicLoginsAreRefusedWithAHint)
{
    // The last two cases use the same login and differ in how the save is triggered, which decides
    // where the hint appears.
    struct Case {
        const char* login;
        bool byEnter;  // Enter in the field rather than the button: the hint stands at the field
        const char* hint;
    } cases[] = {{"admin", false, "уже занят"},
                 {"Ночник", false, "только латинские буквы, цифры и знаки . _ -"},
                 {"Ночник", true, "только латинские буквы, цифры и знаки . _ -"}};
    select(djId);
    for (const Case& c : cases) {
        // Both lists are read at index 0 below, so entries from the previous case have to go.
        dialogs.hints.clear();
        dialogs.hintWidgets.clear();
        type(page->sDBEditUsername, QString::fromUtf8(c.login));
        if (c.byEnter)
            QTest::keyClick(page->sDBEditUsername, Qt::Key_Return);
        else
            page->sDBBtnSave->click();
        EXPECT_TRUE(dialogs.hints.value(0).contains(QString::fromUtf8(c.hint))) << dialogs.hints.join('|').toStdString();
        // The casts give both branches the common type QWidget*, which the conditional operator
        // needs for two different widget classes.
        EXPECT_EQ(dialogs.hintWidgets.value(0), c.byEnter ? static_cast<QWidget*>(page->sDBEditUsername)
                                                          : static_cast<QWidget*>(page->sDBBtnSave));
        EXPECT_EQ(field(djId, "username").toString(), QStringLiteral("night"));
    }
    // Latin letters with a dot satisfy the rule quoted in the hints, so the same row, refused
    // three times, can now be saved.
    type(page->sDBEditUsername, QStringLiteral("night.owl"));
    page->sDBBtnSave->click();
    EXPECT_EQ(field(djId, "username").toString(), QStringLiteral("night.owl"));
}

TEST_F(ProfileRightsPageTest, AddingMakesAGuest)
{
    page->sDBBtnAdd->click();
    // The new row becomes the current one and can be read back by its id before Save is pressed.
    // Its login is built from that id, for example guest7 for id 7.
    const qint64 id = page->usersSource().CurrentId();
    ASSERT_GT(id, djId);
    EXPECT_EQ(field(id, "active").toInt(), 2);
    EXPECT_EQ(page->sDBEditUsername->text(), QStringLiteral("guest") + QString::number(id));
    type(page->sDBEditFio, QStringLiteral("Новенький"));
    page->sDBBtnSave->click();
    EXPECT_EQ(field(id, "fio").toString(), QStringLiteral("Новенький"));
}

TEST_F(ProfileRightsPageTest, TheAvatarIsStoredAsASmallPictureAndABadFileIsSaid)
{
    // Four times wider than the stored picture may be, so the width of 100 below proves that it
    // was scaled down.
    QImage big(400, 200, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    const QString png = folder.path() + QStringLiteral("face.png");
    ASSERT_TRUE(big.save(png));
    select(guestId);
    // Stands in for the user's choice in the file dialog.
    dialogs.fileToOpen = png;
    page->DBImage1Click();
    ASSERT_EQ(dialogs.fileDialogs.size(), 1);
    EXPECT_TRUE(dialogs.fileDialogs[0].startsWith(QStringLiteral("Выберите аватарку пользователя | ")));
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(field(guestId, "avatara").toByteArray()));
    EXPECT_EQ(stored.width(), 100);

    const QString junk = folder.path() + QStringLiteral("face.jpg");
    {
        // The inner block closes the file, so its bytes are on disk before the page opens it. The
        // name ends in .jpg but the content is no image, so the refusal comes from decoding and
        // not from the extension.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    dialogs.fileToOpen = junk;
    page->DBImage1Click();
    // Exactly one message also shows that storing the good picture before it raised none.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("Ошибка. ")));
    EXPECT_TRUE(dialogs.messages[0].endsWith(QStringLiteral("Разрешены png, jpg, bmp (max 1500px)")));
}

}  // namespace
