#pragma once

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <atomic>

class QProgressBar;

// The splash window and About box: a frameless picture with the name, the tagline, the site's
// link, a marquee along the top and the progress lines at the bottom. A click hides it.
class TApp;

class TAboutBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 487;
    static constexpr int kHeight = 365;

    explicit TAboutBox(QWidget* parent = nullptr);
    // Appends a line; safe from any thread: a worker's line is queued, the worker does not wait.
    void progress(const QString& s);
    void clearProgress();
    // Moves the window above the screen at half height (true), or back, centred (false).
    void FormMove(bool up);
    // The box follows the data module's splash lines and site address (the program does this once).
    static void followSplash(TApp& app);
    QStringList lines() const { return lines_; }
    QString text() const;
    void setLink(const QString& address);
    std::atomic<bool> freezeHint{false};

    QLabel *NameLabel, *TaglineLabel, *LinkLabel, *ProgressLabel;
    QProgressBar* Marquee = nullptr;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void addLine(const QString& s);
    void showLines();

    QStringList lines_;
};

extern QPointer<TAboutBox> AboutBox;
