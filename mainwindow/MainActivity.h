#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QTimer>

// The main window. It waits until the core reports itself ready (or gives up), then sets itself up.
class TMainActivityForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainActivityForm(QWidget* parent = nullptr);
    ~TMainActivityForm() override;

    bool inited = false;
    int currentPlayerNo = 0;

    // Brings the window to the front (a second start of the program asks for it).
    void activate();

private:
    void waitForApp();
    void initAll();

    bool stopMe = false;
    QTimer startTimer_;
    QLabel* statusLabel_;
};

extern TMainActivityForm* MainActivityForm;
