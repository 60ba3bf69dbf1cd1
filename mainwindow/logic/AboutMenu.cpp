/*
 * Builds the support request and runs the timed update check, reaching the outside only through
 * ports and a scheduler. N24Click goes straight through: title, screenshot, body, page address.
 * TUpdateCheck keeps a round counter and one ticket; N25Click starts the first round, and step()
 * shows the status and books its successor until the counter reaches kRounds.
 */
#include "mainwindow/logic/AboutMenu.h"

#include <QUrlQuery>

namespace zabout {

QString screenshotName(const QDateTime& at)
{
    // 01:00:00.900 gives 3600900 / 1000 = 3600; two shots within one second get the same name.
    const int seconds = at.time().msecsSinceStartOfDay() / 1000;  // cut, not rounded
    return QStringLiteral("techsupp_") + at.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('_') +
           QString::number(seconds) + QStringLiteral(".jpg");
}

QString supportBody(const QString& version, int deviceId, bool withScreenshot)
{
    QString body = QStringLiteral("Build ") + version + QStringLiteral(", UID ") + QString::number(deviceId);
    if (withScreenshot)
        body += QStringLiteral("\r\n (Чтобы вставить скриншот, нажмите Ctrl+V)");
    return body;
}

QUrl supportUrl(const QString& issuePage, const QString& title, const QString& body)
{
    QUrl url(issuePage);
    // Everything but the unreserved characters is encoded, so "&", "#", "+" and "=" stay inside
    // their value.
    const QByteArray query = "title=" + QUrl::toPercentEncoding(title) + "&body=" + QUrl::toPercentEncoding(body);
    // StrictMode takes the text as already encoded; DecodedMode would encode the percent signs
    // again, turning %26 into %2526.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void N24Click(const SupportRequest& req, const SupportPorts& ports)
{
    const std::optional<QString> answer =
        ports.askText(QStringLiteral("Вопрос в техподдержку"),
                      QStringLiteral("Напишите в двух словах, что не работает?\r\n\r\nДалее вы сможете написать развёрнутый текст"));
    // A cancelled prompt and a blank title both end up empty here, so neither takes a screenshot
    // or opens the page.
    const QString title = answer ? answer->trimmed() : QString();
    if (title.isEmpty()) {
        ports.toast(QStringLiteral("Отмена. Пожалуйста, начните с заголовка проблемы"));
        return;
    }
    // A failed screenshot does not stop the request; it only drops the Ctrl+V line from the body.
    const QString failed = ports.screenshot();
    if (!failed.isEmpty())
        ports.toast(QStringLiteral("Скриншот не сделан: ") + failed + QStringLiteral(". Страница откроется без него"));
    ports.openUrl(supportUrl(req.issuePage, title, supportBody(req.version, req.deviceId, failed.isEmpty())));
}

TUpdateCheck::~TUpdateCheck()
{
    // The pending callback holds this, so it must not outlive the object; 0 means nothing is
    // pending.
    if (ticket_)
        scheduler_.cancel(ticket_);
}

void TUpdateCheck::N25Click()
{
    // A second chain of rounds would share round_ and ticket_ with the first.
    if (running())
        return;
    ports_.checkUpdates();
    ports_.showItem(QStringLiteral("Проверить обновление"), false);
    round_ = 1;
    ticket_ = scheduler_.after(kRoundMs, [this] { step(); });
}

void TUpdateCheck::step()
{
    // This ticket has fired, so the destructor must not cancel it.
    ticket_ = 0;
    const QString status = ports_.sharedToast();
    ports_.showItem(QStringLiteral("Проверка: ") + status, false);
    // The next round is set before the prompt, which may run its own event loop for a while.
    if (round_ >= kRounds) {
        round_ = 0;
        ports_.showItem(QStringLiteral("Проверить обновление"), true);
    } else {
        ++round_;
        ticket_ = scheduler_.after(kRoundMs, [this] { step(); });
    }
    // A round that comes while the prompt is open opens no second one on top of it.
    if (!status.contains(QStringLiteral("закачан"), Qt::CaseInsensitive) || prompting_)
        return;
    prompting_ = true;
    // An exception that got past here would leave prompting_ set and suppress every later prompt.
    try {
        ports_.updateMe();
    } catch (const std::exception& e) {
        ports_.log(QStringLiteral("N25Click: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        ports_.log(QStringLiteral("N25Click: неизвестная ошибка"));
    }
    prompting_ = false;
}

}  // namespace zabout
