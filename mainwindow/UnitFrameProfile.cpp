/*
 * Builds a side-menu section with two page buttons, each paired with a function that creates its
 * page, and closes the open work page when the section is destroyed.
 */
#include "mainwindow/UnitFrameProfile.h"

#include "core/AppUnit.h"
#include "settings/UnitFrameProfileRights.h"
#include "settings/UnitProfileFrameMine.h"

TFrameProfile::TFrameProfile(QWidget* parent) : TMenuFrame(parent)
{
    setObjectName(QStringLiteral("TFrameProfile"));
    setAccessibleName(QStringLiteral("Диджеи"));
    ProfileSpeedButtonRights = addPageButton(
        QStringLiteral("ProfileSpeedButtonRights"), QStringLiteral("Профили диджеев"), 61, QStringLiteral("TProfileFrameRights"),
        [] { return new TProfileFrameRights(); }, QStringLiteral("Анфасы диджеев"));
    ProfileSpeedButtonMine = addPageButton(
        QStringLiteral("ProfileSpeedButtonMine"), QStringLiteral("Мой эфирный профиль"), 61,
        QStringLiteral("TProfileFrameMine"), [] { return new TProfileFrameMine(); },
        QStringLiteral("Фото, ФИО, данные, лайки, статы и треки диджея. Демо. "));
    finish();
}

TFrameProfile::~TFrameProfile()
{
    // Leaving the section ends the page it opened.
    if (!App)
        return;
    // An exception that left a destructor would end the program, so it is swallowed here and the
    // button pointer below is still cleared.
    try {
        App->inoutCurrentWorkrame();
    } catch (...) {
    }
    App->CurrentWorkBtn = nullptr;
}
