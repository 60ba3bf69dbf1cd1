/*
 * Builds a page that holds just a heading, and flips the inited flag: init() sets it and Inout()
 * clears it, each after a log line.
 */
#include "settings/UnitFrameOptionsVideo.h"

#include "pagekit/PageControls.h"

#include <QVBoxLayout>

TFrameOptionsVideo::TFrameOptionsVideo(QWidget* parent) : TWorkFrame(parent)
{
    setObjectName(QStringLiteral("TFrameOptionsVideo"));
    setAccessibleName(QStringLiteral("Видео"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(zpage::heading(this, QStringLiteral("Видео")));
    // Takes the spare height, keeping the heading on top.
    layout->addStretch(1);
}

void TFrameOptionsVideo::init()
{
    log(QStringLiteral("TFrameOptionsVideo.init"));
    inited = true;
}

void TFrameOptionsVideo::Inout()
{
    log(QStringLiteral("TFrameOptionsVideo.Inout"));
    inited = false;
}
