/*
 * Builds a fixed-size dialog for a title and a text, with one button to accept them and one to
 * hear the text. Accepting sets applied and closes; the fields keep their contents for the opener
 * to read, and neither is checked for being empty. Listening leaves the dialog open and reports
 * through a tooltip under its button.
 */
#include "mainwindow/CreateTTSannouncementUnit.h"

#include "core/AppUnit.h"
#include "core/Guarded.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolTip>

TCreateTTSannouncementForm::TCreateTTSannouncementForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CreateTTSannouncementForm"));
    setWindowTitle(QStringLiteral("Создать объявление для цифрового диктора"));
    setAccessibleName(windowTitle());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* grid = new QGridLayout(this);
    auto* titleLabel = new QLabel(QStringLiteral("Название ролика"), this);
    titleEdit = new QLineEdit(this);
    titleEdit->setObjectName(QStringLiteral("titleEdit"));
    titleEdit->setAccessibleName(titleLabel->text());
    titleLabel->setBuddy(titleEdit);
    auto* textLabel = new QLabel(QStringLiteral("Текстовка"), this);
    textMemo = new QPlainTextEdit(this);
    textMemo->setObjectName(QStringLiteral("textMemo"));
    textMemo->setAccessibleName(textLabel->text());
    // Tab moves on instead of typing a tab character, which the tab order set below relies on.
    textMemo->setTabChangesFocus(true);
    textLabel->setBuddy(textMemo);
    createButton = new QPushButton(QStringLiteral("Создать"), this);
    createButton->setObjectName(QStringLiteral("createButton"));
    createButton->setAccessibleName(createButton->text());
    // Enter in the title field presses this button, while in the memo it still starts a new line.
    createButton->setDefault(true);
    listenButton = new QPushButton(QStringLiteral("Прослушать"), this);
    listenButton->setObjectName(QStringLiteral("listenButton"));
    listenButton->setAccessibleName(listenButton->text());

    grid->addWidget(titleLabel, 0, 0);
    grid->addWidget(titleEdit, 1, 0);
    grid->addWidget(textLabel, 2, 0);
    grid->addWidget(textMemo, 3, 0);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(listenButton);
    buttons->addWidget(createButton);
    grid->addLayout(buttons, 4, 0);
    // Set by hand because the create button was made before the listen button, and by default
    // focus follows the order of creation.
    setTabOrder(titleEdit, textMemo);
    setTabOrder(textMemo, listenButton);
    setTabOrder(listenButton, createButton);
    setFixedSize(480, 320);

    connect(createButton, &QPushButton::clicked, this, [this] { guarded("createButtonClick", [&] { createButtonClick(); }); });
    connect(listenButton, &QPushButton::clicked, this, [this] { guarded("listenButtonClick", [&] { listenButtonClick(); }); });
}

void TCreateTTSannouncementForm::createButtonClick()
{
    // Closing the dialog another way leaves the flag alone, so a dialog opened again keeps an
    // earlier true unless the opener clears it.
    applied = true;
    accept();
}

void TCreateTTSannouncementForm::listenButtonClick()
{
    // Text made up of blanks alone counts as empty after trimming.
    const QString text = textMemo->toPlainText().trimmed();
    if (text.isEmpty()) {
        hintAtButton(QStringLiteral("Нет текста для диктора"), 1000);
        return;
    }
    if (!App)
        return;
    App->bassStop(3, 200);
    // A result of 2 brings the hint that the speech has been ordered and the button must be
    // pressed again; other results show nothing.
    if (App->speak(true, 0, text, false, false) == 2)
        hintAtButton(QStringLiteral("Озвучка заказана, нажмите ещё раз"), 2000);
}

void TCreateTTSannouncementForm::hintAtButton(const QString& text, int ms)
{
    // The property keeps the last hint readable after the tooltip has gone.
    setProperty("lastHint", text);
    // Tooltips are placed in screen coordinates, so the button's lower left corner is mapped
    // first.
    QToolTip::showText(listenButton->mapToGlobal(QPoint(0, listenButton->height())), text, listenButton, {}, ms);
}
