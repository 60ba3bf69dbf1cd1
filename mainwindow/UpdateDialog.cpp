/*
 * Builds the update prompt from a TUpdatePrompt and turns the button pressed into a TUpdateAnswer.
 * The constructor lays out the widgets and wires the signals; a click stores its answer in answer_
 * and ends the modal loop. showUpdateDialog runs that loop and reads answer_ afterwards, so the
 * result does not depend on the return code of exec().
 */
#include "mainwindow/UpdateDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TUpdateDialog::TUpdateDialog(const TUpdatePrompt& prompt, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(prompt.caption);
    setWindowIcon(QApplication::windowIcon());
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout();
    auto* title = new QLabel(prompt.title, this);
    title->setObjectName(QStringLiteral("updateTitle"));
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setBold(true);
    title->setFont(f);
    title->setWordWrap(true);
    auto* text = new QLabel(prompt.text, this);
    text->setObjectName(QStringLiteral("updateText"));
    text->setWordWrap(true);
    text->setMinimumWidth(380);
    texts->addWidget(title);
    texts->addWidget(text);
    top->addLayout(texts, 1);
    layout->addLayout(top);

    // Answers go by position: prompt.buttons[1] gives Retry whatever its caption says. Two
    // captions make two buttons, and captions past the third get none.
    static const TUpdateAnswer answers[] = {TUpdateAnswer::Yes, TUpdateAnswer::Retry, TUpdateAnswer::Ignore};
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    for (int i = 0; i < prompt.buttons.size() && i < 3; ++i) {
        auto* b = new QPushButton(prompt.buttons[i], this);
        b->setAccessibleName(prompt.buttons[i]);
        // With auto-default off on the others, Enter presses the first button even while another
        // one has the focus.
        b->setAutoDefault(i == 0);
        b->setDefault(i == 0);
        const TUpdateAnswer a = answers[i];
        connect(b, &QPushButton::clicked, this, [this, a] {
            answer_ = a;
            // accept() serves every button, Ignore too: it only closes the dialog, and answer_
            // tells the choices apart.
            accept();
        });
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    expander = new QToolButton(this);
    expander->setObjectName(QStringLiteral("updateExpander"));
    expander->setText(prompt.expanderCaption);
    expander->setAccessibleName(prompt.expanderCaption);
    expander->setCheckable(true);
    expander->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    expander->setArrowType(Qt::RightArrow);
    expander->setAutoRaise(true);
    layout->addWidget(expander, 0, Qt::AlignLeft);
    whatsNew = new QPlainTextEdit(prompt.expandedText, this);
    whatsNew->setObjectName(QStringLiteral("updateWhatsNew"));
    whatsNew->setAccessibleName(prompt.expanderCaption);
    whatsNew->setReadOnly(true);
    whatsNew->setMinimumHeight(90);
    // Hidden explicitly, so showing the dialog does not show it; it appears on the first toggle.
    whatsNew->hide();
    layout->addWidget(whatsNew);
    connect(expander, &QToolButton::toggled, this, [this](bool on) {
        expander->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        whatsNew->setVisible(on);
        // Without this the window would keep its height when the text folds away.
        adjustSize();
    });

    auto* footer = new QLabel(prompt.footer, this);
    footer->setObjectName(QStringLiteral("updateFooter"));
    footer->setStyleSheet(QStringLiteral("color: #555555;"));
    layout->addWidget(footer);
}

TUpdateAnswer showUpdateDialog(const TUpdatePrompt& prompt, QWidget* parent)
{
    TUpdateDialog d(prompt, parent);
    d.exec();
    return d.answer();
}
