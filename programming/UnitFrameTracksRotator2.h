#pragma once

#include "programme/RotatorChart.h"
#include "programme/RotatorEditor.h"
#include "pagekit/WorkFrame.h"

#include <QPoint>
#include <QTimer>
#include <memory>

class QAction;
class QChart;
class QChartView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QSplitter;
class QToolButton;
class TClockDialogForm;
class TGeneratorForm;
class TRxDrawGrid;

// "Умный ротатор песен": the rotation clocks edited position by position on a grid, the rotation
// settings, and how the selected clock would fill the rest of the hour. The editing rules are
// rotator::Editor's; every edit is saved at once.
class TFrameTracksRotator2 : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameTracksRotator2(QWidget* parent = nullptr);
    ~TFrameTracksRotator2() override;
    void init() override;
    void Inout() override;

    std::unique_ptr<TGeneratorForm> GeneratorWindow;
    rotator::Editor editor;  // formatClocks and lastCursor
    TformatClocks& formatClocks = editor.clocks;
    QPoint prevMouseCell{-1, -1};
    int firstColW = 10;
    int clocTitleH = 22;
    int formatTitleH = 10;
    int loadDelayMs = 250;  // the clocks load this long after opening

    TRxDrawGrid* GridRotator;
    QSplitter* sSplitter1;
    QChartView* Chart1View;
    QChart* Chart1;
    QLabel* sHTMLLabel1;
    QListWidget* ListView1;
    QToolButton* settingsButton;
    QWidget* settingsPanel;
    QLineEdit *rotationHoursEdit0, *rotationHoursEdit1, *rotationHoursEdit2, *sEdit1, *sEdit2, *sEdit3;
    QCheckBox *rotationHoursSlider, *rotationGetRawSlider, *sSlider1;
    QLabel* sLabel8;
    QMenu* PopupMenu1;
    QAction *N1, *N2, *N3;
    rotator::Chart lastChart;

    void GridRotatorMouseDown(Qt::MouseButton button, int x, int y);
    void GridRotatorMouseUp(Qt::MouseButton button, int x, int y);
    void PopupMenu1Popup();
    void N3Click(QAction* item);
    void rotationHoursEdit0Change(QLineEdit* edit);
    void sEdit2Change(QLineEdit* edit);
    void rotationHoursSliderSliderChange();
    void buildChartBtnClick();
    // The grid animates clocks folding away; true while it does.
    bool animating() const { return animStep_ > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // A scale's rule line on the grid: the set shares, then what the air made of them.
    static QString ruleText(const TformatClockScale& sc);
    void reloadClocks();
    void storeClocks();
    void layoutRotatorGrid(bool recalc);
    void rollUpClock();
    void animStep();
    void editClock(bool isNew);
    void moveClock();
    void countFillers();
    void cellClick(Qt::MouseButton button, int col, int row, int x, const QPoint& globalPos);
    void GridRotatorDrawCell(int ACol, int ARow, QRect rect);
    void setRowHeights(int clock, int header, int level);

    QTimer animTimer_;
    int animStep_ = 0;
};
