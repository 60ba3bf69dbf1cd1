#pragma once

#include <QStringList>
#include <QWidget>

class QTableWidget;

// "Лог ошибок ротатора и синтезатора эфира": the history of the hint line, one line a row.
class TstatusbarLogForm : public QWidget {
    Q_OBJECT
public:
    explicit TstatusbarLogForm(QWidget* owner);
    QTableWidget* StringGrid1 = nullptr;
    // Fills the grid from the history, in order.
    void FormShow(const QStringList& lines);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};
