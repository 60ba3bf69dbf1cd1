/*
 * Connects the first-run steps to the real windows: most requests are forwarded to
 * MainActivityForm and do nothing while it does not exist. Questions are shown in TTaskDialogBox,
 * a message box built from a TTaskDialog description, and its answer is the index of the pressed
 * button. On platforms without a display, task dialogs are reported as unavailable and messages go
 * to the log.
 */
#include "web/FirstRunUi.h"

#include "core/AppUnit.h"
#include "mainwindow/MainActivity.h"
#include "air/MainActivityCore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

bool headlessPlatform()
{
    // Nobody can press a button on these platforms, so a modal box would wait without end.
    const QString p = QGuiApplication::platformName();
    return p == QStringLiteral("offscreen") || p == QStringLiteral("minimal");
}

class TAppFirstRunUi : public IFirstRunUi {
public:
    bool taskDialogsAvailable() override { return !headlessPlatform(); }

    // This method does not test the platform itself; a caller should ask taskDialogsAvailable
    // first. exec() blocks until the box closes, and only then is there an answer to read.
    int taskDialog(const TTaskDialog& d) override
    {
        TTaskDialogBox box(d, MainActivityForm);
        box.exec();
        return box.answer();
    }

    void message(const QString& text) override
    {
        if (headlessPlatform()) {
            App->Log(QStringLiteral("Сообщение: ") + text);
            return;
        }
        QMessageBox::information(MainActivityForm, QStringLiteral("Зорвейн"), text);
    }

    void mytoast(const QString& text) override
    {
        if (MainActivityForm)
            MainActivityForm->showToast(text);
    }

    void sanitizeTracks() override
    {
        if (MainActivityForm)
            MainActivityForm->sanitizeTracks();
    }

    bool generateAir(bool manual) override
    {
        // A missing main window gives false, the same result as a generation that returns false.
        return MainActivityForm && MainActivityForm->core().generateAir(manual);
    }

    void addTrackFiles() override
    {
        if (MainActivityForm)
            MainActivityForm->sFloatButtons1Items1Click(nullptr);
    }

    void restartTrackChecks(int intervalMs) override
    {
        if (!MainActivityForm)
            return;
        // Stopped and started again, so the new interval counts in full from this call.
        MainActivityForm->CheckTracksTimer.stop();
        MainActivityForm->CheckTracksTimer.setInterval(intervalMs);
        MainActivityForm->CheckTracksTimer.start();
    }

    bool openUrl(const QString& url) override { return QDesktopServices::openUrl(QUrl(url)); }

    void execModal(QDialog& dialog) override { dialog.exec(); }
};

}  // namespace

TTaskDialogBox::TTaskDialogBox(const TTaskDialog& d, QWidget* parent) : QMessageBox(parent)
{
    setWindowTitle(d.caption);
    setIcon(d.footerWarning ? QMessageBox::Warning : QMessageBox::Question);
    // The program's own icon takes the place of the question mark, but a warning keeps its warning
    // sign.
    if (!d.footerWarning && !QApplication::windowIcon().isNull())
        setIconPixmap(QApplication::windowIcon().pixmap(48, 48));
    // The bold tags make this rich text, so the title is escaped to show its own angle brackets as
    // typed.
    setText(QStringLiteral("<b>") + d.title.toHtmlEscaped() + QStringLiteral("</b>"));
    QString info = d.text.toHtmlEscaped();
    if (!d.footer.isEmpty())
        info += QStringLiteral("<br><br>") + (d.footerWarning ? QStringLiteral("⚠ ") : QString()) + d.footer.toHtmlEscaped();
    setInformativeText(info);
    // The details pane takes plain text, so nothing is escaped here.
    if (!d.expandedText.isEmpty())
        setDetailedText(d.expanderCaption + QStringLiteral("\n\n") + d.expandedText);
    // buttons_ keeps the order of d.buttons, whatever order the platform shows them in, because
    // answer() returns a position in it. The first button is also the default for Enter.
    for (int i = 0; i < d.buttons.size(); ++i) {
        QPushButton* b = addButton(d.buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
        b->setAccessibleName(d.buttons[i]);
        buttons_ << b;
        if (i == 0)
            setDefaultButton(b);
    }
    // Added even when it is to be hidden, since Esc needs a button to stand for.
    closeButton_ = addButton(d.closeButton ? QStringLiteral("Закрыть") : QStringLiteral("Отмена"), QMessageBox::RejectRole);
    hideClose_ = !d.closeButton;
    setEscapeButton(closeButton_);
    // Where the program holds Esc as a global key, the key reaches the box only this way.
    if (App)
        App->closeOnEscMessage(this);
}

// The second of three buttons gives 1. The close button is not in the list, so closing or Esc
// gives -1.
int TTaskDialogBox::answer() const { return int(buttons_.indexOf(clickedButton())); }

void TTaskDialogBox::showEvent(QShowEvent* e)
{
    // The message box lays its buttons out again when shown, which shows them all.
    QMessageBox::showEvent(e);
    if (hideClose_)
        closeButton_->hide();
}

std::unique_ptr<IFirstRunUi> createAppFirstRunUi() { return std::make_unique<TAppFirstRunUi>(); }
