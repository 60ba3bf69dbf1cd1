#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

class TSettledPlacement;

// "On Air": the title on air, the next one, the countdown and the exit time, white on black,
// big enough to read across the studio.
class QPushButton;

class TonAirForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAutosizeDelayMs = 250;

    explicit TonAirForm(QWidget* owner);

    QLabel *currentLabel, *nextLabel, *timeLabel, *cutTimeLabel;
    QPushButton* closeButton;       // closes the window also where no window manager draws a frame
    std::function<void()> closed;  // the main window shows its "В новом окне" button again
    bool allowSavePos = false;

    // The remote status texts, written by the transport timer while the window shows.
    void showTexts(const QString& current, const QString& next, const QString& time, const QString& cutTime);
    // Fits the time fonts to the window's width a moment later.
    void autosizeLabel();
    // Fits them now.
    void applyAutosize();
    void savePlacement();

protected:
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QTimer autosize_;
    TSettledPlacement* placement_ = nullptr;
};
