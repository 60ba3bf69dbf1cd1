/*
 * Holds the users table as an editable item model and decides who may be on air. A row changes
 * through one pending edit: edit() copies the row into edit_, the setters change the copy, and
 * post() checks it, writes it in one transaction and reloads the rows. Because a reload can
 * reorder them, the edit and the person on air are kept by id, not by row. The person on air is a
 * value of the settings file, not of the table, so barring or deleting that person has to clear it
 * there as well.
 */
#include "settings/logic/UsersModel.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Sqlite.h"

#include <QRegularExpression>
#include <algorithm>

namespace zset {

// The column list must keep the order of enum Column, since values are fetched by that index:
// colFio is 2 and "fio" stands third. The id at the end of the sort order gives people with equal
// names a fixed order.
UsersModel::UsersModel(TApp& app, QObject* parent)
    : SqliteRowsModel(app.FDConnectionUsers, QStringLiteral("users"),
                      {QStringLiteral("id"), QStringLiteral("username"), QStringLiteral("fio"), QStringLiteral("password"),
                       QStringLiteral("active"), QStringLiteral("avatara"), QStringLiteral("lastSeen")},
                      QStringLiteral("fio collate nocase, id"), parent),
      app_(app)
{
}

// Works in three steps: read the clear passwords, hash them all, write them all. Values that
// already are hashes are skipped, so a second run finds nothing and returns 0 without writing.
int UsersModel::hashPlainPasswords()
{
    QList<QPair<qint64, QString>> plain;
    try {
        auto q = db().query(QStringLiteral("select id, password from users where password is not null and password<>''"));
        while (q.next()) {
            const QString stored = q.textAt(1);
            if (!TApp::isPasswordHash(stored))
                plain.append({q.integerAt(0), stored});
        }
    } catch (const std::exception& e) {
        app_.Log(QStringLiteral("Пароли пользователей не прочитаны: ") + QString::fromUtf8(e.what()));
        return -1;
    }
    if (plain.isEmpty())
        return 0;
    // Hashing takes a while each: done before the transaction, which then only writes.
    QList<QString> hashes;
    for (const auto& p : plain) {
        hashes.append(TApp::hashPassword(p.second));
        // One failed hash ends the run before anything is written.
        if (hashes.last().isEmpty()) {
            app_.Log(QStringLiteral("Пароли пользователей не захешированы: ошибка шифрования"));
            return -1;
        }
    }
    try {
        zsys::SqlTransaction t(db());
        // Matching the old text too leaves a row alone if its password has changed since it was
        // read.
        auto u = db().query(QStringLiteral("update users set password=:HASH where id=:ID and password=:OLD"));
        for (int i = 0; i < plain.size(); ++i) {
            // One prepared statement serves all rows; SQLite takes new bindings only after a
            // reset.
            u.reset();
            u.bind(QStringLiteral(":HASH"), hashes[i]);
            u.bind(QStringLiteral(":ID"), plain[i].first);
            u.bind(QStringLiteral(":OLD"), plain[i].second);
            u.exec();
        }
        t.commit();
    } catch (const std::exception& e) {
        app_.Log(QStringLiteral("Пароли пользователей не захешированы: ") + QString::fromUtf8(e.what()));
        return -1;
    }
    app_.Log(QStringLiteral("Пароли пользователей в открытом виде заменены хешами: ") + QString::number(plain.size()));
    return int(plain.size());
}

QString UsersModel::lastSeenText(int r) const
{
    const QVariant v = value(r, colLastSeen);
    const double days = zsys::sqlDays(v);
    // A value that gives no positive day count is shown as its own text instead of a false date.
    if (days > 0)
        return zsys::fromDays(days).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    return v.toString();
}

// 0 means nobody is on air; it is also the answer while there is no settings file object.
qint64 UsersModel::deejayId() const
{
    return app_.Ini ? app_.Ini->readInteger(QStringLiteral("main"), QStringLiteral("deejayId"), 0) : 0;
}

// The methods here change main/deejayId only through this one, so the window hears of each such
// change. The callback comes after the write and can already read the new id.
void UsersModel::setDeejayId(qint64 id)
{
    if (app_.Ini)
        app_.Ini->writeInteger(QStringLiteral("main"), QStringLiteral("deejayId"), int(id));
    if (onDeejayChanged)
        onDeejayChanged();
}

// Returns false so that a check can store its reason and leave in one statement.
bool UsersModel::refuse(const QString& why)
{
    refusal_ = why;
    return false;
}

bool UsersModel::edit(int r)
{
    if (r < 0 || r >= rowCount())
        return false;
    // Asking again for the row under edit keeps the changes made so far instead of loading the
    // stored values over them.
    if (edit_ && edit_->id == idAt(r))
        return true;
    if (edit_ && !post({}))
        return false;
    // newPassword stays empty and avatara unset, which post() takes as "leave these columns
    // alone".
    Edit e;
    e.id = idAt(r);
    e.username = username(r);
    e.fio = fio(r);
    e.active = active(r);
    edit_ = std::move(e);
    return true;
}

// This setter and the ones below drop the value when no edit is pending. None of them checks it;
// that is left to post().
void UsersModel::setUsername(const QString& v)
{
    if (edit_)
        edit_->username = v;
}

void UsersModel::setFio(const QString& v)
{
    if (edit_)
        edit_->fio = v;
}

void UsersModel::setNewPassword(const QString& v)
{
    if (edit_)
        edit_->newPassword = v;
}

void UsersModel::setActiveValue(int v)
{
    if (edit_)
        edit_->active = v;
}

// An empty array counts as a new picture too: it sets the optional, and post() then writes it.
void UsersModel::setAvatara(const QByteArray& v)
{
    if (edit_)
        edit_->avatara = v;
}

void UsersModel::cancel() { edit_.reset(); }

// An empty login passes here and goes on to the core's postUser. The id is left out of the count
// so that a person's own row is no duplicate: "Anna" may become "anna".
bool UsersModel::checkLogin(const QString& login, qint64 id)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!login.isEmpty() && !allowed.match(login).hasMatch())
        return refuse(QStringLiteral("Логин «") + login +
                      QStringLiteral("» не подходит: только латинские буквы, цифры и знаки . _ -"));
    if (login.isEmpty())
        return true;
    try {
        // SQLite's lower() folds only ASCII letters by default, which is enough because the
        // pattern above lets no others through.
        auto q = db().query(QStringLiteral("select count(*) from users where lower(username)=lower(:U) and id<>:ID"));
        q.bind(QStringLiteral(":U"), login);
        q.bind(QStringLiteral(":ID"), id);
        if (q.next() && q.integerAt(0) > 0)
            return refuse(QStringLiteral("Логин «") + login + QStringLiteral("» уже занят, выберите другой"));
    } catch (const std::exception& e) {
        return refuse(QString::fromUtf8(e.what()));
    }
    return true;
}

// Asks the table rather than the rows in memory, so post() compares with the password as it stands
// now. Database errors pass through to the caller's catch.
QString UsersModel::storedPassword(qint64 id)
{
    auto q = db().query(QStringLiteral("select password from users where id=:ID"));
    q.bind(QStringLiteral(":ID"), id);
    return q.next() ? q.textAt(0) : QString();
}

// Checks run first, then the hashing, then one transaction for all the columns. Each refusal
// leaves edit_ in place for another try, except when the row itself is gone.
bool UsersModel::post(const AskOldPassword& askOld)
{
    refusal_.clear();
    if (!edit_)
        return true;
    Edit& e = *edit_;
    const int r = rowOfId(e.id);
    if (r < 0) {
        edit_.reset();
        return refuse(QStringLiteral("Этого профиля больше нет"));
    }
    // The right is judged by the stored row, not by the edit, so changing the edit's active value
    // first does not get round it. For others the range 0 to 2 also rules out 100.
    if (isAdmin(r) && e.active != kAdmin)
        return refuse(adminStaysOnAir());
    if (!isAdmin(r) && (e.active < 0 || e.active > 2))
        return refuse(QStringLiteral("Допуск до эфира: 0 (нет), 1 (да) или 2 (гость)"));
    const QString login = e.username.trimmed();
    // An unchanged login is not checked again, so one that breaks the pattern does not block
    // changes to the other fields.
    if (login != username(r) && !checkLogin(login, e.id))
        return false;

    // Stays empty unless a new password has passed its checks; an empty hash leaves the password
    // column unwritten.
    QString hash;
    try {
        const QString stored = storedPassword(e.id);
        if (!e.newPassword.isEmpty() && e.newPassword != stored) {
            // With nothing stored there is no old password to ask for. An empty askOld counts as a
            // cancelled question, so post({}) cannot replace a stored password.
            if (!stored.isEmpty()) {
                const std::optional<QString> old = askOld ? askOld() : std::nullopt;
                if (!old)
                    return refuse(QStringLiteral("Пароль не изменён: нужен старый пароль"));
                if (!TApp::passwordMatches(stored, *old))
                    return refuse(QStringLiteral("Неверный старый пароль"));
            }
            hash = TApp::hashPassword(e.newPassword);
            if (hash.isEmpty())
                return refuse(QStringLiteral("Пароль не сохранён: не удалось его зашифровать"));
        }
        // Opened only now, so that neither the question to the person nor the hashing holds the
        // transaction open.
        zsys::SqlTransaction t(db());
        app_.postUser(e.id, login, e.fio, e.active);
        if (!hash.isEmpty()) {
            auto u = db().query(QStringLiteral("update users set password=:P where id=:ID"));
            u.bind(QStringLiteral(":P"), hash);
            u.bind(QStringLiteral(":ID"), e.id);
            u.exec();
        }
        if (e.avatara) {
            auto u = db().query(QStringLiteral("update users set avatara=:A where id=:ID"));
            u.bind(QStringLiteral(":A"), *e.avatara);
            u.bind(QStringLiteral(":ID"), e.id);
            u.exec();
        }
        t.commit();
    } catch (const std::exception& ex) {
        return refuse(QStringLiteral("Профиль не сохранён: ") + QString::fromUtf8(ex.what()));
    }
    // e refers into edit_, so what is needed later is copied before the reset.
    const qint64 id = e.id;
    const bool barred = e.active < 1;
    edit_.reset();
    reload();
    // A barred person is never left on air; the one on air is shown anew after any change.
    if (deejayId() == id) {
        if (barred)
            setDeejayId(0);
        else if (onDeejayChanged)
            onDeejayChanged();
    }
    return true;
}

int UsersModel::addUser()
{
    refusal_.clear();
    // A pending edit is settled first; if it is refused, no row is added and its refusal text
    // stays.
    if (!post({}))
        return -1;
    qint64 id = 0;
    try {
        // The core's new-row rules: a guest (active 2) named "guest" + its id.
        id = app_.postUser(0, QString(), QString(), QVariant());
    } catch (const std::exception& e) {
        refuse(QStringLiteral("Профиль не добавлен: ") + QString::fromUtf8(e.what()));
        return -1;
    }
    reload();
    // The rows are sorted by name, so the new one need not be last and is looked up by id.
    return rowOfId(id);
}

bool UsersModel::removeUser(int r)
{
    refusal_.clear();
    if (r < 0 || r >= rowCount())
        return false;
    if (isAdmin(r))
        return refuse(QStringLiteral("Нельзя удалить администратора"));
    // Kept from before the deletion, after which r no longer stands for this person.
    const qint64 id = idAt(r);
    const QString login = username(r);
    if (edit_ && edit_->id == id)
        edit_.reset();
    if (!deleteRow(r))
        return refuse(QStringLiteral("Профиль не удалён: ") + lastError());
    app_.Log(QStringLiteral("Удалён пользователь ") + QString::number(id) + QLatin1Char(' ') + login);
    if (deejayId() == id)
        setDeejayId(0);
    return true;
}

bool UsersModel::putOnAir(int r)
{
    refusal_.clear();
    if (r < 0 || r >= rowCount())
        return false;
    if (!mayGoOnAir(r))
        return refuse(fio(r) + QStringLiteral(" не допущен до эфира"));
    setDeejayId(idAt(r));
    return true;
}

void UsersModel::allOffAir() { setDeejayId(0); }

// The check box is on for every active value from 1 up, so guests (2) and the administrator (100)
// show it too. The picture's bytes are given only to the edit role, so a view does not try to draw
// them as text.
QVariant UsersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int r = index.row();
    if (index.column() == colActive && role == Qt::CheckStateRole)
        return mayGoOnAir(r) ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case colPassword:
        return QString();  // never shown, hash or not
    case colLastSeen:
        return role == Qt::DisplayRole ? QVariant(lastSeenText(r)) : value(r, colLastSeen);
    case colAvatara:
        return role == Qt::EditRole ? value(r, colAvatara) : QVariant();
    default:
        return value(r, index.column());
    }
}

bool UsersModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !edit(index.row()))
        return false;
    const int r = index.row();
    if (index.column() == colActive && role == Qt::CheckStateRole) {
        const bool on = value.toInt() == Qt::Checked;
        // Ticking keeps a right already held: 0 becomes 1, while 1 and 2 stay as they are.
        // Unticking gives 0.
        setActiveValue(on ? std::max(1, std::min(active(r), 2)) : 0);
    } else if (role != Qt::EditRole) {
        return false;
    } else {
        switch (index.column()) {
        case colUsername:
            setUsername(value.toString());
            break;
        case colFio:
            setFio(value.toString());
            break;
        case colPassword:
            setNewPassword(value.toString());
            break;
        case colActive:
            setActiveValue(value.toInt());
            break;
        case colAvatara:
            setAvatara(value.toByteArray());
            break;
        // Columns without a setter, such as the id, end the edit that was opened above.
        default:
            cancel();
            return false;
        }
    }
    // A view has no way to give the old password: a change that needs it is refused.
    if (!post({})) {
        // The refused change is dropped, so the view shows the stored value again and no edit is
        // left pending.
        cancel();
        return false;
    }
    return true;
}

Qt::ItemFlags UsersModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = SqliteRowsModel::flags(index);
    if (index.column() == colUsername || index.column() == colFio || index.column() == colPassword)
        f |= Qt::ItemIsEditable;
    // The administrator's box cannot be ticked or unticked, in line with the check in post().
    if (index.column() == colActive && !isAdmin(index.row()))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant UsersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case colUsername:
        return QStringLiteral("Логин (латиницей)");
    case colFio:
        return QStringLiteral("ФИО или псевдоним");
    case colPassword:
        return QStringLiteral("Пароль / ПИН-код");
    case colActive:
        return QStringLiteral("Допущен до эфира");
    case colLastSeen:
        return QStringLiteral("Когда был в эфире");
    default:
        return {};
    }
}

}  // namespace zset
