/*
 * Edits the song rotation clocks in a drawn grid, where each clock takes a block of rows, and
 * charts the songs for the clock last clicked. init fills the settings and then, after a delay,
 * reloadClocks copies the clocks from GeneratorWindow into formatClocks, the working copy. Mouse
 * and keyboard both end in cellClick, which notes the cell in editor.lastCursor before the editor,
 * the menu or the chart use it. Changes go through storeClocks, which hands the copy back to the
 * generator, saves it and redraws. The settings handlers write nothing until inited is true.
 */
#include "programming/UnitFrameTracksRotator2.h"

#include "controls/RxGrids.h"
#include "core/AppUnit.h"
#include "core/FormatScales.h"
#include "platform/sys/Clock.h"
#include "programming/ClockDialogUnit.h"
#include "programme/GeneratorUnit.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScatterSeries>
#include <QSplineSeries>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

namespace {

// One colour per level, the same on every scale.
inline QColor songScaleLevelColor(int level)
{
    // The fourth colour, grey, is the fallback for a level outside 0 to 3: level 5 or -1 gives
    // index 3.
    static const QColor colors[4] = {QColor(0x00, 0x00, 0xFF), QColor(0x00, 0x88, 0x00), QColor(0xFF, 0x00, 0x00),
                                     QColor(0x80, 0x80, 0x80)};
    return colors[(level >= 0 && level < 4) ? level : 3];
}

}  // namespace

namespace {

const QString kRotator = QStringLiteral("rotator");
// Serves as both the row height and the width of a pattern column, so pattern cells are square.
// spanLeft relies on the columns keeping this width.
constexpr int kRowH = 15;

QString scaleName(int s) { return QString::fromUtf8(songScales()[s].name); }

// The fraction of the day gives the hour: 0.25 * 24 = 6. The small addend keeps a product such as
// 6.9999999 from falling to 6, and the final remainder turns a 24 reached that way into 0.
int hourOf(double days) { return int(std::floor(std::fmod(days, 1.0) * 24 + 1e-6)) % 24; }

// Where column 1 starts, seen from a later pattern column (they all have the default width).
int spanLeft(int col, const QRect& rect) { return rect.left() - (col - 1) * kRowH; }

}  // namespace

TFrameTracksRotator2::TFrameTracksRotator2(QWidget* parent) : TWorkFrame(parent)
{
    setObjectName(QStringLiteral("TFrameTracksRotator2"));
    setAccessibleName(QStringLiteral("Умный ротатор песен"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 6, 8, 6);

    // Title line with the roll-out settings button at the right.
    auto* top = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Умный ротатор песен"), this);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.5);
    title->setFont(tf);
    top->addWidget(title);
    top->addStretch(1);
    settingsButton = new QToolButton(this);
    settingsButton->setObjectName(QStringLiteral("settingsButton"));
    settingsButton->setText(QStringLiteral("Настройки ротации"));
    settingsButton->setAccessibleName(QStringLiteral("Настройки ротации"));
    settingsButton->setCheckable(true);
    settingsButton->setFocusPolicy(Qt::StrongFocus);
    top->addWidget(settingsButton);
    v->addLayout(top);

    settingsPanel = new QWidget(this);
    settingsPanel->setObjectName(QStringLiteral("settingsPanel"));
    auto* sg = new QGridLayout(settingsPanel);
    const auto numberEdit = [this](const char* name, const QString& accessible) {
        auto* e = new QLineEdit(settingsPanel);
        e->setObjectName(QString::fromLatin1(name));
        e->setAccessibleName(accessible);
        e->setFixedWidth(60);
        return e;
    };
    rotationHoursEdit2 = numberEdit("rotationHoursEdit2", QStringLiteral("Жесткая ротация, часов"));
    rotationHoursEdit1 = numberEdit("rotationHoursEdit1", QStringLiteral("Обычная ротация, часов"));
    rotationHoursEdit0 = numberEdit("rotationHoursEdit0", QStringLiteral("Редкая ротация, часов"));
    // Tag is the last digit of the settings key: rotationHoursEdit0Change joins it to
    // "rotationHours", so this edit is stored as rotationHours2.
    rotationHoursEdit2->setProperty("Tag", 2);
    rotationHoursEdit1->setProperty("Tag", 1);
    rotationHoursEdit0->setProperty("Tag", 0);
    // One running row number for the whole settings grid; the loops below and gapLine advance it,
    // so the order of the calls is the order on screen.
    int r = 0;
    for (QLineEdit* e : {rotationHoursEdit2, rotationHoursEdit1, rotationHoursEdit0}) {
        auto* l = new QLabel(e->accessibleName(), settingsPanel);
        l->setBuddy(e);
        sg->addWidget(l, r, 0);
        sg->addWidget(e, r, 1);
        ++r;
    }
    const auto slider = [this](const char* name, const QString& caption, const QString& hint) {
        auto* b = new QCheckBox(caption, settingsPanel);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setAccessibleName(caption);
        b->setAccessibleDescription(hint);
        return b;
    };
    rotationHoursSlider = slider("rotationHoursSlider", QStringLiteral("Соблюдать повторы"),
                                 QStringLiteral("Песни раньше срока будут отброшены"));
    rotationGetRawSlider = slider("rotationGetRawSlider", QStringLiteral("Брать и без формата"),
                                  QStringLiteral("Неоформленные песни будут рассматриваться как \"нормальные\""));
    sSlider1 = slider("sSlider1", QStringLiteral("Подгонять по длине"),
                      QStringLiteral("Остатки от 1 до 4 минут могут подгоняться под песни любых форматов"));
    for (QCheckBox* b : {rotationHoursSlider, rotationGetRawSlider, sSlider1})
        sg->addWidget(b, r++, 0, 1, 3);
    // "Генерировать эфир на ... ч. вперёд": the edit sits in the caption's gap.
    const auto gapLine = [&](QLineEdit*& edit, const char* name, const QString& before, const QString& after) {
        // edit is a reference to the member pointer, so this assignment sets sEdit1, sEdit2 or
        // sEdit3. The accessible name joins both halves of the caption, since the label before the
        // gap alone would not make a sentence.
        edit = numberEdit(name, before + QStringLiteral(" … ") + after);
        auto* l = new QLabel(before, settingsPanel);
        l->setBuddy(edit);
        sg->addWidget(l, r, 0);
        sg->addWidget(edit, r, 1);
        sg->addWidget(new QLabel(after, settingsPanel), r, 2);
        ++r;
    };
    gapLine(sEdit2, "sEdit2", QStringLiteral("Генерировать эфир на"), QStringLiteral("ч. вперёд"));
    gapLine(sEdit1, "sEdit1", QStringLiteral("Учитывать историю треков за"), QStringLiteral("дней"));
    gapLine(sEdit3, "sEdit3", QStringLiteral("Использовать добивки при остатке в"), QStringLiteral("секунд"));
    sLabel8 = new QLabel(QStringLiteral("Имеющиеся добивки:"), settingsPanel);
    sLabel8->setObjectName(QStringLiteral("sLabel8"));
    sLabel8->setWordWrap(true);
    sg->addWidget(sLabel8, r, 0, 1, 3);
    settingsPanel->hide();
    v->addWidget(settingsPanel);

    sSplitter1 = new QSplitter(Qt::Horizontal, this);
    sSplitter1->setChildrenCollapsible(false);
    GridRotator = new TRxDrawGrid(sSplitter1);
    GridRotator->setObjectName(QStringLiteral("GridRotator"));
    GridRotator->setAccessibleName(QStringLiteral("Клоки ротации"));
    GridRotator->setMinimumWidth(200);
    GridRotator->resize(408, GridRotator->height());
    GridRotator->SetColor(Qt::white);
    GridRotator->SetDefaultColWidth(kRowH);
    GridRotator->SetDefaultRowHeight(kRowH);
    GridRotator->SetGridLineWidth(0);
    // With no fixed rows or columns, titles and names are ordinary cells: they go through the same
    // drawing and click handlers, and gridRow tells them apart.
    GridRotator->SetFixedRows(0);
    GridRotator->SetFixedCols(0);
    GridRotator->SetGridLineOnEveryRow(4);
    GridRotator->RemoveCursor = true;
    GridRotator->CrossCursor = false;
    GridRotator->setCursor(Qt::PointingHandCursor);
    GridRotator->setFocusPolicy(Qt::StrongFocus);
    GridRotator->installEventFilter(this);
    GridRotator->OnDrawCell = [this](TDrawGrid*, int c, int row, QRect rect, TGridDrawState) {
        GridRotatorDrawCell(c, row, rect);
    };
    GridRotator->OnMouseDown = [this](TDrawGrid*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        GridRotatorMouseDown(b, x, y);
    };
    GridRotator->OnMouseUp = [this](TDrawGrid*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        GridRotatorMouseUp(b, x, y);
    };

    auto* right = new QWidget(sSplitter1);
    right->setMinimumWidth(200);
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    // The chart has no parent here; the QChartView built on it below takes ownership.
    Chart1 = new QChart();
    Chart1->legend()->setVisible(true);
    Chart1->legend()->setAlignment(Qt::AlignTop);
    Chart1->setMargins(QMargins(0, 0, 0, 0));
    Chart1View = new QChartView(Chart1, right);
    Chart1View->setObjectName(QStringLiteral("Chart1"));
    Chart1View->setAccessibleName(QStringLiteral("Песни часа по шкалам"));
    Chart1View->setRenderHint(QPainter::Antialiasing);
    Chart1View->setMinimumHeight(220);
    rv->addWidget(Chart1View, 3);
    sHTMLLabel1 = new QLabel(right);
    sHTMLLabel1->setObjectName(QStringLiteral("sHTMLLabel1"));
    sHTMLLabel1->setTextFormat(Qt::RichText);
    sHTMLLabel1->setAlignment(Qt::AlignCenter);
    sHTMLLabel1->setWordWrap(true);
    rv->addWidget(sHTMLLabel1);
    ListView1 = new QListWidget(right);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Песни часа"));
    rv->addWidget(ListView1, 2);
    // Both widgets became children of the splitter when they were built. Adding them again moves
    // each to the end in turn, which fixes the grid at the left and the chart at the right.
    sSplitter1->addWidget(GridRotator);
    sSplitter1->addWidget(right);
    sSplitter1->setSizes({408, 400});
    v->addWidget(sSplitter1, 1);

    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("Вставить"));
    N2 = PopupMenu1->addAction(QStringLiteral("Закрепить"));
    N3 = PopupMenu1->addAction(QStringLiteral("Удалить"));
    // aboutToShow comes before the menu is drawn, so the items are enabled or disabled for the
    // cell just clicked.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
    connect(PopupMenu1, &QMenu::triggered, this, [this](QAction* a) { N3Click(a); });

    connect(settingsButton, &QToolButton::toggled, settingsPanel, &QWidget::setVisible);
    // textChanged also fires when init calls setText, which is why the handlers test inited before
    // they write.
    for (QLineEdit* e : {rotationHoursEdit0, rotationHoursEdit1, rotationHoursEdit2})
        connect(e, &QLineEdit::textChanged, this, [this, e] { rotationHoursEdit0Change(e); });
    for (QLineEdit* e : {sEdit1, sEdit2, sEdit3})
        connect(e, &QLineEdit::textChanged, this, [this, e] { sEdit2Change(e); });
    for (QCheckBox* b : {rotationHoursSlider, rotationGetRawSlider, sSlider1})
        connect(b, &QCheckBox::toggled, this, [this] { rotationHoursSliderSliderChange(); });
    // Moving the splitter changes widths but no clock, so the hints and the chart are not computed
    // again.
    connect(sSplitter1, &QSplitter::splitterMoved, this, [this] { layoutRotatorGrid(false); });

    animTimer_.setInterval(10);
    animTimer_.setTimerType(Qt::PreciseTimer);
    connect(&animTimer_, &QTimer::timeout, this, [this] { animStep(); });
}

TFrameTracksRotator2::~TFrameTracksRotator2() = default;

void TFrameTracksRotator2::init()
{
    // Cleared first, because filling the widgets below fires their change handlers, and those
    // would write half-loaded settings back.
    inited = false;
    if (!GeneratorWindow)
        GeneratorWindow = std::make_unique<TGeneratorForm>();
    // The cell of an earlier visit may belong to a clock that is no longer there, so the page
    // starts with nothing selected.
    editor.lastCursor = {};
    if (auto* f = ini()) {
        // The repeat intervals are read and written as text, with defaults of 36, 12 and 3 hours
        // from the rare to the hard rotation. The three numbers further down go through
        // readInteger.
        rotationHoursEdit0->setText(f->readString(kRotator, QStringLiteral("rotationHours0"), QStringLiteral("36")));
        rotationHoursEdit1->setText(f->readString(kRotator, QStringLiteral("rotationHours1"), QStringLiteral("12")));
        rotationHoursEdit2->setText(f->readString(kRotator, QStringLiteral("rotationHours2"), QStringLiteral("3")));
        rotationHoursSlider->setChecked(f->readBool(kRotator, QStringLiteral("rotationHoursStrict"), true));
        rotationGetRawSlider->setChecked(f->readBool(kRotator, QStringLiteral("rotationGetRaw"), true));
        sSlider1->setChecked(f->readBool(kRotator, QStringLiteral("rotationIdealFit"), true));
        sEdit2->setText(QString::number(f->readInteger(kRotator, QStringLiteral("generateDuration"), 1)));
        sEdit1->setText(QString::number(f->readInteger(kRotator, QStringLiteral("historicalDepth"), 3)));
        sEdit3->setText(QString::number(f->readInteger(kRotator, QStringLiteral("useSweeperGap"), 15)));
    }
    countFillers();
    // The clocks are loaded after a delay, and inited is set after them, so edits made before that
    // point are not stored.
    later(loadDelayMs, QStringLiteral("TFrameTracksRotator2.init"), [this] {
        reloadClocks();
        inited = true;
    });
}

void TFrameTracksRotator2::Inout()
{
    inited = false;
    animTimer_.stop();
    // Frees the generator when the page is left; init makes a new one. Methods that may run in
    // between test the pointer first.
    GeneratorWindow.reset();
}

// ---- Clocks and layout

void TFrameTracksRotator2::reloadClocks()
{
    // The generator is gone if the page was left before the delayed load ran.
    if (!GeneratorWindow)
        return;
    GeneratorWindow->loadOrder();
    // From here the page edits its own copy. Changes reach the generator through storeClocks, and
    // a reload without it would lose them.
    formatClocks = GeneratorWindow->formatClocks;
    // The extra row at the end is the one for adding a clock: with 2 clocks its index is 2 *
    // kRowsPerClock.
    GridRotator->SetRowCount(rotator::kRowsPerClock * formatClocks.size() + 1);
    // One column is enough for now; layoutRotatorGrid sets the real number from the editor.
    GridRotator->SetColCount(1);
    clocTitleH = 22;
    QFont f10 = font();
    f10.setPointSize(10);
    QFont f8 = font();
    f8.setPointSize(8);
    // Text is measured in the point sizes GridRotatorDrawCell uses: 10 for scale names and 8 for
    // level names.
    const QFontMetrics m10(f10), m8(f8);
    formatTitleH = 10;
    int widest = 10;
    for (int s = 0; s < kSongScaleCount; ++s) {
        formatTitleH = std::max(formatTitleH, m10.height());
        widest = std::max(widest, m10.horizontalAdvance(scaleName(s)));
    }
    for (const char* n : songScales()[0].levelNames)
        widest = std::max(widest, m8.horizontalAdvance(QString::fromUtf8(n)));
    // The name column takes at most half the grid for text, plus 30 for the indent of the level
    // names. In a grid 408 wide, a widest name of 150 gives 180, while one of 250 is held to 204
    // and gives 234.
    firstColW = std::min(widest, std::max(10, GridRotator->width() / 2)) + 30;
    GridRotator->SetColWidths(0, firstColW);
    for (int c = 0; c < formatClocks.size(); ++c) {
        // A block starts with the clock's title row; setRowHeights covers the scale rows beneath
        // it.
        GridRotator->SetRowHeights(c * rotator::kRowsPerClock, clocTitleH);
        setRowHeights(c, formatTitleH, kRowH);
    }
    GridRotator->SetRowHeights(formatClocks.size() * rotator::kRowsPerClock, clocTitleH);
    // The rows have just been given their full heights, so the flags must say unfolded too;
    // animStep compares the two.
    for (auto& c : formatClocks)
        c.hidden = false;
    layoutRotatorGrid(true);
}

// Publishes the working copy. The generator has to get it before the layout call, because the
// chart drawn there is computed from the generator's clocks and would otherwise show the state
// before the edit.
void TFrameTracksRotator2::storeClocks()
{
    if (!GeneratorWindow || !ini())
        return;
    GeneratorWindow->formatClocks = formatClocks;
    rotation::saveClocks(*ini(), formatClocks);
    layoutRotatorGrid(true);
}

QString TFrameTracksRotator2::ruleText(const TformatClockScale& sc)
{
    // Shared by the width measurement and the drawing, so the space reserved matches the text
    // drawn.
    return sc.averageHint + QStringLiteral("     (факт.") + sc.resultingHint + QLatin1Char(')');
}

// Fits the columns to the grid. Pass true after the clocks changed, which also renews the hints,
// the folding and the chart; pass false when just the width changed. Hints are renewed first
// because their text length decides the minimum width.
void TFrameTracksRotator2::layoutRotatorGrid(bool recalc)
{
    if (recalc)
        editor.recalcHints();
    // Wide enough for the scale names beside the longest rule text, so neither is cut.
    QFont f8 = font();
    f8.setPointSize(8);
    int rules = 0;
    for (const auto& c : formatClocks)
        for (const auto& sc : c.formats)
            rules = std::max(rules, QFontMetrics(f8).horizontalAdvance(ruleText(sc)));
    // With a name column of 180 and a longest rule of 150 the minimum is 180 + 150 + 24 = 354;
    // short texts leave the floor of 200.
    GridRotator->setMinimumWidth(std::max(200, firstColW + rules + 24));
    const int cols = editor.columnCount();
    GridRotator->SetColCount(cols);
    // Room left over goes to the name column. At a client width of 500, a name column of 180 and
    // 13 columns, 500 - 180 - 12 * 15 leaves 140, so it becomes 320. The sum starts from firstColW
    // and not from the present width, so repeated calls do not add up.
    const int spare = GridRotator->ClientWidth() - firstColW - (cols - 1) * GridRotator->DefaultColWidth();
    GridRotator->SetColWidths(0, firstColW + std::max(0, spare));
    if (recalc) {
        rollUpClock();
        buildChartBtnClick();
    }
    GridRotator->update();
}

void TFrameTracksRotator2::setRowHeights(int clock, int header, int level)
{
    // Covers the header row of each scale and the three level rows under it. Height 0 folds them
    // away; the clock's own title row is left alone, so a folded clock can still be clicked.
    for (int s = 0; s < kSongScaleCount; ++s) {
        const int row = rotator::scaleHeaderRow(clock, s);
        GridRotator->SetRowHeights(row, header);
        for (int k = 1; k <= 3; ++k)
            GridRotator->SetRowHeights(row + k, level);
    }
}

void TFrameTracksRotator2::rollUpClock()
{
    // rollUp stands first in the test, so it runs even while an animation is under way. Just the
    // start of a second animation is held back.
    if (!editor.rollUp() || animStep_ > 0)
        return;
    // Folding runs on the page's timer: a closed page's step never runs.
    GridRotator->setEnabled(false);
    // animStep counts down before it uses the value, so 11 gives drawing steps 10 to 1 and a
    // closing step at 0. Being set before the delay below, it also keeps a second call in that
    // time from starting another run.
    animStep_ = 11;
    // The page is the context object, so the delayed start is dropped if the page is destroyed
    // first.
    QTimer::singleShot(100, Qt::PreciseTimer, this, [this] { animTimer_.start(); });
}

void TFrameTracksRotator2::animStep()
{
    const int k = --animStep_;
    // The closing step changes no heights: it stops the timer, frees the counter for the next run
    // and enables the grid that rollUpClock disabled.
    if (k <= 0) {
        animTimer_.stop();
        animStep_ = 0;
        GridRotator->setEnabled(true);
        return;
    }
    for (int c = 0; c < formatClocks.size(); ++c) {
        // The header height of the first scale stands for the whole block: above 0 means its rows
        // are still visible.
        const int headerH = GridRotator->RowHeights(rotator::scaleHeaderRow(c, 0));
        // A folding clock scales its heights by (k - 1) / 10: a row of 15 goes 13, 12, 10 and so
        // on, and reaches 0 at k = 1. An unfolding one divides by k: 1 at k = 10, 7 at k = 2 and
        // the full 15 at k = 1. Both therefore end exactly on their final height at the last
        // drawing step.
        const bool hide = formatClocks[c].hidden;
        if (hide && headerH > 0)
            setRowHeights(c, formatTitleH * (k - 1) / 10, kRowH * (k - 1) / 10);
        else if (!hide && (headerH == 0 || k < 10))
            setRowHeights(c, formatTitleH / k, kRowH / k);
    }
}

// ---- Drawing

void TFrameTracksRotator2::GridRotatorDrawCell(int ACol, int ARow, QRect rect)
{
    QPainter* p = GridRotator->Canvas();
    // Rows of a folded clock have height 0 and need no drawing.
    if (!p || rect.height() <= 0)
        return;
    const auto row = rotator::gridRow(ARow, formatClocks.size());
    QFont f = font();
    // Pairs with the restore at the end, so pens, brushes, clipping and antialiasing set for one
    // cell do not carry over to the next.
    p->save();
    p->fillRect(rect, Qt::white);
    switch (row.kind) {
    case rotator::GridRow::ClockHeader: {
        const TformatClock& c = formatClocks[row.clock];
        p->fillRect(rect, QColor(0xEE, 0xEE, 0xEE));
        p->setPen(QColor(0xA1, 0xA1, 0xA1));
        p->drawLine(rect.topLeft(), rect.topRight());
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        f.setBold(true);
        p->setPen(Qt::black);
        if (ACol == 0) {
            f.setPointSize(10);
            p->setFont(f);
            // The two signs fill x 0 to 12 and 12 to 24. cellClick tests the same limits, so the
            // drawing and the click areas must change together.
            p->drawText(QRect(rect.left(), rect.top(), 12, rect.height()), Qt::AlignCenter, QStringLiteral("✎"));
            p->drawText(QRect(rect.left() + 12, rect.top(), 12, rect.height()), Qt::AlignCenter, QStringLiteral("↑"));
            p->drawText(rect.adjusted(26, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, c.title);
        } else {
            // The hours run over the pattern columns: each cell draws its part of the one text.
            f.setPointSize(8);
            p->setFont(f);
            // The text is longer than a cell, so without the clip each cell would paint over its
            // neighbours.
            p->setClipRect(rect);
            const QString hours = QStringLiteral("%1 - %2 включительно")
                                      .arg(hourOf(c.timeFrom), 2, 10, QLatin1Char('0'))
                                      .arg(hourOf(c.timeTo), 2, 10, QLatin1Char('0'));
            // The start is worked back to column 1, so it is the same from any cell: with column 1
            // at 180, column 3 lies at 210 and 210 - 2 * 15 is 180 again, plus 22.
            p->drawText(QRect(spanLeft(ACol, rect) + 22, rect.top(), 400, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                        hours);
            p->setClipping(false);
        }
        // The fold mark sits in the last column, so it stays at the right edge when the number of
        // columns changes.
        if (ACol == GridRotator->ColCount() - 1) {
            p->drawText(QRect(rect.right() - 17, rect.top(), 10, rect.height()), Qt::AlignCenter, QStringLiteral("▾"));
        }
        break;
    }
    case rotator::GridRow::ScaleHeader: {
        p->setPen(QColor(0xA1, 0xA1, 0xA1));
        const auto& sc = formatClocks[row.clock].formats[row.scale];
        const QString rule = ruleText(sc);
        QFont f8 = f;
        f8.setPointSize(8);
        QFont f10 = f;
        f10.setPointSize(10);
        // The rule ends at the last column and runs left into the name column's free room where
        // the columns alone are too narrow for it.
        const int col1Left = ACol == 0 ? rect.right() + 1 : spanLeft(ACol, rect);
        const int colsRight = col1Left + (GridRotator->ColCount() - 1) * kRowH;
        // The end of the scale name in grid coordinates: the left edge of the name column, the
        // indent of 4, the text and a gap of 12. The rule must not start before this.
        const int nameEnd = col1Left - GridRotator->ColWidths(0) + 4 + QFontMetrics(f10).horizontalAdvance(scaleName(row.scale)) + 12;
        const int textW = QFontMetrics(f8).horizontalAdvance(rule);
        // Take column 1 at 180, the columns ending at 360 and the name at 96. A rule 100 wide
        // starts at 182, just inside column 1; one of 200 starts at 160 so that it ends at 360;
        // one of 300 would start at 60 but is held at 96.
        const int textLeft = std::min(col1Left + 2, std::max(nameEnd, colsRight - textW));
        if (ACol == 0) {
            p->setFont(f10);
            p->drawLine(rect.bottomLeft(), rect.bottomRight());
            p->setPen(Qt::black);
            p->drawText(rect.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, scaleName(row.scale));
        } else {
            p->drawLine(rect.topLeft(), rect.topRight());
        }
        // A cell that lies wholly left of the rule has no part of it to draw; others draw their
        // clipped slice of the same text.
        if (textLeft < rect.right()) {
            p->setFont(f8);
            p->setPen(Qt::black);
            p->setClipRect(rect);
            p->drawText(QRect(textLeft, rect.top(), textW + 4, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, rule);
            p->setClipping(false);
        }
        break;
    }
    case rotator::GridRow::Level: {
        const QColor colour = songScaleLevelColor(row.level);
        // The dot shrinks with the row, so it stays inside its cell while the clock folds.
        const int dot = std::min(10, rect.height());
        if (ACol == 0) {
            f.setPointSize(8);
            p->setFont(f);
            p->setPen(Qt::black);
            p->drawText(rect.adjusted(30, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        QString::fromUtf8(songScales()[row.scale].levelNames[row.level]));
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(colour);
            p->drawEllipse(QRect(rect.left() + 17, rect.center().y() - dot / 2, dot, dot));
        } else {
            const TatPositions& pat = formatClocks[row.clock].formats[row.scale].atPosition;
            // Column 0 holds the names, so grid column 1 is position 0 of the pattern.
            const int pos = ACol - 1;
            // Patterns may be shorter than the grid, and cells past their end stay white. An entry
            // carries its level as the remainder by 3: entry 4 puts its dot in the row of level 1.
            if (pos < pat.size() && pat[pos] % 3 == row.level) {
                p->setRenderHint(QPainter::Antialiasing);
                p->setPen(Qt::NoPen);
                p->setBrush(colour);
                p->drawEllipse(QRect(rect.left() + 3, rect.center().y() - dot / 2, dot, dot));
                // Entries from 3 up get a vertical line through the dot: 1 and 4 share level 1,
                // and just 4 has the line.
                if (pat[pos] >= 3) {
                    p->setPen(QPen(Qt::black, 2));
                    p->setBrush(Qt::NoBrush);
                    p->drawLine(rect.left() + 8, rect.top() + 1, rect.left() + 8, rect.bottom() - 1);
                }
            }
        }
        break;
    }
    case rotator::GridRow::AddClock:
        p->setPen(QColor(0xFF, 0xA1, 0xA1));
        p->drawLine(rect.topLeft(), rect.topRight());
        {
            // One caption across the row: each cell draws its own part, so the cells painted
            // after the first do not cover it.
            const int rowLeft = ACol == 0 ? rect.left() : spanLeft(ACol, rect) - GridRotator->ColWidths(0);
            f.setPointSize(10);
            p->setFont(f);
            p->setPen(Qt::black);
            p->setClipRect(rect);
            p->drawText(QRect(rowLeft + 4, rect.top(), 300, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                        QStringLiteral("+ Добавить новый клок"));
            p->setClipping(false);
        }
        break;
    case rotator::GridRow::Outside:
        break;
    }
    p->restore();
}

// ---- Clicks

void TFrameTracksRotator2::GridRotatorMouseDown(Qt::MouseButton, int x, int y)
{
    int c = -1, r = -1;
    GridRotator->MouseToCell(x, y, c, r);
    // The pressed cell is kept for GridRotatorMouseUp, which counts a click only if the release
    // falls in the same cell.
    prevMouseCell = QPoint(c, r);
}

void TFrameTracksRotator2::GridRotatorMouseUp(Qt::MouseButton button, int x, int y)
{
    int c = -1, r = -1;
    GridRotator->MouseToCell(x, y, c, r);
    const QRect cell = GridRotator->CellRect(c, r);
    // After a drag to another cell both indexes go as -1: no cell is acted on, but the selection
    // is still cleared and a right button still opens the menu. x is passed relative to the cell,
    // as the signs in the title row need it.
    cellClick(button, prevMouseCell == QPoint(c, r) ? c : -1, prevMouseCell == QPoint(c, r) ? r : -1, x - cell.left(),
              GridRotator->mapToGlobal(QPoint(x, y)));
}

void TFrameTracksRotator2::cellClick(Qt::MouseButton button, int col, int row, int x, const QPoint& globalPos)
{
    auto& cur = editor.lastCursor;
    // The selection is cleared before anything else, so a click outside the cells leaves nothing
    // for the menu to work on.
    cur = {};
    try {
        if (col >= 0 && row >= 0) {
            const auto g = rotator::gridRow(row, formatClocks.size());
            // Whole division gives the clock for any row of its block; the row for adding a clock
            // has none and gets -1.
            cur.clockIdx = g.kind == rotator::GridRow::AddClock ? -1 : row / rotator::kRowsPerClock;
            if (g.kind == rotator::GridRow::Level) {
                cur.formatIdxInClock = g.scale;
                cur.posInFormat = g.level;
                // A click on a level name gives -1 here, which the next test keeps away from
                // levelClick.
                cur.ACol = col - 1;
                // The left button changes the pattern at once. Other buttons just record the cell,
                // which the menu then works with.
                if (button == Qt::LeftButton && cur.ACol >= 0) {
                    editor.levelClick(g.clock, g.scale, g.level, cur.ACol);
                    storeClocks();
                }
            } else if (g.kind == rotator::GridRow::ClockHeader && button == Qt::LeftButton) {
                // The cursor already points at this clock, so a click anywhere on its title row
                // selects it for folding and for the chart. The two signs add their own action
                // afterwards.
                rollUpClock();
                buildChartBtnClick();
                if (col == 0 && x < 12)
                    editClock(false);
                else if (col == 0 && x < 24)
                    moveClock();
            } else if (g.kind == rotator::GridRow::AddClock && button == Qt::LeftButton) {
                editClock(true);
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("GridRotatorMouseUp: Ошибка ") + QString::fromUtf8(e.what()));
    }
    // The menu opens after the cell was recorded, because PopupMenu1Popup asks the editor about
    // that very cell.
    if (button == Qt::RightButton)
        PopupMenu1->popup(globalPos);
}

void TFrameTracksRotator2::PopupMenu1Popup()
{
    const bool on = editor.menuEnabled();
    for (QAction* a : {N1, N2, N3})
        a->setEnabled(on);
}

void TFrameTracksRotator2::N3Click(QAction* item)
{
    // Whatever is neither N1 nor N2 counts as a deletion, so a new menu item needs its own branch
    // here.
    const auto which = item == N1   ? rotator::Editor::MenuItem::Insert
                       : item == N2 ? rotator::Editor::MenuItem::Pin
                                    : rotator::Editor::MenuItem::Delete;
    const auto& c = editor.lastCursor;
    // A click to the right of a shorter pattern ends here, before the log line, so the log does
    // not name an action that was not carried out.
    if (c.clockIdx < 0 || c.clockIdx >= formatClocks.size() || c.formatIdxInClock < 0 ||
        c.ACol >= formatClocks[c.clockIdx].formats[c.formatIdxInClock].atPosition.size())
        return;
    log(which == rotator::Editor::MenuItem::Insert ? QStringLiteral("вставить")
        : which == rotator::Editor::MenuItem::Pin  ? QStringLiteral("закрепить")
                                                    : QStringLiteral("удалить"));
    // The clocks are saved just when the editor reports a change.
    if (editor.N3Click(which))
        storeClocks();
}

// ---- Clocks: edit and move

void TFrameTracksRotator2::editClock(bool isNew)
{
    auto* dlg = new TClockDialogForm(this);
    // The selection is read before the dialog runs: exec keeps handling events, and the cursor
    // could change meanwhile.
    const int sel = editor.selectedClock();
    if (isNew) {
        const TformatClock d = editor.newClockDefaults();
        dlg->setData(d.timeFrom, d.timeTo, d.title);
    } else {
        const TformatClock& c = formatClocks[sel];
        dlg->setData(c.timeFrom, c.timeTo, c.title);
    }
    // The dialog is a child of the page, so it dies with the page if that is destroyed during
    // exec. The guard then reads null, and the method returns without touching any member.
    QPointer<TClockDialogForm> guard(dlg);
    dlg->exec();
    if (!guard)
        return;
    // The answers are copied out because the dialog is deleted before they are used.
    const bool changed = dlg->changed, deleted = dlg->deleted;
    const double from = dlg->time3, to = dlg->time4, ref = dlg->startdatetime;
    const QString title = dlg->title;
    delete dlg;
    if (!changed)
        return;
    if (deleted) {
        // A clock that was never added needs no deletion, so deleting in the dialog for a new one
        // changes nothing.
        if (isNew || !editor.deleteClock(sel))
            return;
    } else {
        // A new clock is first appended with default values, and from there on it is filled in the
        // same way as an existing one.
        const int idx = isNew ? editor.appendClock(editor.newClockDefaults()) : sel;
        TformatClock& c = formatClocks[idx];
        c.title = title;
        c.timeFrom = from;
        c.timeTo = to;
        // A reference time above 0 asks for the patterns to be rebuilt from the tracks database.
        // If that fails the reason is logged, while the title and hours are still saved.
        if (ref > 0 && App) {
            QString error;
            if (!rotator::Editor::rebuildPatterns(c, rotator::Editor::referenceFormats(App->FDConnectionTracks, ref), &error))
                log(QStringLiteral("GridRotatorMouseUp: Ошибка ") + error);
        }
    }
    // Saving must come before the reload, which replaces formatClocks with the generator's list.
    // The reload is needed where the number of clocks, and so of rows, may have changed.
    storeClocks();
    if (isNew || deleted)
        reloadClocks();
}

void TFrameTracksRotator2::moveClock()
{
    if (!editor.moveClock())
        return;
    // As in editClock, the new order is stored first, because reloadClocks reads it back from the
    // generator.
    storeClocks();
    reloadClocks();
}

// ---- Chart, fillers, settings

void TFrameTracksRotator2::buildChartBtnClick()
{
    // This deletes the old series, including the hidden label ones, before their axes go.
    Chart1->removeAllSeries();
    // removeAxis hands an axis back without deleting it: every redraw would keep two more.
    for (QAbstractAxis* a : Chart1->axes()) {
        Chart1->removeAxis(a);
        delete a;
    }
    ListView1->clear();
    if (!GeneratorWindow)
        return;
    // The computation uses the generator's clocks and the present time. The index is -1 when no
    // clock is selected.
    lastChart = rotator::buildChart(*GeneratorWindow, editor.lastCursor.clockIdx, zsys::Clock::nowDays());
    // The chart also yields the actual figures for the rule texts. They are put into the selected
    // clock's scales, and the grid update at the end shows them; with index -1 the loop does not
    // start.
    for (int j = 0; j < kSongScaleCount && editor.lastCursor.clockIdx >= 0; ++j)
        if (editor.lastCursor.clockIdx < formatClocks.size())
            formatClocks[editor.lastCursor.clockIdx].formats[j].resultingHint = lastChart.resultingHints[j];
    auto* ax = new QValueAxis(Chart1);
    auto* ay = new QValueAxis(Chart1);
    ax->setVisible(false);
    ay->setVisible(false);
    ay->setRange(-1, 25);  // room for the top scale's labels
    // Half a unit is left free at both ends: 12 points give -0.5 to 11.5. An empty series counts
    // as one point, so the range does not collapse.
    ax->setRange(-0.5, std::max<qsizetype>(1, lastChart.series[0].size()) - 0.5);
    Chart1->addAxis(ax, Qt::AlignBottom);
    Chart1->addAxis(ay, Qt::AlignLeft);
    for (int j = 0; j < kSongScaleCount; ++j) {
        // The hue moves by 55 degrees per scale: 0, 55, 110 and so on, which keeps neighbouring
        // lines apart in colour.
        const QColor colour = QColor::fromHsv(j * 55, 200, 200);
        auto* line = new QSplineSeries();
        line->setName(scaleName(j));
        line->setPen(QPen(colour, 5));
        // Qt 6.4 labels all points of a series alike: one hidden scatter per level carries its name.
        std::array<QScatterSeries*, 3> labels{};
        // -1 equals no level, so the first point starts a run. Levels 0, 0, 1, 0 are named at the
        // first, third and fourth points.
        int lastLevel = -1;
        for (const auto& pt : lastChart.series[j]) {
            line->append(pt.x, pt.y);
            // A run of songs of one level is named once, at its start: names side by side run together.
            const bool runStarts = pt.level != lastLevel;
            lastLevel = pt.level;
            const QString shortName = QString::fromUtf8(songScales()[j].shortNames[pt.level]).trimmed();
            // Levels with a blank short name get no label, but they have already ended the
            // previous run.
            if (shortName.isEmpty() || !runStarts)
                continue;
            if (!labels[pt.level]) {
                labels[pt.level] = new QScatterSeries();
                labels[pt.level]->setMarkerSize(1);
                labels[pt.level]->setColor(Qt::transparent);
                labels[pt.level]->setBorderColor(Qt::transparent);
                // The format is plain text without placeholders, so the points of this series show
                // the level's name instead of their coordinates.
                labels[pt.level]->setPointLabelsFormat(shortName);
                labels[pt.level]->setPointLabelsVisible(true);
                labels[pt.level]->setPointLabelsColor(colour.darker(150));
            }
            labels[pt.level]->append(pt.x, pt.y);
        }
        // A series has to be in the chart before axes can be attached to it.
        Chart1->addSeries(line);
        line->attachAxis(ax);
        line->attachAxis(ay);
        // The label series come after their line. Legend markers exist once a series is added, and
        // hiding these leaves one legend entry per scale.
        for (QScatterSeries* s : labels)
            if (s) {
                Chart1->addSeries(s);
                s->attachAxis(ax);
                s->attachAxis(ay);
                for (QLegendMarker* m : Chart1->legend()->markers(s))
                    m->setVisible(false);
            }
    }
    ListView1->addItems(lastChart.lines);
    sHTMLLabel1->setText(lastChart.html);
    GridRotator->update();
}

void TFrameTracksRotator2::countFillers()
{
    if (!App || !ini())
        return;
    // The gap is read from the settings and not from the edit, so sEdit2Change has to write the
    // new value before it calls this.
    const auto r = rotator::countFillers(App->FDConnectionTracks, ini()->readInteger(kRotator, QStringLiteral("useSweeperGap"), 15));
    sLabel8->setText(r.text);
    sLabel8->setStyleSheet(r.enough ? QStringLiteral("color: #008000") : QStringLiteral("color: #d00000"));
}

void TFrameTracksRotator2::rotationHoursEdit0Change(QLineEdit* edit)
{
    if (!inited)
        return;
    // The text is stored as typed, without a check for a number.
    writeString(kRotator, QStringLiteral("rotationHours") + QString::number(edit->property("Tag").toInt()), edit->text());
}

void TFrameTracksRotator2::sEdit2Change(QLineEdit* edit)
{
    if (!inited)
        return;
    const QString key = edit == sEdit2   ? QStringLiteral("generateDuration")
                        : edit == sEdit1 ? QStringLiteral("historicalDepth")
                                         : QStringLiteral("useSweeperGap");
    // These defaults repeat the ones init reads with, and the two places must stay equal.
    const int def = edit == sEdit2 ? 1 : edit == sEdit1 ? 3 : 15;
    bool ok = false;
    // " 5 " is read as 5. An empty or non-numeric text falls back to the default, and 0 or a
    // negative number is raised to 1 when written.
    int v = edit->text().trimmed().toInt(&ok);
    if (!ok)
        v = def;
    writeInteger(kRotator, key, std::max(1, v));
    // This is the one edit of the three that affects the filler count.
    if (edit == sEdit3)
        countFillers();
}

void TFrameTracksRotator2::rotationHoursSliderSliderChange()
{
    if (!inited)
        return;
    // One handler serves the three boxes, so it writes them together whichever was toggled, and
    // then redraws the chart.
    writeBool(kRotator, QStringLiteral("rotationHoursStrict"), rotationHoursSlider->isChecked());
    writeBool(kRotator, QStringLiteral("rotationGetRaw"), rotationGetRawSlider->isChecked());
    writeBool(kRotator, QStringLiteral("rotationIdealFit"), sSlider1->isChecked());
    buildChartBtnClick();
}

bool TFrameTracksRotator2::eventFilter(QObject* watched, QEvent* e)
{
    // The grid from the keyboard: Space or Enter clicks the current cell, the menu key opens the menu.
    if (watched == GridRotator && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const QRect cell = GridRotator->CellRect(GridRotator->Col(), GridRotator->Row());
        const QPoint global = GridRotator->mapToGlobal(cell.center());
        if (k->key() == Qt::Key_Space || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // The x of 30 lies beyond both signs of a title row, so a key press there folds and
            // charts the clock but does not open the dialog or move it.
            cellClick(Qt::LeftButton, GridRotator->Col(), GridRotator->Row(), 30, global);
            // Returning true keeps the key from the grid's own handling.
            return true;
        }
        if (k->key() == Qt::Key_Menu || (k->key() == Qt::Key_F10 && (k->modifiers() & Qt::ShiftModifier))) {
            // The menu key follows the right-button path, so the cell is recorded first and the
            // menu appears at its centre.
            cellClick(Qt::RightButton, GridRotator->Col(), GridRotator->Row(), 30, global);
            return true;
        }
    }
    return TWorkFrame::eventFilter(watched, e);
}

void TFrameTracksRotator2::resizeEvent(QResizeEvent* e)
{
    TWorkFrame::resizeEvent(e);
    // Before the clocks are loaded there are no measured column widths to lay out. Afterwards a
    // resize adjusts widths without computing the chart again.
    if (!formatClocks.isEmpty())
        layoutRotatorGrid(false);
}
