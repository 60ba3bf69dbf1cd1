/*
 * Carries out the first-run interface with Qt widgets and the main window. The questions and
 * messages are modal and return only when answered; the other calls are passed on to
 * MainActivityForm, to the system's URL handler or to the dialog given. The calls that act on the
 * main window do nothing while it is null. On a platform without a screen the dialogs are reported
 * as unavailable and messages go to the log.
 */
#include "core/FirstRunUi.h"

#include "core/AppUnit.h"
#include "mainwindow/MainActivity.h"
#include "mainwindow/MainActivityCore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

// Both names are Qt platform plugins that draw nothing on a screen, so a modal box there would
// wait for a click nobody can make.
bool headlessPlatform()
{
    const QString p = QGuiApplication::platformName();
    return p == QStringLiteral("offscreen") || p == QStringLiteral("minimal");
}

class TAppFirstRunUi : public IFirstRunUi {
public:
    bool taskDialogsAvailable() override { return !headlessPlatform(); }

    // Blocks until answered and returns the index in d.buttons of the button clicked, or -1 when
    // the box was closed or cancelled.
    int taskDialog(const TTaskDialog& d) override
    {
        QMessageBox box(MainActivityForm);
        box.setWindowTitle(d.caption);
        box.setIcon(d.footerWarning ? QMessageBox::Warning : QMessageBox::Question);
        if (!d.footerWarning && !QApplication::windowIcon().isNull())
            box.setIconPixmap(QApplication::windowIcon().pixmap(48, 48));
        box.setText(QStringLiteral("<b>") + d.title.toHtmlEscaped() + QStringLiteral("</b>"));
        // The text is joined with HTML line breaks below, so its own "<" and "&" must be escaped
        // first. The detailed text is shown as plain text and needs no escaping.
        QString info = d.text.toHtmlEscaped();
        if (!d.footer.isEmpty())
            info += QStringLiteral("<br><br>") + (d.footerWarning ? QStringLiteral("⚠ ") : QString()) +
                    d.footer.toHtmlEscaped();
        box.setInformativeText(info);
        if (!d.expandedText.isEmpty())
            box.setDetailedText(d.expanderCaption + QStringLiteral("\n\n") + d.expandedText);
        QList<QAbstractButton*> buttons;
        for (int i = 0; i < d.buttons.size(); ++i) {
            QPushButton* b = box.addButton(d.buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
            b->setAccessibleName(d.buttons[i]);
            buttons << b;
            if (i == 0)
                box.setDefaultButton(b);
        }
        QPushButton* close = box.addButton(d.closeButton ? QStringLiteral("Закрыть") : QStringLiteral("Отмена"),
                                           QMessageBox::RejectRole);
        // Even hidden, the button stays the escape button: without one, Escape and the window's
        // close box might have nothing to answer with.
        if (!d.closeButton)
            close->hide();
        box.setEscapeButton(close);
        box.exec();
        // The close button was not put in the list, so indexOf gives -1 for it.
        return int(buttons.indexOf(box.clickedButton()));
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

    // False also when there is no main window to generate with.
    bool generateAir(bool manual) override
    {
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
        // The next check comes a full intervalMs from now, however much of the old interval had
        // passed.
        MainActivityForm->CheckTracksTimer.stop();
        MainActivityForm->CheckTracksTimer.setInterval(intervalMs);
        MainActivityForm->CheckTracksTimer.start();
    }

    bool openUrl(const QString& url) override { return QDesktopServices::openUrl(QUrl(url)); }

    void execModal(QDialog& dialog) override { dialog.exec(); }
};

}  // namespace

std::unique_ptr<IFirstRunUi> createAppFirstRunUi() { return std::make_unique<TAppFirstRunUi>(); }
