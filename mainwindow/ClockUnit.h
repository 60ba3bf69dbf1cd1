#pragma once

#include <QTime>
#include <QTimer>
#include <QWidget>

class QActionGroup;
class QMenu;
class TAutoSizeLabel;
class TSettledPlacement;

// An analogue clock face that runs by itself once a second.
class TClockFace : public QWidget {
    Q_OBJECT
public:
    explicit TClockFace(QWidget* parent);
    void setRunning(bool on);
    QTime shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void tick();
    QTimer timer_;
    QTime shown_;
};

// "Часы и Дата": the digital display or the clock face, its style menu and its stored placement.
class TClockForm : public QWidget {
    Q_OBJECT
public:
    explicit TClockForm(QWidget* owner);

    TAutoSizeLabel* ClockLabel = nullptr;
    TClockFace* AdvWatch1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    bool allowSavePos = false;

    void FormShow();
    void menuItemClick(int tag);
    void savePlacement();
    // The time text the main window writes each second while the window is visible.
    void showTime(const QString& text);
    int view() const { return view_; }

protected:
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QActionGroup* group_ = nullptr;
    TSettledPlacement* placement_ = nullptr;
    int view_ = 1;
};
