#include "mainwindow/About.h"

#include <QPropertyAnimation>
#include <QVBoxLayout>

QPointer<TAboutBox> AboutBox;

TAboutBox::TAboutBox(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Zorvane 2020"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Зорвейн"), this);
    QFont f = title->font();
    f.setPointSize(f.pointSize() * 2);
    title->setFont(f);
    layout->addWidget(title);
    ProgressLabel = new QLabel(this);
    ProgressLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    ProgressLabel->setMinimumSize(420, 160);
    layout->addWidget(ProgressLabel);
}

void TAboutBox::progress(const QString& s)
{
    if (freezeHint)
        return;
    lines_ << s;
    while (lines_.size() > 8)
        lines_.removeFirst();
    ProgressLabel->setText(lines_.join(QLatin1Char('\n')));
}

void TAboutBox::clearProgress()
{
    lines_.clear();
    ProgressLabel->clear();
}

void TAboutBox::FormMove(bool up)
{
    if (up == movedUp_)
        return;
    if (up)
        homePos_ = pos();
    movedUp_ = up;
    auto* a = new QPropertyAnimation(this, "pos", this);
    a->setDuration(300);
    a->setEndValue(up ? QPoint(x(), -height() - 20) : homePos_);
    a->start(QAbstractAnimation::DeleteWhenStopped);
}
