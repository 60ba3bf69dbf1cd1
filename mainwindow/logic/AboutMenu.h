#pragma once

#include "air/AirPorts.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// The About menu's logic without a window: the support request, the screenshot's file name, the
// update check's rounds. The window hands in what it needs from outside.
// Threads: main thread only.
namespace zabout {

// "techsupp_<yyyy-MM-dd>_<whole seconds since midnight>.jpg": a date with no slashes, so the
// name stays one file inside Logs/.
QString screenshotName(const QDateTime& at);

QString supportBody(const QString& version, int deviceId, bool withScreenshot);

// The new-issue page with its title and body percent-encoded.
QUrl supportUrl(const QString& issuePage, const QString& title, const QString& body);

struct SupportPorts {
    std::function<std::optional<QString>(const QString& caption, const QString& prompt)> askText;
    std::function<void(const QString&)> toast;
    // Takes the screenshot (file and clipboard); an empty answer is success, else why it failed.
    std::function<QString()> screenshot;
    std::function<void(const QUrl&)> openUrl;
};

struct SupportRequest {
    QString version;
    int deviceId = 0;
    QString issuePage;
};

// "Техподдержка": asks for a title, takes a screenshot and opens the new-issue page.
void N24Click(const SupportRequest& req, const SupportPorts& ports);

struct UpdateCheckPorts {
    std::function<void()> checkUpdates;       // install: no, prompt: yes
    std::function<QString()> sharedToast;     // the web-service client's status text
    std::function<void()> updateMe;           // the update prompt
    std::function<void(const QString& caption, bool enabled)> showItem;
    std::function<void(const QString&)> log;
};

// "Проверить обновление": eleven rounds 500 ms apart show the status text in the item's caption
// and open the update prompt while the status says the update is downloaded.
class TUpdateCheck {
public:
    static constexpr int kRounds = 11;
    static constexpr int kRoundMs = 500;

    TUpdateCheck(IStepScheduler& scheduler, UpdateCheckPorts ports) : scheduler_(scheduler), ports_(std::move(ports)) {}
    ~TUpdateCheck();
    void N25Click();
    bool running() const { return round_ > 0; }

private:
    void step();

    IStepScheduler& scheduler_;
    UpdateCheckPorts ports_;
    int round_ = 0;
    int ticket_ = 0;
    bool prompting_ = false;
};

}  // namespace zabout
