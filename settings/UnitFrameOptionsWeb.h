#pragma once

#include "pagekit/PageControls.h"
#include "settings/logic/RemoteAccessLogic.h"

#include <QToolButton>
#include <memory>

// The page "Удалённый доступ": the address of the remote control as a link and a QR code, and
// the port of its server, which a save switches while the program runs.
class TFrameOptionsWeb : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameOptionsWeb(QWidget* parent = nullptr, std::shared_ptr<zset::IRemoteServer> server = nullptr);
    void init() override;
    void Inout() override;

    QLabel* linkLabel;
    QToolButton* qrImage;
    QLineEdit* portEdit;
    QPushButton* savePortButton;
    QLabel* serverStateLabel;

    void showRemoteLink();
    void savePortButtonClick();
    void linkLabelClick();
    void qrImageClick();

    // Where the address comes from (tests give one).
    std::function<QString()> localIP;
    // The restart's waits (tests shorten them).
    int stopWaitMs = 1000;
    int startWaitMs = 2000;

private:
    void restartFinished(const zset::RemotePortRestart::Result& r);
    void copyLink(const QString& link, QWidget* control, QWidget* hintAt, const QString& hint, bool& copied,
                  const QString& restoreHint);
    std::unique_ptr<zset::RemoteAccessLogic> logic() const;
    std::shared_ptr<zset::IRemoteServer> server_;
    QString linkHint_, qrHint_;
    bool linkCopied_ = false, qrCopied_ = false;  // their "copied" hint is up
};
