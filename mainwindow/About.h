#pragma once

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <atomic>

// The splash window and About box: the start-up progress lines.
class TAboutBox : public QWidget {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    void progress(const QString& s);
    void clearProgress();
    QStringList lines() const { return lines_; }
    std::atomic<bool> freezeHint{false};

private:
    QLabel* ProgressLabel;
    QStringList lines_;
};

extern QPointer<TAboutBox> AboutBox;
