#pragma once

#include "settings/logic/SqliteRowsModel.h"

#include <QByteArray>
#include <functional>
#include <optional>

class TApp;

namespace zset {

// The deejays (table users) sorted by name, with the rights of the air kept here, under every
// way of changing them (the page's buttons, a view editing the model):
// - the administrator (active 100) is never deleted and its active value never changes;
// - only a person with active >= 1 is put on air (main/deejayId); barring or deleting the person
//   on air takes them off it;
// - a new password is stored (as a hash) only after the right old one, while one is stored;
// - logins are unique (case aside) and written with Latin letters, digits and ". _ -".
//
// A row is changed through its edit: the fields are kept until post() checks and writes them
// all in one transaction through the core's postUser (its rules and log lines). A refused post
// keeps the edit with its changes.
//
// Threads: main thread (the core's users connection and settings file).
class UsersModel : public SqliteRowsModel {
    Q_OBJECT
public:
    enum Column { colId, colUsername, colFio, colPassword, colActive, colAvatara, colLastSeen, colCount };
    static constexpr int kAdmin = 100;
    static QString adminStaysOnAir() { return QStringLiteral("Администратора нельзя отстранить от эфира"); }

    explicit UsersModel(TApp& app, QObject* parent = nullptr);

    // Replaces every password kept in the clear by its hash, in one transaction; the count done,
    // -1 when the table could not be read or written (nothing changed then).
    int hashPlainPasswords();

    QString username(int r) const { return value(r, colUsername).toString(); }
    QString fio(int r) const { return value(r, colFio).toString(); }
    int active(int r) const { return value(r, colActive).toInt(); }
    QByteArray avatara(int r) const { return value(r, colAvatara).toByteArray(); }
    QString lastSeenText(int r) const;
    bool isAdmin(int r) const { return active(r) == kAdmin; }
    bool mayGoOnAir(int r) const { return active(r) >= 1; }
    qint64 deejayId() const;

    // The edit of one row.
    struct Edit {
        qint64 id = 0;
        QString username, fio, newPassword;
        int active = 0;
        std::optional<QByteArray> avatara;  // set only when a new picture is to be stored
    };
    bool editing() const { return edit_.has_value(); }
    int editRow() const { return edit_ ? rowOfId(edit_->id) : -1; }
    const Edit* currentEdit() const { return edit_ ? &*edit_ : nullptr; }
    // Starts editing row r (a pending edit of another row is posted first); false when that
    // post was refused or r is no row.
    bool edit(int r);
    void setUsername(const QString& v);
    void setFio(const QString& v);
    void setNewPassword(const QString& v);
    void setActiveValue(int v);
    void setAvatara(const QByteArray& v);
    void cancel();

    // Asks for the old password; nullopt when the person cancelled.
    using AskOldPassword = std::function<std::optional<QString>()>;
    // Checks and writes the edit; true when written (or nothing was pending). A refusal keeps
    // the edit and sets refusal().
    bool post(const AskOldPassword& askOld);
    QString refusal() const { return refusal_; }

    // The buttons' operations; each returns false with refusal() set when a rule refuses.
    int addUser();  // a new guest row (active 2), -1 on failure
    bool removeUser(int r);
    bool putOnAir(int r);
    void allOffAir();

    // The main window should show the deejay on air anew.
    std::function<void()> onDeejayChanged;

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool refuse(const QString& why);
    bool checkLogin(const QString& login, qint64 id);
    QString storedPassword(qint64 id);
    void setDeejayId(qint64 id);

    TApp& app_;
    std::optional<Edit> edit_;
    QString refusal_;
};

}  // namespace zset
