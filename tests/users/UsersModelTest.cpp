/*
 * Puts the users model through its edits and reads the outcome back from the users table, the
 * stored deejayId and the log. An edit goes through edit, the setters and post, or through setData
 * as a view would do it, and both ways are held to the same refusals. A refusal is reported by a
 * false result and, after post, leaves the edit open, so a test must cancel before it goes on to
 * another row. Passwords are compared as stored text or through checkUserPassword, so a value held
 * only in the model cannot pass for a saved one.
 */
#include "UsersHarness.h"

#include "settings/logic/UsersModel.h"

#include <memory>

namespace {

class UsersModelTest : public UsersFixture {
protected:
    void SetUp() override
    {
        // The base goes first: the model takes a reference to App, and reload can only see rows
        // that are already in the table.
        UsersFixture::SetUp();
        model = std::make_unique<zset::UsersModel>(*App);
        model->onDeejayChanged = [this] { ++deejayShown; };
        // A fatal failure inside SetUp makes the framework skip the test body, so no test runs on
        // a model that did not load.
        ASSERT_TRUE(model->reload()) << model->lastError().toStdString();
    }
    // The row is looked up afresh at each use, because rows are sorted by name and a rename, an
    // addition or a deletion can move them.
    int row(qint64 id) const { return model->rowOfId(id); }
    // An old-password answer that counts how often it was asked.
    zset::UsersModel::AskOldPassword answer(std::optional<QString> text)
    {
        // The text is captured by value, since the callback is called after this method has
        // returned. An empty optional stands for a question the user cancelled.
        return [this, text] {
            ++asked;
            return text;
        };
    }

    std::unique_ptr<zset::UsersModel> model;
    int deejayShown = 0;
    int asked = 0;
};

TEST_F(UsersModelTest, HashingLeavesNoPlainPasswordAndKeepsTheHashesAsTheyWere)
{
    // The two are guest7 and barred; the administrator and night already have hashes.
    ASSERT_EQ(plainPasswordCount(), 2);
    EXPECT_EQ(model->hashPlainPasswords(), 2);
    EXPECT_EQ(plainPasswordCount(), 0);
    // Equal text shows that a stored hash was not hashed a second time, which would have locked
    // its owner out.
    EXPECT_EQ(storedPassword(adminId), adminHash);
    EXPECT_EQ(storedPassword(djId), djHash);
    EXPECT_TRUE(App->checkUserPassword(QStringLiteral("guest7"), QStringLiteral("g-pass")));
    EXPECT_TRUE(App->checkUserPassword(QStringLiteral("barred"), QStringLiteral("1234")));
    // The stored password 1234 is a prefix of this one, so the whole password has to match.
    EXPECT_FALSE(App->checkUserPassword(QStringLiteral("barred"), QStringLiteral("12345")));
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("заменены хешами: 2"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("g-pass")));
    EXPECT_EQ(model->hashPlainPasswords(), 0) << "a second pass finds nothing to do";
}

TEST_F(UsersModelTest, RowsAreSortedByName)
{
    QStringList names;
    for (int r = 0; r < model->rowCount(); ++r)
        names << model->fio(r);
    // The guest was inserted before the barred deejay, so finding Бармалей ahead of Гость shows a
    // sort by name and not by id.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Администратор"), QStringLiteral("Бармалей"), QStringLiteral("Гость Вася"),
                                  QStringLiteral("Диджей Ночь")}));
}

TEST_F(UsersModelTest, TheAdministratorIsNeverDeletedNorBarred)
{
    EXPECT_FALSE(model->removeUser(row(adminId)));
    EXPECT_EQ(model->refusal(), QStringLiteral("Нельзя удалить администратора"));
    ASSERT_TRUE(model->edit(row(adminId)));
    model->setActiveValue(0);
    // No question is passed because the password is not being changed; the refusal comes from the
    // active value alone.
    EXPECT_FALSE(model->post({}));
    EXPECT_TRUE(model->editing()) << "the refused edit is kept";
    // The refused edit is dropped here, so that the editing check further down speaks for setData
    // alone.
    model->cancel();
    // The same through the item model, as any view would change it.
    const QModelIndex active = model->index(row(adminId), zset::UsersModel::colActive);
    EXPECT_FALSE(model->setData(active, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model->setData(active, 1, Qt::EditRole));
    EXPECT_FALSE(model->flags(active).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(model->editing());
    EXPECT_EQ(field(adminId, "active").toInt(), 100);
    // The count guards against a second administrator appearing as well as against losing the only
    // one.
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from users where active=100")).toInt(), 1);
}

TEST_F(UsersModelTest, OnlyAPersonAllowedOnTheAirIsPutOnIt)
{
    struct Case {
        qint64* id;
        // The active values behind these are 0, 2, 1 and 100: only 0 keeps a person off the air.
        bool allowed;
    } cases[] = {{&barredId, false}, {&guestId, true}, {&djId, true}, {&adminId, true}};
    for (const Case& c : cases) {
        // SetUp left the administrator on air. Clearing the setting before each case makes a
        // refusal read as 0 and keeps one case from passing on what the last one wrote.
        App->Ini->writeInteger(QStringLiteral("main"), QStringLiteral("deejayId"), 0);
        const int r = row(*c.id);
        EXPECT_EQ(model->putOnAir(r), c.allowed) << model->fio(r).toStdString();
        EXPECT_EQ(deejayId(), c.allowed ? int(*c.id) : 0);
        if (!c.allowed)
            EXPECT_EQ(model->refusal(), model->fio(r) + QStringLiteral(" не допущен до эфира"));
    }
}

TEST_F(UsersModelTest, BarringTheDeejayOnAirTakesThemOffIt)
{
    ASSERT_TRUE(model->putOnAir(row(guestId)));
    // Putting the guest on air may already have counted, so the counter restarts and the 1
    // expected below belongs to the barring.
    deejayShown = 0;
    ASSERT_TRUE(model->edit(row(guestId)));
    model->setActiveValue(0);
    ASSERT_TRUE(model->post({})) << model->refusal().toStdString();
    EXPECT_EQ(deejayId(), 0);
    EXPECT_EQ(deejayShown, 1);
    EXPECT_EQ(field(guestId, "active").toInt(), 0);

    // Through the item model's check box.
    ASSERT_TRUE(model->putOnAir(row(djId)));
    EXPECT_TRUE(model->setData(model->index(row(djId), zset::UsersModel::colActive), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(deejayId(), 0);
    // The check box has stored 0 for this deejay, so the same call that succeeded a moment ago is
    // now refused.
    EXPECT_FALSE(model->putOnAir(row(djId)));

    // Barring someone else leaves the deejay on air where they are.
    ASSERT_TRUE(model->putOnAir(row(adminId)));
    EXPECT_TRUE(model->setData(model->index(row(guestId), zset::UsersModel::colActive), Qt::Checked, Qt::CheckStateRole));
    // Ticking the box stores 1, not the 2 the guest started with: a guest barred and admitted
    // again comes back as a deejay.
    EXPECT_EQ(field(guestId, "active").toInt(), 1);
    EXPECT_EQ(deejayId(), int(adminId));
}

TEST_F(UsersModelTest, DeletingTheDeejayOnAirTakesThemOffIt)
{
    ASSERT_TRUE(model->putOnAir(row(djId)));
    EXPECT_TRUE(model->removeUser(row(djId)));
    EXPECT_EQ(deejayId(), 0);
    EXPECT_EQ(row(djId), -1);
    // An invalid value means the select found no row, so the user is gone from the table and not
    // merely from the model.
    EXPECT_FALSE(field(djId, "id").isValid());
}

TEST_F(UsersModelTest, SavingWithoutANewPasswordNeverAsks)
{
    ASSERT_TRUE(model->edit(row(djId)));
    model->setFio(QStringLiteral("Ночной диджей"));
    // Had the question been asked, this answer would have refused the save, so success and the
    // zero count both show that it was not.
    EXPECT_TRUE(model->post(answer(std::nullopt)));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(field(djId, "fio").toString(), QStringLiteral("Ночной диджей"));
    EXPECT_EQ(storedPassword(djId), djHash);
    EXPECT_TRUE(logText().contains(QStringLiteral("App.FDTableUsersBeforePost: Будет изменён пользователь ") +
                                   QString::number(djId) + QStringLiteral(" night")));
}

TEST_F(UsersModelTest, AWrongOldPasswordLeavesTheRowInEditWithItsChanges)
{
    for (qint64 id : {djId, barredId}) {  // a hashed and a plain stored password
        const QString before = storedPassword(id);
        ASSERT_TRUE(model->edit(row(id)));
        model->setFio(QStringLiteral("Новое имя"));
        model->setNewPassword(QStringLiteral("new-secret"));
        // The name and the password are saved together or not at all: the wrong answer also holds
        // back the new name, as the field check below shows.
        EXPECT_FALSE(model->post(answer(QStringLiteral("wrong"))));
        EXPECT_EQ(model->refusal(), QStringLiteral("Неверный старый пароль"));
        ASSERT_TRUE(model->editing());
        EXPECT_EQ(model->currentEdit()->fio, QStringLiteral("Новое имя"));
        EXPECT_EQ(model->currentEdit()->newPassword, QStringLiteral("new-secret"));
        EXPECT_EQ(storedPassword(id), before);
        EXPECT_NE(field(id, "fio").toString(), QStringLiteral("Новое имя"));
        // This post needs no new edit call, because the refused one is still open with its values.
        EXPECT_FALSE(model->post(answer(std::nullopt))) << "a cancelled question refuses too";
        model->cancel();
    }
    // Two users with two posts each: a wrong answer and a cancelled question both count as asked.
    EXPECT_EQ(asked, 4);
}

TEST_F(UsersModelTest, TheRightOldPasswordStoresTheNewOneAsAHash)
{
    struct Case {
        qint64* id;
        const char *login, *old;
    } cases[] = {{&djId, "night", "dj-pass"}, {&barredId, "barred", "1234"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(model->edit(row(*c.id)));
        model->setNewPassword(QStringLiteral("Пароль-2"));
        // The old password is checked against either stored form, the hash of night and the clear
        // text of barred, and what gets written is a hash in both cases.
        ASSERT_TRUE(model->post(answer(QString::fromUtf8(c.old)))) << model->refusal().toStdString();
        const QString stored = storedPassword(*c.id);
        EXPECT_TRUE(TApp::isPasswordHash(stored)) << stored.toStdString();
        EXPECT_TRUE(App->checkUserPassword(QString::fromUtf8(c.login), QStringLiteral("Пароль-2")));
        // The new password replaces the old one and does not sit beside it.
        EXPECT_FALSE(App->checkUserPassword(QString::fromUtf8(c.login), QString::fromUtf8(c.old)));
    }
    EXPECT_EQ(asked, 2);
}

TEST_F(UsersModelTest, AFirstPasswordNeedsNoOldOne)
{
    const int r = model->addUser();
    ASSERT_GE(r, 0);
    const qint64 id = model->idAt(r);
    EXPECT_EQ(model->active(r), 2);
    // The login is built from the row's own id, so two added users do not collide.
    EXPECT_EQ(model->username(r), QStringLiteral("guest") + QString::number(id));
    ASSERT_TRUE(model->edit(r));
    model->setNewPassword(QStringLiteral("1111"));
    // The new user has no stored password, so there is nothing to ask for, and an answer that
    // would refuse is never used.
    EXPECT_TRUE(model->post(answer(std::nullopt)));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(App->checkUserPassword(QStringLiteral("guest") + QString::number(id), QStringLiteral("1111")));
}

TEST_F(UsersModelTest, LoginsAreUniqueAndLatin)
{
    struct Case {
        const char* login;
        bool accepted;
    } cases[] = {{"admin", false},       {"ADMIN", false}, {"Ночной", false}, {"dj night", false},
                 {"dj.night_2-x", true}, {"night", true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(model->edit(row(djId)));
        model->setUsername(QString::fromUtf8(c.login));
        EXPECT_EQ(model->post({}), c.accepted) << c.login;
        if (!c.accepted) {
            EXPECT_TRUE(model->refusal().contains(QString::fromUtf8(c.login))) << model->refusal().toStdString();
            model->cancel();
        }
    }
    EXPECT_EQ(field(djId, "username").toString(), QStringLiteral("night"));
    // Through the item model.
    EXPECT_FALSE(model->setData(model->index(row(guestId), zset::UsersModel::colUsername), QStringLiteral("barred"),
                                Qt::EditRole));
    EXPECT_EQ(field(guestId, "username").toString(), QStringLiteral("guest7"));
}

TEST_F(UsersModelTest, AnOldLoginOutsideTheRulesStillLetsTheRestBeSaved)
{
    // The row is written past the model by plain SQL, so the model must reload before it can find
    // it.
    const qint64 old = addRow(QStringLiteral("Вася"), QStringLiteral("Старый профиль"), 1, QString());
    ASSERT_TRUE(model->reload());
    ASSERT_TRUE(model->edit(row(old)));
    model->setFio(QStringLiteral("Старый профиль 2"));
    // The login is Cyrillic but was not touched in this edit, so it does not block saving the
    // name.
    EXPECT_TRUE(model->post({})) << model->refusal().toStdString();
    EXPECT_EQ(field(old, "fio").toString(), QStringLiteral("Старый профиль 2"));
}

TEST_F(UsersModelTest, AViewCannotChangeAPasswordWithoutTheOldOne)
{
    EXPECT_FALSE(model->setData(model->index(row(djId), zset::UsersModel::colPassword), QStringLiteral("x"), Qt::EditRole));
    EXPECT_EQ(storedPassword(djId), djHash);
    // The password cell shows nothing, so not even the hash reaches a view.
    EXPECT_TRUE(model->data(model->index(row(djId), zset::UsersModel::colPassword), Qt::DisplayRole).toString().isEmpty());
}

}  // namespace
