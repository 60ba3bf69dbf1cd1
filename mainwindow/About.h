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
    // Slides the window off the top of the screen (true) or back to where it was.
    void FormMove(bool up);
    QStringList lines() const { return lines_; }
    std::atomic<bool> freezeHint{false};

private:
    QLabel* ProgressLabel;
    QStringList lines_;
    QPoint homePos_;
    bool movedUp_ = false;
};

extern QPointer<TAboutBox> AboutBox;
