#pragma once

#include "programming/logic/ScheduleXLSparser_logic.h"

#include <QDialog>
#include <functional>

class QCalendarWidget;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QTimer;
class QToolButton;

namespace mediaplan {
class TableModel;
}
namespace zctl {
class FrozenTableView;
}

// "Распознавание расписания из Excel": the media plan shown as a table, its positions chosen by the
// program or the operator, the airings listed for checking. The editor opens it modally and, when
// doSave is set on return, writes the list. The work is ImportLogic's; the window shows and forwards.
class TScheduleXLSForm : public QDialog {
    Q_OBJECT
public:
    explicit TScheduleXLSForm(QWidget* owner = nullptr);
    ~TScheduleXLSForm() override;

    bool readXLS(const QString& filename);
    void listing();
    // A click on a fixed cell, or the cell menu's choice.
    void StringGridFixedCellClick(int ACol, int ARow);
    void CalendarView1Change(const QDate& date);
    void recognizeButtonClick();
    void transferButtonClick();
    // The list as the operator left it.
    QStringList lines() const;

    mediaplan::ImportLogic logic;
    QString& filename = logic.filename;
    int lastClickedACol = -1, lastClickedARow = -1;
    bool mosedowned = false;
    bool stopMe = false;
    bool doSave = false;

    // Questions and messages go through these when set (tests answer there).
    std::function<QString(const QString& dir)> OnOpenFile;
    std::function<bool(const QString& text)> OnAsk;
    std::function<void(const QString& caption, const QString& text)> OnError;

    QLabel* hintLine;
    QProgressBar* spinner;
    QToolButton* calendarItem;
    QToolButton* listItem;
    QPushButton* recognizeButton;
    // Rows 0-1 and column 0 hold the position labels and stay in place while the plan scrolls.
    zctl::FrozenTableView* StringGrid;
    QWidget* listPanel;
    QPlainTextEdit* sMemo1;
    QPushButton* transferButton;
    QWidget* calendarPanel;
    QCalendarWidget* CalendarView1;
    QMenu* cellMenu;
    QTimer* hintTimer;
    QTimer* calendarTimer;

    // The hint as typed so far is hintLine's text; this is where the typing goes.
    QString hintTarget() const { return hintTarget_; }
    // Where the panels stand and slide in from at the window's present size.
    mediaplan::PanelPlaces panelPlaces() const;
    // The panels' slides (on their geometry); the list's and the calendar's.
    QPropertyAnimation* listSlide;
    QPropertyAnimation* calendarSlide;
    static constexpr int kSlideMs = 200;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void openFileOnce();
    void applyStep(mediaplan::Step step);
    void setHint(const QString& text);
    void typeHint();
    void showListPanel(bool on);
    int contentWidth(int column) const;  // the widest text of a column's first rows
    void showCalendarPanel(bool on);
    void StringGridMouseUp(const QPoint& pos, const QPoint& globalPos);
    void popupCellMenu(int col, int row, const QPoint& globalPos);
    void placePanels();
    void showPanel(QWidget* panel, QPropertyAnimation* slide, bool on, const QRect& from, const QRect& to);
    void refreshTable();

    mediaplan::TableModel* model_;
    QString hintTarget_;
    bool fileAsked_ = false;
    int menuCol_ = -1, menuRow_ = -1;
    bool swallowRelease_ = false;
    bool asking_ = false;  // a question or the file dialog is open over the window
};
