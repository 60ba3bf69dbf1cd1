#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// The update prompt as the operator sees it.
struct TUpdatePrompt {
    QString caption;
    QString title;
    QString text;
    QStringList buttons;       // in order: yes, retry, ignore
    QString expanderCaption;   // "Что нового?"
    QString expandedText;      // line breaks already real
    QString footer;
};

enum class TUpdateAnswer { Yes, Retry, Ignore, Cancel };

// What the web-service client and the updater need of the window and of the process.
// Threads: main thread only (the module hands calls over); startInstaller and exitApplication
// only from installUpdate on the main thread.
class IWebServiceUi {
public:
    virtual ~IWebServiceUi() = default;
    virtual void updateTitlelogo() = 0;              // title and update badge
    virtual void mytoast(const QString& text) = 0;
    virtual void messageBox(const QString& text) = 0;
    // The status bar's progress gauge and its fourth panel.
    virtual void progressShow(qint64 maximum) = 0;
    virtual void progressStep(qint64 position, const QString& panelText) = 0;
    virtual void progressHide(const QString& panelText) = 0;
    // The main window shows the cover of title from the cache (type 1 = song; directOnly: do not ask
    // the service again).
    virtual void loadCurrTrackCover(const QString& title, int type, bool directOnly) = 0;
    virtual TUpdateAnswer askUpdate(const TUpdatePrompt& prompt) = 0;
    // Starts the program directly with the arguments (no shell); false with the reason when it cannot.
    virtual bool startInstaller(const QString& path, const QStringList& arguments, QString* error) = 0;
    virtual void exitApplication() = 0;
};

// The real one: the main window (when there is one), a dialog, a detached process, QCoreApplication::exit.
std::unique_ptr<IWebServiceUi> createAppWebServiceUi();

// Starts a program detached, without a shell; the real installer start.
bool startProgramDirectly(const QString& path, const QStringList& arguments, QString* error);
