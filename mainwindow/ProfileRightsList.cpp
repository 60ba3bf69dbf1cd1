/*
 * Fills a list widget with one row per user, read from the users database through App and ordered
 * by full name, then username. init() clears the list and runs the query afresh on every call,
 * while Inout() drops the inited flag and the rows.
 */
#include "mainwindow/ProfileRightsList.h"

#include "core/AppUnit.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

TProfileRightsList::TProfileRightsList(QWidget* parent) : TWorkFrame(parent)
{
    setObjectName(QStringLiteral("TProfileFrameRights"));
    setAccessibleName(QStringLiteral("Профили диджеев"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Профили диджеев"), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.5);
    title->setFont(f);
    layout->addWidget(title);
    UsersList = new QListWidget(this);
    UsersList->setObjectName(QStringLiteral("UsersList"));
    UsersList->setAccessibleName(QStringLiteral("Диджеи"));
    layout->addWidget(UsersList, 1);
}

void TProfileRightsList::init()
{
    UsersList->clear();
    try {
        auto q = App->FDConnectionUsers.query(
            QStringLiteral("select username, fio from users order by fio collate nocase, username"));
        while (q.next()) {
            const QString fio = q.text(QStringLiteral("fio")).trimmed();
            const QString user = q.text(QStringLiteral("username"));
            // A full name that is empty or only blanks leaves the bare username; otherwise "Анна"
            // with username anna reads "Анна (anna)".
            UsersList->addItem(fio.isEmpty() ? user : fio + QStringLiteral(" (") + user + QLatin1Char(')'));
        }
        // Reached only after every row has been read. On an exception the flag keeps its earlier
        // value and rows already added stay.
        inited = true;
    } catch (const std::exception& e) {
        dialogs().message(this, QStringLiteral("База данных юзеров не открывается: ") + QString::fromUtf8(e.what()),
                          QStringLiteral("Зорвейн"), true);
    }
}

void TProfileRightsList::Inout()
{
    inited = false;
    UsersList->clear();
}
