#pragma once

#include "programme/ScheduleDayColumns.h"
#include "programme/ScheduleMinuteRows.h"
#include "programming/logic/TrackScheduleWindow_logic.h"

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

class QCalendarWidget;
class QDialog;
class QListWidget;
class QLabel;
class QListWidgetItem;
class QMenu;
class QPainter;
class QPushButton;
class QTimer;
class QToolBar;
class TDrawGrid;
class TRxDrawGrid;

// The schedule editor: days across, minutes of the day down. Reads and writes only through its
// TTrackScheduleLogic; the minute rows and day columns keep the grid's own rules.
class TTrackScheduleWindowForm : public QWidget {
    Q_OBJECT
public:
    explicit TTrackScheduleWindowForm(QWidget* owner = nullptr, TScheduleLinkNotice* notice = nullptr);

    void fillData(int ID, const QString& tablename);
    bool openOrCreateSchedule4format(const QString& format);
    // At the mouse, or under a point (a cell's centre) where given.
    void openScheduleItemDialogForm(double startdatetime, std::optional<QPoint> at = {});
    // F2 on a cell: the rule dialog of that cell opens under it.
    void openRuleDialogAtCell(int c, int r);
    void openScheduleWelcomeForm();
    void shiftDays(int n);
    void refressh(bool withPlaylist = false);
    // The cell menu at a point of the grid.
    void popupCellMenu(const QPoint& globalPos);

    // Modal dialogs open through this when set (tests answer them); without it they run modally,
    // or are logged and skipped where nobody can answer (offscreen).
    std::function<void(QDialog*)> OnModal;
    // "+" and the first-use "XLS": the media-plan import (importXLS unless set).
    std::function<void()> OnImport;
    void importXLS();
    // The import writes its rules off the main thread: the summary appears when it is done.
    QString lastImportSummary;  // the message of the last transfer, as shown; empty while it runs
    QString importProgress;     // "Запись выходов N из M" while it runs
    bool importRunning = false;

    TTrackScheduleLogic logic;
    TScheduleMinuteRows rows;
    TScheduleDayColumns days{&logic.leftDay};

    bool inited = false;
    bool firstTime = true;
    bool dontCloseMe = false;
    bool pinClicked = false;
    double popupmenuOpened = 0;  // when the cell menu last opened
    QPoint prevMouseCell{-1, -1};
    QPoint prevHoveredCell{-1, -1};
    QString lastRefusal;  // the last refusal of a move, as shown

    TRxDrawGrid* GridSh;
    QPushButton* todaySpeedButton;
    QPushButton* plusButton;
    QToolBar* titleBar;
    QMenu* PopupMenu1;  // cell menu
    QMenu* PopupMenu2;  // schedule menu
    QCalendarWidget* CalendarView1;
    QListWidget* ListBox1propSh;
    QLabel* ListBox1Caption;  // the list panel's caption: the airings it holds
    QTimer* resizedOneShotTimer;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildMenus();
    void placePlusButton();
    void GridShDrawCell(int ACol, int ARow, QRect Rect);
    void drawTile(QPainter& p, const QRect& rect, quint64 look, const std::function<void(QPainter&, const QRect&)>& paint);
    void drawDayHeader(QPainter& p, qint64 day, int airings, const QRect& r);
    void drawDayCell(QPainter& p, int state, const QRect& r);
    void drawTimeCell(QPainter& p, int row, const QRect& r);
    void GridShMouseDown(Qt::MouseButton Button, int X, int Y);
    void GridShMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void GridShMouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    void GridShKeyDown(int& Key, Qt::KeyboardModifiers Shift);
    void timeColumnClick(int row);
    void cellMenuToggle(int casse);
    void applyHeights();
    void animateFold(const TScheduleMinuteRows::Fold& f);
    void edgeTimer();
    void calendarChanged();
    void fillRuleList();
    void deleteAll();
    void firstUse();
    bool runModal(QDialog* d, const QString& what);
    void escMessage();

    QHash<quint64, QPixmap> tiles_;  // painted cells by their look (drawTile)
    QFont tileFont_;
    qreal tileDpr_ = 0;
};
