#include "schedules/ScheduleFixture.h"

#include "controls/FrozenTableView.h"
#include "programming/ScheduleXLSparser.h"
#include "programming/TrackScheduleWindow.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

QString fixture(const char* name) { return QStringLiteral(ZRV_FIXTURES "/xls/") + QString::fromUtf8(name); }

class ImportWindowTest : public ScheduleTest {
protected:
    // Clicks a table cell as the mouse does.
    static void clickCell(TScheduleXLSForm* f, int col, int row)
    {
        const QRect r = f->StringGrid->visualRect(f->StringGrid->model()->index(row, col));
        QTest::mouseClick(f->StringGrid->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Shows the window on a plan file and waits until the table is filled.
    static void openPlan(TScheduleXLSForm& f, const char* name)
    {
        f.OnOpenFile = [name](const QString&) { return fixture(name); };
        f.resize(900, 560);
        f.show();
        ASSERT_TRUE(waitFor([&f] { return f.StringGrid->isEnabled(); }));
    }
};

}  // namespace

TEST_F(ImportWindowTest, APlanFromTheEditorBecomesRulesOfATrackWithoutASchedule)
{
    App->Ini->writeString(QStringLiteral("schedule"), QStringLiteral("xlsDir"), QStringLiteral("/srv/plans"));
    const int track = addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик «Сказка»"), {}, 0, 3);
    TTrackScheduleWindowForm win;
    win.fillData(track, QStringLiteral("tracks"));
    QStringList dirs, asked;
    win.OnModal = [&](QDialog* d) {
        auto* f = qobject_cast<TScheduleXLSForm*>(d);
        if (!f)
            return;  // the first-use questions
        f->OnOpenFile = [&](const QString& dir) {
            dirs << dir;
            return fixture("mp_xlwt.xls");
        };
        f->OnAsk = [&](const QString& text) {
            asked << text;
            return true;
        };
        f->show();
        ASSERT_TRUE(waitFor([f] { return f->StringGrid->isEnabled(); }));
        EXPECT_EQ(f->windowTitle(), QStringLiteral("mp_xlwt.xls"));
        EXPECT_EQ(f->StringGrid->model()->rowCount(), 65538);
        EXPECT_EQ(f->StringGrid->model()->columnCount(), 257);
        EXPECT_EQ(f->StringGrid->model()->index(0, 2).data().toString(), QStringLiteral("время"));
        EXPECT_EQ(f->StringGrid->model()->index(1, 3).data().toString(), QStringLiteral("старт"));
        EXPECT_EQ(f->StringGrid->model()->index(4, 0).data().toString(), QStringLiteral("даты"));
        EXPECT_EQ(f->StringGrid->model()->index(6, 2).data().toString(), QStringLiteral("7:20"));
        // The hint is typed letter by letter; the calendar opens by itself.
        EXPECT_TRUE(waitFor([f] { return f->hintLine->text() == QStringLiteral("Укажите в календаре дату начала кампании"); }));
        EXPECT_TRUE(waitFor([f] { return f->calendarPanel->isVisible(); }));
        f->CalendarView1->setSelectedDate(QDate(2026, 11, 20));
        emit f->CalendarView1->clicked(QDate(2026, 11, 20));
        EXPECT_FALSE(f->calendarPanel->isVisible());
        EXPECT_TRUE(f->listPanel->isVisible());
        EXPECT_EQ(f->listItem->text(), QStringLiteral("Список выходов"));
        EXPECT_EQ(f->calendarItem->text(), QStringLiteral("Старт 20.11.2026"));
        EXPECT_EQ(f->lines().first(), QStringLiteral("// mp_xlwt.xls"));
        EXPECT_EQ(f->lines().size(), 7);
        // The operator drops one airing before the transfer.
        f->sMemo1->setPlainText(f->sMemo1->toPlainText().replace(QStringLiteral("30.11.2026 12:35:00"),
                                                                 QStringLiteral("/30.11.2026 12:35:00")));
        f->transferButton->click();
    };
    win.plusButton->click();
    EXPECT_EQ(dirs, QStringList{QStringLiteral("/srv/plans")});
    EXPECT_EQ(asked, QStringList{QStringLiteral("Прикрепить МП к ролику?\r\nСтарые выходы сохранятся")});
    ASSERT_TRUE(waitFor([&win] { return !win.importRunning; }));
    EXPECT_EQ(win.lastImportSummary, QStringLiteral("Успешно выставлено выходов 5."));
    const int s = rowSchedule(QStringLiteral("tracks"), track);
    ASSERT_GT(s, 0);
    EXPECT_EQ(win.logic.scheduleID, s);
    EXPECT_EQ(win.logic.startdatetimes.size(), 5);
    EXPECT_EQ(rules().first().start, zsched::startOfKey(key(7, 20, 1, 11)));
}

TEST_F(ImportWindowTest, PositionsChosenByClicksAndTheCellMenu)
{
    TScheduleXLSForm f;
    openPlan(f, "mp_lo.xls");
    ASSERT_EQ(f.logic.dayRow, 2);
    // Another day row by a click on the fixed column, the time column from the cell menu.
    clickCell(&f, 0, 5);
    EXPECT_EQ(f.logic.dayRow, 4);
    EXPECT_TRUE(logText().contains(QStringLiteral("StringGridFixedCellClick: 0/5")));
    clickCell(&f, 3, 4);
    ASSERT_TRUE(f.cellMenu->isVisible());
    EXPECT_TRUE(logText().contains(QStringLiteral("StringGridMouseUp: ")));
    const QList<QAction*> items = f.cellMenu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_FALSE(items[0]->isEnabled());
    items[1]->trigger();  // "Это столбец времени"
    f.cellMenu->hide();
    EXPECT_EQ(f.logic.blocksCol, 2);
    items[3]->trigger();  // "Это строка, где указаны даты" of row 4
    EXPECT_EQ(f.logic.dayRow, 3);
    // The keyboard reaches the fixed cells too.
    f.StringGrid->setFocus();
    f.StringGrid->setCurrentIndex(f.StringGrid->model()->index(1, 4));
    QTest::keyClick(f.StringGrid, Qt::Key_Space);
    EXPECT_EQ(f.logic.startCol, 3);
    QImage shot = f.grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST_F(ImportWindowTest, TheLabelRowsAndColumnStayInPlaceWhileThePlanScrollsAndStillAnswer)
{
    TScheduleXLSForm f;
    openPlan(f, "mp_xlwt.xls");
    zctl::FrozenTableView* grid = f.StringGrid;
    QAbstractItemModel* m = grid->model();
    QWidget* vp = grid->viewport();
    const auto widgetAt = [&](const QPoint& p) { return grid->childAt(vp->mapTo(grid, p)); };
    // Clicks whatever shows this point of the table, as the mouse does.
    const auto clickAt = [&](const QPoint& p) {
        QWidget* w = widgetAt(p);
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->mapFrom(grid, vp->mapTo(grid, p)));
    };
    // Points on the time-label row, the start-label row, the dates column and their corner.
    const QPoint timeRow(300, 10), startRow(300, 30), datesCol(20, 300), corner(20, 10), plan(300, 300);
    grid->horizontalScrollBar()->setValue(400);
    grid->verticalScrollBar()->setValue(2000);
    ASSERT_EQ(grid->horizontalScrollBar()->value(), 400);
    ASSERT_EQ(grid->verticalScrollBar()->value(), 2000);

    const QModelIndex t = grid->indexAt(timeRow), s = grid->indexAt(startRow), d = grid->indexAt(datesCol);
    EXPECT_EQ(t.row(), 0);
    EXPECT_GT(t.column(), 8);
    EXPECT_EQ(s.row(), 1);
    EXPECT_EQ(s.column(), t.column());
    EXPECT_EQ(d.column(), 0);
    EXPECT_GT(d.row(), 100);
    EXPECT_EQ(grid->indexAt(corner), m->index(0, 0));
    EXPECT_EQ(grid->indexAt(plan), m->index(d.row(), t.column()));
    EXPECT_EQ(widgetAt(timeRow), grid->topPart()->viewport());
    EXPECT_EQ(widgetAt(datesCol), grid->leftPart()->viewport());
    EXPECT_EQ(widgetAt(corner), grid->cornerPart()->viewport());
    EXPECT_EQ(grid->shownRect(t).top(), 0);
    EXPECT_EQ(grid->shownRect(d).left(), 0);
    // What is drawn there is the label band, not the plan under it.
    const QImage shot = grid->grab().toImage();
    const auto colourAt = [&](const QPoint& p) { return QColor(shot.pixel(vp->mapTo(grid, p))); };
    EXPECT_EQ(colourAt(QPoint(timeRow.x(), 2)), QColor(228, 228, 228));
    EXPECT_EQ(colourAt(QPoint(datesCol.x(), datesCol.y() - 8)), QColor(228, 228, 228));
    EXPECT_NE(colourAt(QPoint(plan.x(), plan.y() - 8)), QColor(228, 228, 228));

    // Each label chooses its position where it stands; the plan stays where it was scrolled.
    clickAt(timeRow);
    EXPECT_EQ(f.logic.blocksCol, t.column() - 1);
    EXPECT_EQ(m->index(0, t.column()).data().toString(), QStringLiteral("время"));
    clickAt(startRow);
    EXPECT_EQ(f.logic.startCol, s.column() - 1);
    clickAt(datesCol);
    EXPECT_EQ(f.logic.dayRow, d.row() - 1);
    EXPECT_EQ(m->index(d.row(), 0).data().toString(), QStringLiteral("даты"));
    EXPECT_EQ(grid->horizontalScrollBar()->value(), 400);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 2000);
    EXPECT_FALSE(f.cellMenu->isVisible());
    // A cell of the plan still has its menu.
    clickAt(plan);
    ASSERT_TRUE(f.cellMenu->isVisible());
    f.cellMenu->actions()[3]->trigger();  // "Это строка, где указаны даты"
    f.cellMenu->hide();
    EXPECT_EQ(f.logic.dayRow, d.row() - 1);

    // From the keyboard: a cell moved to under the label rows comes out from under them, the dates
    // column is reached without scrolling the rows, and a label far to the right is brought in
    // sideways only.
    grid->setFocus();
    const int top = grid->rowAt(41);
    grid->setCurrentIndex(m->index(top, t.column()));
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(grid->currentIndex().row(), top - 1);
    EXPECT_GE(grid->shownRect(grid->currentIndex()).top(), 40);
    const int v = grid->verticalScrollBar()->value();
    EXPECT_LT(v, 2000);
    for (int i = 0; i < t.column(); ++i)
        QTest::keyClick(grid, Qt::Key_Left);
    ASSERT_EQ(grid->currentIndex(), m->index(top - 1, 0));
    EXPECT_EQ(grid->verticalScrollBar()->value(), v);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(f.logic.dayRow, top - 2);
    grid->setCurrentIndex(m->index(1, 60));
    EXPECT_EQ(grid->verticalScrollBar()->value(), v);
    const QRect far = grid->shownRect(grid->currentIndex());
    EXPECT_EQ(far.top(), 20);
    EXPECT_GE(far.left(), 40);
    EXPECT_LE(far.right(), vp->width());
    EXPECT_EQ(grid->indexAt(far.center()), grid->currentIndex());
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(f.logic.startCol, 59);
}

TEST_F(ImportWindowTest, NoFileOrAMissingOneClosesTheWindow)
{
    {
        TScheduleXLSForm f;
        f.OnOpenFile = [](const QString&) { return QString(); };
        f.show();
        ASSERT_TRUE(waitFor([&f] { return !f.isVisible(); }));
        EXPECT_EQ(f.result(), QDialog::Rejected);
    }
    TScheduleXLSForm f;
    QStringList errors;
    f.OnOpenFile = [](const QString&) { return QStringLiteral("/nonexistent/план.xls"); };
    f.OnError = [&errors](const QString& caption, const QString& text) { errors << caption + QLatin1Char('|') + text; };
    f.show();
    ASSERT_TRUE(waitFor([&f] { return !f.isVisible(); }));
    EXPECT_EQ(errors, QStringList{QStringLiteral(
                          "Открытие файла|Файл не читается! Попробуйте скопировать с другим именем.\n\r/nonexistent/план.xls")});
    EXPECT_FALSE(f.doSave);
}

TEST_F(ImportWindowTest, TheCalendarAndTheListSlideInFromTheRightToTheirPlaces)
{
    TScheduleXLSForm f;
    openPlan(f, "mp_xlwt.xls");
    ASSERT_TRUE(waitFor([&f] { return f.calendarPanel->isVisible(); }));
    mediaplan::PanelPlaces p = f.panelPlaces();
    EXPECT_EQ(f.calendarSlide->startValue().toRect(), p.calendarFrom);
    ASSERT_TRUE(waitFor([&f] { return f.calendarSlide->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(f.calendarPanel->geometry(), p.calendar);

    emit f.CalendarView1->clicked(QDate(2026, 11, 20));
    ASSERT_TRUE(f.listPanel->isVisible());
    // It starts beyond the right edge, over nothing of the table yet, and ends over the table's
    // right end: the first columns (the times and starts just found) stay in view.
    EXPECT_EQ(f.listPanel->geometry(), p.listFrom);
    EXPECT_GE(f.listPanel->geometry().left(), f.width());
    ASSERT_TRUE(waitFor([&f] { return f.listSlide->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(f.listPanel->geometry(), p.list);
    EXPECT_EQ(f.listPanel->geometry().right(), f.StringGrid->geometry().right());

    // Closed and opened again, then the window grows mid-slide: the list goes straight to its new place.
    f.listItem->click();
    ASSERT_FALSE(f.listPanel->isVisible());
    f.listItem->click();
    ASSERT_EQ(f.listSlide->state(), QAbstractAnimation::Running);
    f.resize(1000, 640);
    ASSERT_TRUE(waitFor([&f] { return f.listSlide->state() == QAbstractAnimation::Stopped; }));
    QCoreApplication::processEvents();
    p = f.panelPlaces();
    EXPECT_EQ(f.listPanel->geometry(), p.list);
    EXPECT_EQ(f.listPanel->height(), f.StringGrid->height());
}

TEST_F(ImportWindowTest, ADateDoubleClickedInTheCalendarLeavesTheTableWhereItWas)
{
    TScheduleXLSForm f;
    openPlan(f, "mp_xlwt.xls");
    ASSERT_TRUE(waitFor([&f] { return f.calendarPanel->isVisible(); }));
    ASSERT_TRUE(waitFor([&f] { return f.calendarSlide->state() == QAbstractAnimation::Stopped; }));
    auto* days = f.CalendarView1->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(days, nullptr);
    // The first click of the double click picks the date; the calendar closes on it.
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, days->visualRect(days->model()->index(3, 6)).center());
    ASSERT_FALSE(f.calendarPanel->isVisible());
    ASSERT_TRUE(f.listPanel->isVisible());
    // The second press comes as a double click to the table now under the mouse, over the last,
    // half-shown column where the calendar stood.
    QWidget* vp = f.StringGrid->viewport();
    const QPoint at(vp->width() - 3, f.StringGrid->visualRect(f.StringGrid->model()->index(6, 1)).center().y());
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &dbl);
    QMouseEvent up(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(vp, &up);
    QTest::qWait(QApplication::doubleClickInterval() + 300);  // the view scrolls to a pressed cell after that
    EXPECT_EQ(f.StringGrid->horizontalScrollBar()->value(), 0);
    EXPECT_FALSE(f.StringGrid->currentIndex().isValid());
    EXPECT_FALSE(f.cellMenu->isVisible());
    EXPECT_TRUE(f.listPanel->isVisible());
    // An ordinary click afterwards still reaches the table.
    const QRect cell = f.StringGrid->visualRect(f.StringGrid->model()->index(0, 5));
    QTest::mouseClick(vp, Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(f.logic.blocksCol, 4);
}

TEST_F(ImportWindowTest, TheProgramsEscCancelsTheImportButNotWhileItsQuestionIsOpen)
{
    TScheduleXLSForm f;
    openPlan(f, "mp_xlwt.xls");
    f.OnAsk = [&f](const QString&) {
        emit App->escMessage();
        EXPECT_TRUE(f.isVisible());
        return false;
    };
    f.transferButton->click();
    ASSERT_TRUE(f.isVisible());
    emit App->escMessage();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Rejected);
    EXPECT_FALSE(f.doSave);
    EXPECT_TRUE(logText().contains(QStringLiteral("TScheduleXLSForm ZRV_ESC_MSG")));
}
