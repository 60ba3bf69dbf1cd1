/*
 * Looks up the song information on the web without holding the window. The click handler collects
 * the request on the main thread, a pool thread sends it, and a queued call hands the text and
 * cover back to the window. The button is disabled at the click and enabled again when the result
 * is shown, so a second click cannot start another request meanwhile.
 */
#include "programming/TrackPropertiesWindow.h"

#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "core/Guarded.h"
#include "platform/net/HttpsClient.h"
#include "programming/SongLookup.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThreadPool>

void TTrackPropertiesWindowForm::sBitBtnLastFmClick()
{
    if (!WebDataModule || !App || !App->Ini)
        return;
    sMemoLastFm->setPlainText(QStringLiteral("ищем в интернете..."));
    sBitBtnLastFm->setEnabled(false);
    const QString url = WebDataModule->serviceUrl(QStringLiteral("zrv_ajax.php?getSongInfo=1"));
    const QByteArray body = zprog::songLookupBody(
        QString::number(App->Ini->readInteger(QStringLiteral("system"), QStringLiteral("deviceId"), 0)), sEdit2->text());
    // A client of its own: the main window's song information keeps the module's.
    znet::HttpOptions options = WebDataModule->IdHTTPlastfm.options();
    options.cancel = nullptr;
    // Turns null when the window is deleted, so the task may outlive the window.
    QPointer<TTrackPropertiesWindowForm> self(this);
    QThreadPool::globalInstance()->start([self, url, body, options] {
        zprog::SongLookupResult r;
        try {
            znet::HttpsClient client(options);
            r = zprog::songLookup(client, url, body);
        } catch (const std::exception& e) {
            if (App)
                App->Log(QStringLiteral("sBitBtnLastFmClick: Exception ") + QString::fromUtf8(e.what()));
            // A failure takes the same way back as an answer, with this text and no cover;
            // otherwise the button would stay disabled.
            r.memo = QStringLiteral("Нет данных или ошибка распознавания");
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // The window may have closed meanwhile: it is looked at only on the main thread.
        QMetaObject::invokeMethod(app, [self, r] {
            guarded("sBitBtnLastFmShow", [&] {
                if (!self || self->closing)
                    return;
                self->showSongLookup(r.memo, r.cover);
            });
        }, Qt::QueuedConnection);
    });
}

void TTrackPropertiesWindowForm::showSongLookup(const QString& memo, const QImage& cover)
{
    sMemoLastFm->setPlainText(memo);
    // The cursor goes to the start so that a long text is seen from its first line.
    QTextCursor c = sMemoLastFm->textCursor();
    c.movePosition(QTextCursor::Start);
    sMemoLastFm->setTextCursor(c);
    // Without a cover the picture already shown stays.
    if (!cover.isNull())
        sImageLastfm->setPixmap(QPixmap::fromImage(cover.scaled(sImageLastfm->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    sBitBtnLastFm->setEnabled(true);
    ++lookupsShown;
}
