#pragma once

#include "programme/AirLogRows.h"
#include "pagekit/WorkFrame.h"

#include <QDate>

class QAction;
class QCalendarWidget;
class QMenu;
class QToolButton;
class QWidget;
class TzdGrid;
class TzdModelSource;

namespace airlog {
class DayModel;
}

// "Эфирные логи": what went on air on one day, and the day's report as an .xls file.
class TFrameTracksLog : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameTracksLog(QWidget* parent = nullptr);
    ~TFrameTracksLog() override;
    void init() override;
    void Inout() override;

    // Reads the local day's airings into the list and shows the list.
    void showLogsFor(const QDate& datte);
    // "Экспорт в xls": the report of the day shown; the path written, empty when it failed.
    QString exportXls();
    // Where the report of a day goes.
    static QString reportPath(const QDate& day);

    const QVector<airlog::Row>& rows() const;
    QDate shownDay;
    airlog::TypeFilter filter;  // the ticks live as long as the page

    QToolButton* exportButton;
    QMenu* exportMenu;
    QAction* exportXlsAction;
    QAction* tickActions[airlog::TypeFilter::Count];
    QWidget* datePanel;
    QToolButton* dateButton;
    QCalendarWidget* CalendarView1;
    TzdGrid* zdGridLog;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void paintRow(TzdGrid* grid);
    airlog::DayModel* model_;
    TzdModelSource* source_;
};
