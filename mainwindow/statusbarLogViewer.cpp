/*
 * Shows a list of log lines in a one-column, read-only grid inside a tool window. FormShow refills
 * the grid from the list it is given, the column follows the window's width, and Esc closes the
 * window.
 */
#include "mainwindow/statusbarLogViewer.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>
#include <QTableWidget>
#include <QVBoxLayout>

TstatusbarLogForm::TstatusbarLogForm(QWidget* owner) : QWidget(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("TstatusbarLogForm"));
    setWindowTitle(QStringLiteral("Лог ошибок ротатора и синтезатора эфира"));
    setAccessibleName(windowTitle());
    resize(600, 400);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    StringGrid1 = new QTableWidget(0, 1, this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setAccessibleName(windowTitle());
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setWordWrap(false);
    StringGrid1->verticalHeader()->setDefaultSectionSize(StringGrid1->fontMetrics().height() + 4);
    l->addWidget(StringGrid1);
}

void TstatusbarLogForm::FormShow(const QStringList& lines)
{
    // The grid owns its items: a smaller row count frees the surplus ones, and setItem frees the
    // one it replaces, so FormShow can be called repeatedly.
    StringGrid1->setRowCount(int(lines.size()));
    for (int i = 0; i < lines.size(); ++i) {
        auto* item = new QTableWidgetItem(lines[i]);
        item->setToolTip(lines[i]);
        StringGrid1->setItem(i, 0, item);
    }
    // A 600 px window gives a 580 px column; the floor of 20 keeps the width positive in a tiny
    // window.
    StringGrid1->setColumnWidth(0, std::max(20, width() - 20));
    // The last line is made current and scrolled into view; an empty list has no row to select.
    if (!lines.isEmpty()) {
        StringGrid1->setCurrentCell(int(lines.size()) - 1, 0);
        StringGrid1->scrollToBottom();
    }
}

void TstatusbarLogForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    StringGrid1->setColumnWidth(0, std::max(20, width() - 20));
}

void TstatusbarLogForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
