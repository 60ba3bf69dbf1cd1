#pragma once

#include "settings/PageHarness.h"

#include "platform/sys/Sqlite.h"

// A station whose users.sdb holds the administrator the core made (its password hashed), a guest
// and a barred deejay with passwords kept in the clear by an older version, and a deejay whose
// password is hashed; the administrator is on air.
class UsersFixture : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        adminId = db().scalar(QStringLiteral("select id from users where active=100")).toLongLong();
        adminHash = storedPassword(adminId);
        guestId = addRow(QStringLiteral("guest7"), QStringLiteral("Гость Вася"), 2, QStringLiteral("g-pass"));
        barredId = addRow(QStringLiteral("barred"), QStringLiteral("Бармалей"), 0, QStringLiteral("1234"));
        djHash = TApp::hashPassword(QStringLiteral("dj-pass"));
        djId = addRow(QStringLiteral("night"), QStringLiteral("Диджей Ночь"), 1, djHash);
        App->Ini->writeInteger(QStringLiteral("main"), QStringLiteral("deejayId"), int(adminId));
    }

    zsys::SqliteDb& db() { return App->FDConnectionUsers; }
    qint64 addRow(const QString& login, const QString& fio, int active, const QString& password)
    {
        auto q = db().query(QStringLiteral("insert into users (username, fio, active, password) values (?, ?, ?, ?)"));
        q.bind(1, login).bind(2, fio).bind(3, active).bind(4, password);
        q.exec();
        return db().lastInsertRowId();
    }
    QString storedPassword(qint64 id)
    {
        auto q = db().query(QStringLiteral("select password from users where id=?"));
        q.bind(1, id);
        return q.next() ? q.textAt(0) : QString();
    }
    QVariant field(qint64 id, const char* column)
    {
        // Column names from the tests' own literals.
        auto q = db().query(QStringLiteral("select %1 from users where id=?").arg(QString::fromLatin1(column)));
        q.bind(1, id);
        return q.next() ? q.value(0) : QVariant();
    }
    int deejayId() const { return App->Ini->readInteger(QStringLiteral("main"), QStringLiteral("deejayId"), -1); }
    int plainPasswordCount()
    {
        int n = 0;
        auto q = db().query(QStringLiteral("select password from users where password is not null and password<>''"));
        while (q.next())
            n += TApp::isPasswordHash(q.textAt(0)) ? 0 : 1;
        return n;
    }

    qint64 adminId = 0, guestId = 0, barredId = 0, djId = 0;
    QString adminHash, djHash;
};
