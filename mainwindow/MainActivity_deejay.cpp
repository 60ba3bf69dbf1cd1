/*
 * Puts the photo and name of the presenter whose id is stored in the settings on the profile
 * button. The id is looked up in the users database, and whatever was found, even nothing, then
 * sets the icon, the tooltip and the accessible description, so a lookup that throws a standard
 * exception still refreshes the button.
 */
#include "mainwindow/MainActivity.h"

#include "core/AppUnit.h"
#include "mainwindow/MainShell.h"

#include <QPixmap>

void TMainActivityForm::showDeejayOnAir()
{
    QString fio;
    QPixmap avatar;
    try {
        const int id = App->Ini->readInteger(QStringLiteral("main"), QStringLiteral("deejayId"), 0);
        if (id > 0 && App->FDConnectionUsers.isOpen()) {
            auto q = App->FDConnectionUsers.query(QStringLiteral("select fio, username, avatara from users where id=:ID"));
            q.bind(QStringLiteral(":ID"), id);
            if (q.next()) {
                fio = q.textAt(0).trimmed();
                // A blank or whitespace-only fio falls back to username.
                if (fio.isEmpty())
                    fio = q.textAt(1);
                avatar.loadFromData(q.value(2).toByteArray());
            }
        }
    } catch (const std::exception& e) {
        App->Log(QStringLiteral("showDeejayOnAir: ") + QString::fromUtf8(e.what()));
    }
    QPushButton* b = shell_->SpeedButtonProfile;
    b->setIcon(avatar.isNull() ? QIcon() : QIcon(avatar));
    b->setIconSize(QSize(28, 28));
    const QString onAir = fio.isEmpty() ? QString() : QStringLiteral("В эфире: ") + fio;
    b->setToolTip(onAir.isEmpty() ? QStringLiteral("Диджеи в эфире") : QStringLiteral("Диджеи в эфире\n") + onAir);
    b->setAccessibleDescription(onAir);
}
