/*
 * Carries the web service's requests to the user interface: toasts, message boxes, a progress
 * gauge with a status text, the update prompt and the start of an installer. Calls that need the
 * main window do nothing while MainActivityForm is null. progressShow must come before
 * progressStep, because it sets maximum_, the divisor of each step; progressHide ends the run.
 */
#include "web/WebServiceUi.h"

#include "core/AppUnit.h"
#include "mainwindow/MainActivity.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/UpdateDialog.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <algorithm>

namespace {

// The gauge counts in thousandths: a download may be larger than an int.
constexpr int kGaugeSteps = 1000;

class TAppWebServiceUi : public IWebServiceUi {
public:
    void updateTitlelogo() override
    {
        if (MainActivityForm)
            MainActivityForm->updateTitlelogo();
    }
    void mytoast(const QString& text) override
    {
        if (MainActivityForm)
            MainActivityForm->mytoast(text);
    }
    void messageBox(const QString& text) override
    {
        QMessageBox::information(MainActivityForm, QStringLiteral("Зорвейн"), text);
    }
    void progressShow(qint64 maximum) override
    {
        // Set before the window check and kept at 1 or more, so a total of 0 cannot make
        // progressStep divide by zero.
        maximum_ = std::max<qint64>(1, maximum);
        if (!MainActivityForm)
            return;
        TSpinnerGauge* g = MainActivityForm->shell().spinner;
        g->setRange(0, kGaugeSteps);
        g->setValue(0);
        g->show();
    }
    void progressStep(qint64 position, const QString& panelText) override
    {
        if (!MainActivityForm)
            return;
        // Multiplied before dividing, in 64 bits: 3,000,000,000 of 4,000,000,000 gives 750. A
        // position past the maximum stops at 1000.
        MainActivityForm->shell().spinner->setValue(int(std::min<qint64>(kGaugeSteps, position * kGaugeSteps / maximum_)));
        setPanel(panelText);
    }
    void progressHide(const QString& panelText) override
    {
        if (!MainActivityForm)
            return;
        MainActivityForm->shell().spinner->hide();
        setPanel(panelText);
    }
    void loadCurrTrackCover(const QString& title, int type, bool directOnly) override
    {
        if (MainActivityForm)
            MainActivityForm->loadCurrTrackCover(title, type, directOnly);
    }
    TUpdateAnswer askUpdate(const TUpdatePrompt& prompt) override { return showUpdateDialog(prompt, MainActivityForm); }
    bool startInstaller(const QString& path, const QStringList& arguments, QString* error) override
    {
        return startProgramDirectly(path, arguments, error);
    }
    void exitApplication() override
    {
        // exit(), not quit(): the window must not be asked whether it may close.
        QCoreApplication::exit(0);
    }

private:
    static void setPanel(const QString& text)
    {
        QLabel* panel = MainActivityForm->shell().statusPanel3;
        panel->setText(text);
        // The panel follows its text: 120 pixels of text give a width of 130, while 30 give the
        // minimum of 50.
        panel->setFixedWidth(std::max(50, QFontMetrics(panel->font()).horizontalAdvance(text) + 10));
    }
    qint64 maximum_ = 1;
};

}  // namespace

std::unique_ptr<IWebServiceUi> createAppWebServiceUi() { return std::make_unique<TAppWebServiceUi>(); }

bool startProgramDirectly(const QString& path, const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    qint64 pid = 0;
    // A detached program goes on running after this process object is gone. The arguments go as a
    // list, so one with spaces needs no quoting by the caller.
    if (process.startDetached(&pid))
        return true;
    if (error)
        *error = process.errorString();
    return false;
}
