/*
 * A placeholder page: the constructor lays out a fixed title and text, and the two page hooks log
 * the call and flip the inited flag.
 */
#include "settings/UnitProfileFrameMine.h"

#include "core/AppUnit.h"

#include <QLabel>
#include <QVBoxLayout>

TProfileFrameMine::TProfileFrameMine(QWidget* parent) : TWorkFrame(parent)
{
    setObjectName(QStringLiteral("TProfileFrameMine"));
    setAccessibleName(QStringLiteral("Мой эфирный профиль"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Мой эфирный профиль"), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.5);
    title->setFont(f);
    layout->addWidget(title);
    auto* text = new QLabel(QStringLiteral("Фото, ФИО, данные, лайки, статы и треки диджея. Демо. "), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    // The stretch takes up the spare height, so the title and text stay at the top.
    layout->addStretch(1);
}

void TProfileFrameMine::init()
{
    // App may be null; the flag is still set then, only the log line is left out.
    if (App)
        App->Log(QStringLiteral("TFrameProfileMine.init"));
    inited = true;
}

void TProfileFrameMine::Inout()
{
    if (App)
        App->Log(QStringLiteral("TFrameProfileMine.Inout"));
    inited = false;
}
