/*
 * Builds and runs the editor window for one row of a track table. open() shows the window and
 * fillData() loads the row through logic, after which showView() copies logic.view into the
 * widgets with logic.inited cleared so that loading does not count as editing. Most edits go to
 * logic as they are made, and refressh() then flashes the caption; the two memo texts wait for
 * save(). closeEvent() asks about unsaved changes, and afterClose() stops the timers, frees the
 * audio data and schedules the window's deletion.
 */
#include "programming/TrackPropertiesWindow.h"

#include "controls/ScreenFit.h"
#include <QScrollBar>

#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "platform/sys/Clock.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The order must match PanelIndex, since buildRight looks captions up by it. The texts are plain
// UTF-8 bytes, so they have to be converted with QString::fromUtf8.
const char* const kPanelCaptions[6] = {
    "Форматы песни для Ротатора", "Отклонение и приоритет в блоке", "Цифровой диктор",
    "Комментарии или ошибки",     "Опции и отчёт по треку",         "О треке из интернета (beta)",
};
// The values index panelHeads and panelBodies as well as the captions. kAirTime to kOptions must
// stay contiguous, because expandPanel treats them as one range of mutually exclusive panels.
enum PanelIndex { kFormat = 0, kAirTime = 1, kSpeech = 2, kComments = 3, kOptions = 4, kInternet = 5 };

const QString kScaleTitles[6] = {
    QStringLiteral("Повторять"),      QStringLiteral("Быстрая?"),         QStringLiteral("Весёлая?"),
    QStringLiteral("Мужской вокал?"), QStringLiteral("В стиле станции?"), QStringLiteral("Русскоязычный"),
};
const QString kScaleLevels[3] = {QStringLiteral("Меньше/Нет"), QStringLiteral("Норма"), QStringLiteral("Больше/Да")};

// Returns the widget with its own type, so creation, naming and assignment to a member fit in one
// expression. The object name is read as Latin-1, so it must not hold Cyrillic text; the
// accessible name may.
template <typename W>
W* named(W* w, const char* objectName, const QString& accessible)
{
    w->setObjectName(QString::fromLatin1(objectName));
    w->setAccessibleName(accessible);
    return w;
}

// The label text becomes the buddy's accessible name only when it has none. prioritySpinEdit, for
// instance, keeps the short name given by named() although its label is longer.
QLabel* buddyLabel(const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text);
    l->setBuddy(buddy);
    if (buddy->accessibleName().isEmpty())
        buddy->setAccessibleName(text);
    return l;
}

}  // namespace

TTrackPropertiesWindowForm::TTrackPropertiesWindowForm(TTrackPropsHost* host)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), logic(host)
{
    setObjectName(QStringLiteral("TrackPropertiesWindowForm"));
    setAccessibleName(QStringLiteral("Свойства трека"));
    // Closing does not delete the window by itself; afterClose() does that with a delayed
    // deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(800, 500);
    TLClockGenRelaxed = new QTimer(this);
    TLClockGenRelaxed->setInterval(100);
    // A precise timer avoids the few per cent of drift that Qt allows a coarse one.
    TLClockGenRelaxed->setTimerType(Qt::PreciseTimer);
    analysisTimer = new QTimer(this);
    analysisTimer->setInterval(150);
    speechDelayTimer = new QTimer(this);
    speechDelayTimer->setSingleShot(true);
    flashTimer_ = new QTimer(this);
    flashTimer_->setInterval(150);
    // The widgets and presetButtons must exist before connectHandlers runs, because it
    // dereferences them. It also means that start values set in the layout raise no handler.
    buildLayout();
    connectHandlers();
    // 852×494 at 100 %, grown with the screen so the waveform and the panels get room.
    resize(zui::grownToScreen(QSize(852, 494).expandedTo(minimumSizeHint()), zui::availableFor(this), 0.7));
    // The window can be built without an application object, so App is tested first.
    if (App)
        App->closeOnEscMessage(this);
    // Escape goes through close(), so it meets the same question about unsaved changes as the
    // title bar's button.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, [this] { guarded("FormEsc", [&] { close(); }); });
}

// Clearing inited makes handlers that test it return early if a signal still arrives during
// destruction, and the analysis is dropped before the members it could report to are gone.
TTrackPropertiesWindowForm::~TTrackPropertiesWindowForm()
{
    logic.inited = false;
    analysis.drop();
}

// Returns a window that owns itself: afterClose() schedules its deletion, so the caller must not
// delete it or keep the pointer past closing. The row is loaded after show(), so even a missing
// row gives a visible window, which fillData then closes.
TTrackPropertiesWindowForm* TTrackPropertiesWindowForm::open(int ID, const QString& tablename, QWidget* centreOn)
{
    auto* w = new TTrackPropertiesWindowForm();
    // Puts the new window's centre over the other's. With a size of 852×494 the inner centre is
    // (425, 246), so a target centre of (800, 500) gives the position (375, 254). The position is
    // corrected afterwards if it falls off the screen.
    if (centreOn)
        w->move(centreOn->frameGeometry().center() - w->rect().center());
    zui::keepOnScreen(w);
    w->show();
    w->fillData(ID, tablename);
    return w;
}

// --- Layout.

QWidget* TTrackPropertiesWindowForm::addPanel(QVBoxLayout* into, int index, const QString& caption)
{
    auto* head = named(new QToolButton, "CategoryPanelHead", caption);
    // Replaces the common name given just above with an indexed one, so index 2 becomes
    // CategoryPanel2.
    head->setObjectName(QStringLiteral("CategoryPanel%1").arg(index));
    head->setText(caption);
    head->setCheckable(true);
    head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    head->setArrowType(Qt::RightArrow);
    head->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* body = new QWidget;
    // The hidden body matches the unchecked head and its right arrow; from here on the toggled
    // handler keeps the three in step.
    body->setVisible(false);
    into->addWidget(head);
    into->addWidget(body);
    panelHeads[size_t(index)] = head;
    panelBodies[size_t(index)] = body;
    // toggled is used rather than clicked because it also fires on setChecked. That is how
    // showView, openFormats and expandPanel open or close a body by changing its head alone.
    // expandPanel is called only on opening, so the closings it causes do not call it again.
    connect(head, &QToolButton::toggled, this, [this, index, head, body](bool on) {
        guarded("CategoryPanelExpand", [&] {
            body->setVisible(on);
            head->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            if (on)
                expandPanel(index);
        });
    });
    return body;
}

// Widgets are created without a parent and get one when their layout is attached to this window or
// to a container, which then owns them. Controls that depend on the loaded row start hidden and
// are revealed by showView() or changed().
void TTrackPropertiesWindowForm::buildLayout()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 4, 6, 6);
    root->setSpacing(4);

    // The title bar's items: find, playable length, tempo, the missing-file mark.
    auto* bar = new QHBoxLayout;
    findButton = named(new QPushButton(QStringLiteral("Найти в треках")), "sTitleBar1Item0", QStringLiteral("Найти в треках"));
    findButton->setToolTip(QStringLiteral("F8 - Найти этот трек в списке и закрыть окно свойств"));
    // The shortcut acts as a click on the button, so F8 runs findClick like the mouse does.
    findButton->setShortcut(QKeySequence(Qt::Key_F8));
    lengthLabel = named(new QLabel, "sTitleBar1Item1", QStringLiteral("Длительность"));
    bpmLabel = named(new QLabel, "sTitleBar1Item2", QStringLiteral("Темп"));
    missingLabel = named(new QLabel(QStringLiteral("ФАЙЛ НЕ НАЙДЕН!")), "sTitleBar1Item3", QStringLiteral("ФАЙЛ НЕ НАЙДЕН!"));
    missingLabel->setStyleSheet(QStringLiteral("color: white; background: #d01010; font-weight: bold; padding: 1px 6px;"));
    missingLabel->hide();
    bar->addWidget(findButton);
    bar->addStretch(1);
    bar->addWidget(missingLabel);
    bar->addWidget(lengthLabel);
    bar->addSpacing(10);
    bar->addWidget(bpmLabel);
    root->addLayout(bar);

    auto* fields = new QHBoxLayout;
    sEdit2 = named(new QLineEdit, "sEdit2", QStringLiteral("Название"));
    filenameEdit = named(new QLineEdit, "filenameEdit", QStringLiteral("Файл"));
    filenameEdit->setPlaceholderText(QStringLiteral("Выбрать файл на диске или указать URL"));
    sBitBtn10 = named(new QPushButton(QStringLiteral("…")), "sBitBtn10", QStringLiteral("Выбрать файл"));
    sBitBtn10->setToolTip(QStringLiteral("показать файл на диске"));
    sBitBtn9 = named(new QPushButton(QStringLiteral("Показать файл на диске")), "sBitBtn9", QStringLiteral("Показать файл на диске"));
    sBitBtn9->setToolTip(QStringLiteral("показать файл на диске"));
    fields->addWidget(buddyLabel(QStringLiteral("Название"), sEdit2));
    fields->addWidget(sEdit2, 2);
    fields->addWidget(buddyLabel(QStringLiteral("Файл"), filenameEdit));
    fields->addWidget(filenameEdit, 3);
    fields->addWidget(sBitBtn10);
    fields->addWidget(sBitBtn9);
    root->addLayout(fields);

    auto* body = new QHBoxLayout;
    body->addWidget(buildLeft(), 5);
    body->addWidget(buildRight(), 4);
    root->addLayout(body, 1);

    auto* bottom = new QHBoxLayout;
    sCheckBox1 = named(new QCheckBox(QStringLiteral("Содержит ошибки")), "sCheckBox1", QStringLiteral("Содержит ошибки"));
    sCheckBox1->setToolTip(QStringLiteral("Сбросить признак ошибки"));
    sCheckBox1->setStyleSheet(QStringLiteral("QCheckBox { color: white; background: #d01010; font-weight: bold; padding: 2px 6px; }"));
    sCheckBox1->hide();
    bottom->addWidget(sCheckBox1);
    bottom->addStretch(1);
    // Holds delete, OK and cancel, and stays hidden until changed() is first called. Its
    // visibility is also half of closeEvent's test for unsaved changes.
    sPanel1 = new QWidget;
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    auto* pl = new QHBoxLayout(sPanel1);
    pl->setContentsMargins(0, 0, 0, 0);
    sSpeedButton1 = named(new QPushButton(QStringLiteral("Удалить")), "sSpeedButton1", QStringLiteral("Удалить"));
    sSpeedButton1->setToolTip(QStringLiteral("Удалить трек из базы данных (файл останется)"));
    sBitBtn1 = named(new QPushButton(QStringLiteral("Ок")), "sBitBtn1", QStringLiteral("Ок"));
    sBitBtn1->setDefault(true);
    sBitBtn1->setAutoDefault(true);
    sBitBtn2 = named(new QPushButton(QStringLiteral("Отмена")), "sBitBtn2", QStringLiteral("Отмена"));
    // The enabled state of Cancel doubles as the mark for unsaved changes: changed() sets it and
    // closeEvent() reads it. Enabling it for another reason would bring up the question on
    // closing.
    sBitBtn2->setEnabled(false);
    pl->addWidget(sSpeedButton1);
    pl->addSpacing(20);
    pl->addWidget(sBitBtn1);
    pl->addWidget(sBitBtn2);
    sPanel1->hide();
    bottom->addWidget(sPanel1);
    root->addLayout(bottom);
}

// Builds the pre-listen group: transport row, level meters with volume and waveform, then the mark
// buttons. Values and visibility are filled in later by showView().
QWidget* TTrackPropertiesWindowForm::buildLeft()
{
    sGroupBox1 = named(new QGroupBox(QStringLiteral("Предпрослушка")), "sGroupBox1", QStringLiteral("Предварительная прослушка"));
    auto* v = new QVBoxLayout(sGroupBox1);
    auto* top = new QHBoxLayout;
    sPlayBitBtn = named(new QPushButton(QStringLiteral("▶")), "sPlayBitBtn", QStringLiteral("Предпрослушка"));
    sPlayBitBtn->setToolTip(QStringLiteral("Предпрослушка"));
    sPlayBitBtn->setFixedWidth(40);
    sTrackBar18 = named(new QSlider(Qt::Horizontal), "sTrackBar18", QStringLiteral("Позиция предпрослушки"));
    sTrackBar18->setRange(0, 100);
    sLabel2 = named(new QLabel, "sLabel2", QStringLiteral("Прошло"));
    sLabel2->setMinimumWidth(90);
    sLabel5 = named(new QLabel(QStringLiteral("Прослушка невозможна")), "sLabel5", QStringLiteral("Прослушка невозможна"));
    sLabel5->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    sLabel5->hide();
    top->addWidget(sPlayBitBtn);
    top->addWidget(sTrackBar18, 1);
    // The notice has the same stretch as the slider, so when one of them is hidden the other takes
    // over its width.
    top->addWidget(sLabel5, 1);
    top->addWidget(sLabel2);
    v->addLayout(top);

    auto* mid = new QHBoxLayout;
    ILProgressBar1 = named(new QProgressBar, "ILProgressBar1", QStringLiteral("Уровень левого канала"));
    ILProgressBar2 = named(new QProgressBar, "ILProgressBar2", QStringLiteral("Уровень правого канала"));
    for (QProgressBar* b : {ILProgressBar1, ILProgressBar2}) {
        b->setOrientation(Qt::Vertical);
        b->setRange(0, 32768);
        b->setTextVisible(false);
        b->setFixedWidth(8);
    }
    AdvTrackBar31 = named(new QSlider(Qt::Vertical), "AdvTrackBar31", QStringLiteral("Громкость"));
    AdvTrackBar31->setRange(0, 200);
    // Set before the signals are connected, so this start value does not reach
    // AdvTrackBar31Change.
    AdvTrackBar31->setValue(100);
    AdvTrackBar31->setToolTip(QStringLiteral("Сброс - Ctrl+LClick "));
    auto* waveColumn = new QVBoxLayout;
    sPanel4_0Caption = named(new QLabel(QStringLiteral("Отметьте даблкликом точки старта и микса")), "sPanel4_0",
                             QStringLiteral("Форма волны"));
    PaintBoxMain = named(new TTrackWaveBox(this), "PaintBoxMain", QStringLiteral("Форма волны"));
    waveColumn->addWidget(sPanel4_0Caption);
    waveColumn->addWidget(PaintBoxMain, 1);
    mid->addWidget(ILProgressBar1);
    mid->addWidget(ILProgressBar2);
    mid->addWidget(AdvTrackBar31);
    mid->addLayout(waveColumn, 1);
    v->addLayout(mid, 1);

    auto* marks = new QHBoxLayout;
    sSpeedButton4 = named(new QPushButton(QStringLiteral("FadeIn")), "sSpeedButton4", QStringLiteral("FadeIn"));
    sSpeedButton2 = named(new QPushButton(QStringLiteral("FadeOut")), "sSpeedButton2", QStringLiteral("FadeOut"));
    sSpeedButton4->setToolTip(QStringLiteral("Выставить метку"));
    sSpeedButton2->setToolTip(QStringLiteral("Выставить метку"));
    fadeoutDecimalSpinEdit = named(new QDoubleSpinBox, "fadeoutDecimalSpinEdit", QStringLiteral("fade out, seconds"));
    fadeoutDecimalSpinEdit->setToolTip(QStringLiteral("fade out, seconds"));
    // The spin box's own default maximum is 99.99, which would cut any later position. 86400
    // seconds is a full day.
    fadeoutDecimalSpinEdit->setRange(0, 86400);
    fadeoutDecimalSpinEdit->setSingleStep(0.5);
    // Values are rounded to hundredths, so setting 187.256 shows and returns 187.26.
    fadeoutDecimalSpinEdit->setDecimals(2);
    sSpeedButton3 = named(new QPushButton(QStringLiteral("⟳")), "sSpeedButton3", QStringLiteral("Пересчитать форму волны"));
    sSpeedButton3->setToolTip(QStringLiteral("Пересчитать форму волны"));
    sLabel4 = named(new QLabel(QStringLiteral("пересчитать волну и точки микса")), "sLabel4", QStringLiteral("пересчитать волну и точки микса"));
    sLabel4->setBuddy(sSpeedButton3);
    marks->addWidget(sSpeedButton4);
    marks->addWidget(sSpeedButton2);
    marks->addWidget(fadeoutDecimalSpinEdit);
    marks->addStretch(1);
    marks->addWidget(sSpeedButton3);
    marks->addWidget(sLabel4);
    v->addLayout(marks);
    return sGroupBox1;
}

// Builds the column of collapsible panels inside a scroll area. The blocks follow PanelIndex, and
// the order of the addPanel calls is the order on screen. Each block fills the body that addPanel
// returned, which stays hidden until its head is checked.
QWidget* TTrackPropertiesWindowForm::buildRight()
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("MemoPanelGroup"));
    // Lets the inner widget follow the viewport's width, so the panels stretch with the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Nothing of the panels is ever out of reach: a scroll bar where the window is narrow.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* inner = new QWidget;
    auto* v = new QVBoxLayout(inner);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);

    {  // song formats: six scales of three levels; none checked is allowed
        QWidget* b = addPanel(v, kFormat, QString::fromUtf8(kPanelCaptions[kFormat]));
        auto* g = new QGridLayout(b);
        for (int c = 0; c < 3; ++c)
            g->addWidget(new QLabel(kScaleLevels[c]), 0, c + 1, Qt::AlignCenter);
        // Row 0 and column 0 hold the titles, so a box sits one cell further each way: scale 2,
        // level 0 goes to grid row 3, column 1, while the array and the object name keep the
        // indexes 2 and 0.
        for (int r = 0; r < 6; ++r) {
            g->addWidget(new QLabel(kScaleTitles[r]), r + 1, 0);
            for (int c = 0; c < 3; ++c) {
                auto* cb = new QCheckBox;
                cb->setObjectName(QStringLiteral("AdvRatingGrid1_%1_%2").arg(r).arg(c));
                cb->setAccessibleName(kScaleTitles[r] + QLatin1Char(' ') + kScaleLevels[c]);
                AdvRatingGrid1[size_t(r)][size_t(c)] = cb;
                g->addWidget(cb, r + 1, c + 1, Qt::AlignCenter);
            }
        }
    }
    {  // air time, deviation, priority
        QWidget* b = addPanel(v, kAirTime, QString::fromUtf8(kPanelCaptions[kAirTime]));
        auto* bl = new QVBoxLayout(b);
        datetimeGroupBox = named(new QGroupBox(QStringLiteral("Время выхода в эфир")), "datetimeGroupBox", QStringLiteral("Время выхода в эфир"));
        auto* g = new QGridLayout(datetimeGroupBox);
        datetimeTimePicker = named(new QTimeEdit, "datetimeTimePicker", QStringLiteral("Время выхода в эфир"));
        datetimeTimePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        sEdit1 = named(new QLineEdit, "sEdit1", QStringLiteral("Отклонение, сек."));
        sEdit1->setToolTip(QStringLiteral("Ожидание окончания предыдущего трека"));
        g->addWidget(datetimeTimePicker, 0, 0);
        auto* fromNow = new QHBoxLayout;
        // The number is the offset from the present moment in seconds. It travels in the Tag
        // property, and connectHandlers reads it back.
        const std::pair<const char*, int> nowButtons[] = {{"Через 15 сек", 15}, {"30 сек", 30}, {"1м", 60}, {"2м", 120}};
        for (const auto& [text, secs] : nowButtons) {
            auto* pb = named(new QPushButton(QString::fromUtf8(text)), "fromNowButton", QString::fromUtf8(text));
            pb->setToolTip(QStringLiteral("от текущего момента"));
            pb->setProperty("Tag", secs);
            // This property tells the two kinds of button in presetButtons apart. connectHandlers
            // uses it to choose the handler, and showView to choose the buttons that are disabled
            // together with the time picker.
            pb->setProperty("fromNow", true);
            presetButtons << pb;
            fromNow->addWidget(pb);
        }
        g->addLayout(fromNow, 0, 1);
        g->addWidget(buddyLabel(QStringLiteral("Отклонение, сек."), sEdit1), 1, 0);
        g->addWidget(sEdit1, 1, 1);
        auto* dev = new QHBoxLayout;
        // The number is the allowed deviation in seconds: 90 for one and a half minutes, 86400 for
        // a whole day, which means any time, and 0 for exactly on time.
        const std::tuple<const char*, int, const char*> devButtons[] = {
            {"45", 45, ""}, {"1.5м", 90, ""}, {"3м", 180, ""}, {"10м", 600, ""}, {"любое", 86400, "Любое"},
            {"точно", 0, "Принудительный переход строго по времени, если впереди нет других строгих выходов"}};
        for (const auto& [text, secs, hint] : devButtons) {
            auto* pb = named(new QPushButton(QString::fromUtf8(text)), "deviationButton",
                             QStringLiteral("Отклонение ") + QString::fromUtf8(text));
            pb->setToolTip(QString::fromUtf8(hint));
            // fromNow is not set here. Reading a missing property gives an invalid QVariant, whose
            // toBool() is false, so these buttons get the deviation handler.
            pb->setProperty("Tag", secs);
            presetButtons << pb;
            dev->addWidget(pb);
        }
        g->addLayout(dev, 2, 0, 1, 2);
        sSlider9 = named(new QCheckBox(QStringLiteral("Включать по DTMF (Реклама влёт)")), "sSlider9",
                         QStringLiteral("Включать по DTMF (Реклама влёт)"));
        g->addWidget(sSlider9, 3, 0, 1, 2);
        bl->addWidget(datetimeGroupBox);
        auto* pr = new QHBoxLayout;
        prioritySpinEdit = named(new QSpinBox, "prioritySpinEdit", QStringLiteral("Приоритет"));
        // Wider than the ±5 of the tooltip, so the box itself does not stop such a value.
        // logic.setPriority judges it, and an OutOfRange answer brings up the hint.
        prioritySpinEdit->setRange(-99, 99);
        prioritySpinEdit->setToolTip(QStringLiteral("Порядок выхода при совпадении времени. -5 последний, +5 первый"));
        pr->addWidget(buddyLabel(QStringLiteral("Приоритет при совпадении расписания"), prioritySpinEdit));
        pr->addWidget(prioritySpinEdit);
        pr->addStretch(1);
        bl->addLayout(pr);
    }
    {  // speech
        QWidget* b = addPanel(v, kSpeech, QString::fromUtf8(kPanelCaptions[kSpeech]));
        auto* bl = new QVBoxLayout(b);
        speakerMemo = named(new QPlainTextEdit, "speakerMemo", QStringLiteral("Текст диктора"));
        // Tab moves on to the next control instead of being inserted into the text.
        speakerMemo->setTabChangesFocus(true);
        speakerMemo->setMinimumHeight(60);
        ttsVoiceNameLabel = named(new QLabel(QStringLiteral("Диктор: ")), "ttsVoiceNameLabel", QStringLiteral("Диктор"));
        talkTimeSpinEdit = named(new QDoubleSpinBox, "talkTimeSpinEdit", QStringLiteral("Вступление"));
        talkTimeSpinEdit->setRange(0, 30);
        talkTimeSpinEdit->setSingleStep(0.5);
        talkTimeSpinEdit->setDecimals(1);
        talkTimeSpinEdit->setToolTip(QStringLiteral("Время старта чтения, секунд"));
        sSlider5 = named(new QCheckBox(QStringLiteral("Подгонять длину")), "sSlider5", QStringLiteral("Подгонять длину"));
        auto* row = new QHBoxLayout;
        row->addWidget(buddyLabel(QStringLiteral("Вступление"), talkTimeSpinEdit));
        row->addWidget(talkTimeSpinEdit);
        row->addStretch(1);
        auto* play = new QHBoxLayout;
        sTTSBitBtn = named(new QPushButton(QStringLiteral("▶")), "sTTSBitBtn", QStringLiteral("Предпрослушка речи"));
        sTTSBitBtn->setToolTip(QStringLiteral("Предпрослушка"));
        sTTSBitBtn->setFixedWidth(40);
        sTrackBarTTS = named(new QSlider(Qt::Horizontal), "sTrackBarTTS", QStringLiteral("Позиция речи"));
        sTrackBarTTS->setRange(0, 100);
        sLabelTTS = named(new QLabel, "sLabelTTS", QStringLiteral("Прошло речи"));
        sLabelTTSstatus = named(new QLabel, "sLabelTTSstatus", QStringLiteral("Состояние речи"));
        play->addWidget(sTTSBitBtn);
        play->addWidget(sTrackBarTTS, 1);
        play->addWidget(sLabelTTS);
        bl->addWidget(speakerMemo, 1);
        bl->addWidget(ttsVoiceNameLabel);
        bl->addLayout(row);
        bl->addWidget(sSlider5);
        bl->addLayout(play);
        bl->addWidget(sLabelTTSstatus);
    }
    {  // comments
        QWidget* b = addPanel(v, kComments, QString::fromUtf8(kPanelCaptions[kComments]));
        auto* bl = new QVBoxLayout(b);
        commentsMemo = named(new QPlainTextEdit, "commentsMemo", QStringLiteral("Комментарии или ошибки"));
        commentsMemo->setTabChangesFocus(true);
        commentsMemo->setMinimumHeight(80);
        bl->addWidget(commentsMemo);
    }
    {  // options and report
        QWidget* b = addPanel(v, kOptions, QString::fromUtf8(kPanelCaptions[kOptions]));
        auto* bl = new QVBoxLayout(b);
        // Takes the member pointer by reference, so one call creates the box, stores it in the
        // member and adds it to this panel.
        auto sw = [&](QCheckBox*& box, const char* name, const QString& text) {
            box = named(new QCheckBox(text), name, text);
            bl->addWidget(box);
        };
        sw(sSlider6, "sSlider6", QStringLiteral("Трансляция (входящий сигнал)"));
        sw(sSlider7, "sSlider7", QStringLiteral("Тишина (под подложку из плеера)"));
        sw(sSlider2, "sSlider2", QStringLiteral("Отменён (серый)"));
        sw(sSlider1, "sSlider1", QStringLiteral("Read-only"));
        sw(coldStartSwitch, "coldStartSwitch", QStringLiteral("Холодный старт"));
        sw(coldMixSwitch, "coldMixSwitch", QStringLiteral("Холодный микс"));
        sw(sSlider8, "sSlider8", QStringLiteral("Сыграл (кирпич)"));
        sSlider8->setToolTip(QStringLiteral("debug"));
        // Shown later only if the view's playedVisible is set.
        sSlider8->hide();
        propertiesMemo = named(new QPlainTextEdit, "propertiesMemo", QStringLiteral("Отчёт по треку"));
        propertiesMemo->setReadOnly(true);
        propertiesMemo->setMinimumHeight(110);
        bl->addWidget(propertiesMemo);
    }
    {  // song information
        QWidget* b = addPanel(v, kInternet, QString::fromUtf8(kPanelCaptions[kInternet]));
        auto* bl = new QHBoxLayout(b);
        auto* col = new QVBoxLayout;
        sBitBtnLastFm = named(new QPushButton(QStringLiteral("Запросить")), "sBitBtnLastFm", QStringLiteral("Запросить"));
        sMemoLastFm = named(new QPlainTextEdit(QStringLiteral("Не запрашивалось")), "sMemoLastFm", QStringLiteral("О треке из интернета"));
        sMemoLastFm->setReadOnly(true);
        sMemoLastFm->setMinimumHeight(90);
        col->addWidget(sBitBtnLastFm);
        col->addWidget(sMemoLastFm, 1);
        sImageLastfm = named(new QLabel, "sImageLastfm", QStringLiteral("Обложка"));
        sImageLastfm->setFixedSize(100, 100);
        sImageLastfm->setAlignment(Qt::AlignCenter);
        bl->addLayout(col, 1);
        bl->addWidget(sImageLastfm, 0, Qt::AlignTop);
    }
    v->addStretch(1);
    scroll->setWidget(inner);
    // The column is as wide as its widest panel (the scales' three levels), so none is cut.
    scroll->setMinimumWidth(inner->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    return scroll;
}

// --- Wiring.

void TTrackPropertiesWindowForm::connectHandlers()
{
    // Connects a button so that its handler runs inside guarded under the given name. The name is
    // captured as a bare pointer, so it must be a string literal or something else that outlives
    // the connection.
    auto click = [this](QPushButton* b, const char* name, std::function<void()> f) {
        connect(b, &QPushButton::clicked, this, [name, f] { guarded(name, f); });
    };
    click(sBitBtn1, "sBitBtn1Click", [this] { sBitBtn1Click(); });
    click(sBitBtn2, "sBitBtn2Click", [this] { sBitBtn2Click(); });
    click(sSpeedButton1, "sSpeedButton1Click", [this] { sSpeedButton1Click(); });
    click(findButton, "sTitleBar1Items0Click", [this] { findClick(); });
    click(sBitBtn9, "sBitBtn9Click", [this] { sBitBtn9Click(); });
    click(sBitBtn10, "sBitBtn10Click", [this] { sBitBtn10Click(); });
    click(sPlayBitBtn, "sPlayBitBtnClick", [this] { sPlayBitBtnClick(); });
    click(sTTSBitBtn, "sTTSBitBtnClick", [this] { sTTSBitBtnClick(); });
    // Both mark buttons share fadeClick; true stands for the FadeIn button and false for FadeOut.
    click(sSpeedButton4, "sSpeedButton4Click", [this] { fadeClick(true); });
    click(sSpeedButton2, "sSpeedButton2Click", [this] { fadeClick(false); });
    click(sSpeedButton3, "sSpeedButton3Click", [this] { sSpeedButton3Click(); });
    click(sBitBtnLastFm, "sBitBtnLastFmClick", [this] { sBitBtnLastFmClick(); });
    for (QPushButton* b : presetButtons) {
        // The number is read once, at connection time, and captured by value, so changing Tag
        // later has no effect.
        const int secs = b->property("Tag").toInt();
        if (b->property("fromNow").toBool())
            click(b, "sSpeedButtonNowClick", [this, secs] { fromNowClick(secs); });
        else
            click(b, "sSpeedButtonDeviationClick", [this, secs] { deviationButtonClick(secs); });
    }

    // textEdited fires for the operator's typing and not for setText, so filling the field in
    // showView does not write the title back. The playlist is refreshed too when logic accepts the
    // title.
    connect(sEdit2, &QLineEdit::textEdited, this, [this](const QString& t) {
        guarded("sEdit2Change", [&] {
            if (logic.setTitle(t))
                refressh(true);
        });
    });
    // As with the title, setText raises nothing here, which is why the file dialog has to call
    // setFilename itself. An accepted name flashes the caption without refreshing the playlist.
    connect(filenameEdit, &QLineEdit::textEdited, this, [this](const QString& t) {
        guarded("sFilenameEdit1Change", [&] {
            if (logic.setFilename(t))
                refressh(false);
        });
    });
    // clicked is raised by the operator and not by setChecked, so loading the boxes from the view
    // does not write the switches. Changing it to toggled would make showView write them.
    auto sw = [this](QCheckBox* box, TTrackPropsLogic::Switch which) {
        connect(box, &QCheckBox::clicked, this, [this, which](bool on) { guarded("sSliderChange", [&] { writeSwitch(which, on); }); });
    };
    sw(sSlider1, TTrackPropsLogic::ReadOnly);
    sw(sSlider2, TTrackPropsLogic::Hidden);
    sw(sSlider9, TTrackPropsLogic::Decro);
    sw(sSlider5, TTrackPropsLogic::CutByTTS);
    sw(sSlider6, TTrackPropsLogic::LineIn);
    sw(sSlider8, TTrackPropsLogic::Played);
    sw(sSlider7, TTrackPropsLogic::Silence);
    sw(sCheckBox1, TTrackPropsLogic::Error);
    // The two cold switches share one handler that reads both boxes, because setColdCut takes them
    // as a pair. Whichever box is clicked, the other one's present state is passed along.
    for (QCheckBox* box : {coldStartSwitch, coldMixSwitch})
        connect(box, &QCheckBox::clicked, this, [this] {
            guarded("sSlider3Change", [&] {
                if (logic.setColdCut(coldStartSwitch->isChecked(), coldMixSwitch->isChecked()))
                    refressh(true);
            });
        });
    // The text, not the integer argument, goes to logic. Written refreshes the window and the
    // playlist, OutOfRange shows a hint under the box for three seconds, and another result does
    // nothing here. valueChanged also fires when code sets a new value.
    connect(prioritySpinEdit, &QSpinBox::valueChanged, this, [this](int) {
        guarded("prioritySpinEditChange", [&] {
            const auto r = logic.setPriority(prioritySpinEdit->text());
            if (r == TTrackPropsLogic::PriorityResult::Written)
                refressh(true);
            else if (r == TTrackPropsLogic::PriorityResult::OutOfRange)
                QToolTip::showText(prioritySpinEdit->mapToGlobal(QPoint(0, prioritySpinEdit->height())),
                                   QStringLiteral("Надо от -5 до +5"), prioritySpinEdit, {}, 3000);
        });
    });
    connect(talkTimeSpinEdit, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        guarded("talkTimeSpinEditChange", [&] {
            if (logic.setTalkTime(v))
                refressh(true);
        });
    });
    // Rebuilds the whole six-value format from the boxes after a click on any one. Unchecking the
    // neighbours with setChecked does not raise clicked, so the handler does not run again for
    // them.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 3; ++c)
            connect(AdvRatingGrid1[size_t(r)][size_t(c)], &QCheckBox::clicked, this, [this, r, c](bool on) {
                guarded("AdvRatingGrid1Change", [&] {
                    // One level per scale, or none.
                    for (int k = 0; k < 3; ++k)
                        if (k != c)
                            AdvRatingGrid1[size_t(r)][size_t(k)]->setChecked(false);
                    QList<int> values;
                    for (int i = 0; i < 6; ++i) {
                        // 3 means that no level is checked, while 0 to 2 are the columns. The view
                        // uses -1 for the same state, so the two are converted below.
                        int v = 3;
                        for (int k = 0; k < 3; ++k)
                            if (AdvRatingGrid1[size_t(i)][size_t(k)]->isChecked())
                                v = k;
                        // an untouched scale keeps its stored digit
                        if (v == 3 && !(i == r && !on) && logic.view.formatValues[size_t(i)] != -1)
                            v = logic.view.formatValues[size_t(i)];
                        // Suppose a scale other than the clicked one has no box checked but stores
                        // 4, which matches no column: v starts as 3 and is replaced by 4, so the
                        // value survives. If the operator unchecks the clicked scale's only box,
                        // the exception for i == r keeps v at 3, and the scale really becomes
                        // empty.
                        values << v;
                    }
                    // The view is brought up to date before writing, because the next click takes
                    // its stored values from here. A 3 goes back to -1, so an emptied scale is not
                    // revived later.
                    for (int i = 0; i < 6; ++i)
                        logic.view.formatValues[size_t(i)] = values[i] == 3 ? -1 : values[i];
                    if (logic.setFormat(values))
                        refressh(true);
                });
            });
    // timeChanged also fires when code sets the time. Code that moves the picker raises
    // guardPicker_ around the call, and the handler returns while it is above zero.
    connect(datetimeTimePicker, &QTimeEdit::timeChanged, this, [this] { guarded("datetimeTimePickerChange", [&] { datetimeTimePickerChange(); }); });
    // Typing reports the text to logic on each change, while the commit waits for editingFinished,
    // which comes on Enter or when the field loses focus.
    connect(sEdit1, &QLineEdit::textEdited, this, [this] { guarded("sEdit1Change", [&] { sEdit1Change(); }); });
    connect(sEdit1, &QLineEdit::editingFinished, this, [this] { guarded("sEdit1Exit", [&] { sEdit1Exit(); }); });
    // setPlainText raises textChanged as well, so without the inited() test merely loading a track
    // would mark it as changed and bring up the OK and Cancel row.
    connect(speakerMemo, &QPlainTextEdit::textChanged, this, [this] {
        guarded("speakerMemoChange", [&] {
            if (!inited())
                return;
            // true marks the speech text and false, in the handler below, the comments. Only the
            // fact of the edit is reported now; the text itself is passed in save().
            logic.memoEdited(true);
            changed(true, true);
        });
    });
    connect(commentsMemo, &QPlainTextEdit::textChanged, this, [this] {
        guarded("commentsMemoChange", [&] {
            if (!inited())
                return;
            logic.memoEdited(false);
            changed(true, true);
        });
    });
    connect(sTrackBar18, &QSlider::valueChanged, this, [this] { guarded("sTrackBar18Change", [&] { sTrackBar18Change(); }); });
    connect(sTrackBarTTS, &QSlider::valueChanged, this, [this] { guarded("sTrackBarTTSChange", [&] { sTrackBarTTSChange(); }); });
    connect(fadeoutDecimalSpinEdit, &QDoubleSpinBox::valueChanged, this,
            [this] { guarded("fadeoutDecimalSpinEditChange", [&] { fadeoutDecimalSpinEditChange(); }); });
    connect(AdvTrackBar31, &QSlider::valueChanged, this, [this] { guarded("AdvTrackBar31Change", [&] { AdvTrackBar31Change(); }); });
    // The keyboard is read at the moment of release, so Ctrl has to be still held then for the
    // release handler to be told of it.
    connect(AdvTrackBar31, &QSlider::sliderReleased, this, [this] {
        guarded("AdvTrackBar31Changed", [&] { AdvTrackBar31Release(QGuiApplication::keyboardModifiers() & Qt::ControlModifier); });
    });
    connect(TLClockGenRelaxed, &QTimer::timeout, this, [this] { guarded("TLClockGenRelaxedTimer", [&] { TLClockGenRelaxedTimer(); }); });
    connect(analysisTimer, &QTimer::timeout, this, [this] { guarded("analysisTimerTimer", [&] { analysisTimerTimer(); }); });
    // The text is taken when the delay ends, not when it starts, so anything typed meanwhile is
    // included in the speech.
    connect(speechDelayTimer, &QTimer::timeout, this, [this] {
        guarded("speechDelay", [&] { preview.speechDue(speakerMemo->toPlainText()); });
    });
    connect(flashTimer_, &QTimer::timeout, this, [this] {
        guarded("refresshFlash", [&] {
            // With ticks 150 ms apart the caption gets the "saved" suffix at 150 ms, loses it at
            // 300 ms and has it again at 450 ms, when the timer stops. refressh() sets the step to
            // 0 and starts the timer.
            ++flashStep_;
            setCaption(flashStep_ == 2 ? logic.title : logic.title + QStringLiteral(" - сохранено"));
            if (flashStep_ >= 3)
                flashTimer_->stop();
        });
    });
}

// --- Loading.

void TTrackPropertiesWindowForm::fillData(int ID, const QString& tablename)
{
    preview.playedFromProps = false;
    // showView() runs whether or not the row was found, since the caption for a missing row comes
    // from the view as well.
    const bool found = logic.fillData(ID, tablename);
    showView();
    if (!found) {
        // The caption stays readable for a second and a half before the window closes. With this
        // as the context object, the call is dropped if the window is destroyed sooner.
        QTimer::singleShot(1500, this, [this] { guarded("closeMissing", [&] { close(); }); });
        return;
    }
    // An incoming signal and plain silence have no waveform to show, so no request is made for
    // them.
    if (!logic.lineIn && !logic.silence)
        showWaveform(false);
}

void TTrackPropertiesWindowForm::showView()
{
    const TTrackPropsView& v = logic.view;
    // The setters below raise change signals, and handlers that test inited() must take them for
    // loading, not editing. The former value is put back at the end rather than true, so a call
    // made before editing was allowed does not allow it.
    const bool was = logic.inited;
    logic.inited = false;
    setCaption(v.caption);
    missingLabel->setVisible(v.fileMissing);
    findButton->setVisible(v.findVisible);
    // For a missing row only the caption, the missing-file mark and the find button are set. This
    // early exit has to restore inited like the normal one does.
    if (v.missing) {
        logic.inited = was;
        return;
    }
    sEdit2->setText(v.titleText);
    filenameEdit->setText(v.filename);
    sSlider1->setChecked(v.readOnly);
    sSlider1->setText(v.readOnlyCaption);
    sSlider1->setAccessibleName(v.readOnlyCaption);
    sSlider2->setChecked(v.hidden);
    coldStartSwitch->setChecked(v.coldStart);
    coldMixSwitch->setChecked(v.coldMix);
    sSlider5->setChecked(v.cutByTTS);
    sSlider6->setChecked(v.lineIn);
    sSlider7->setChecked(v.silence);
    sSlider8->setChecked(v.played);
    sSlider8->setVisible(v.playedVisible);
    sSlider9->setChecked(v.decro);
    sCheckBox1->setChecked(v.error);
    // The error box appears only for a track that carries the mark, and writeSwitch hides it when
    // the mark is cleared.
    sCheckBox1->setVisible(v.error);
    commentsMemo->setPlainText(v.comments);
    speakerMemo->setPlainText(v.speech);
    ttsVoiceNameLabel->setText(v.voiceText);
    showSpeechStatus(v.rebuildTTS);
    fadeoutDecimalSpinEdit->setValue(v.fadeOutPos);
    panelHeads[kFormat]->setVisible(v.formatVisible);
    panelBodies[kFormat]->setVisible(false);
    // Stored values outside 0 to 2, including -1 for none, match no column and leave the whole row
    // unchecked.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 3; ++c)
            AdvRatingGrid1[size_t(r)][size_t(c)]->setChecked(v.formatValues[size_t(r)] == c);
    propertiesMemo->setPlainText(v.report.join(QLatin1Char('\n')));
    AdvTrackBar31->setValue(v.volumePos);
    talkTimeSpinEdit->setValue(v.talkTimeSec);
    prioritySpinEdit->setValue(v.priority);
    // Speech, comments and deviation open their own panels; any other value falls through to the
    // options and report panel.
    const int panel = v.expanded == TTrackPropsView::Speech     ? kSpeech
                      : v.expanded == TTrackPropsView::Comments ? kComments
                      : v.expanded == TTrackPropsView::Deviation ? kAirTime
                                                                : kOptions;
    panelHeads[size_t(panel)]->setChecked(true);
    // setChecked raises nothing if the head was already checked, as can happen on a second load.
    // The direct call makes sure that the other panels close and the theme is applied in that case
    // too.
    expandPanel(panel);
    commentsMemo->setStyleSheet(v.commentsRed ? QStringLiteral("QPlainTextEdit { background: #ff8080; color: black; }") : QString());
    lengthLabel->setText(v.lengthText);
    bpmLabel->setText(v.bpmText);

    // The pre-listen group.
    sLabel2->clear();
    sLabelTTS->clear();
    sGroupBox1->setTitle(QStringLiteral("Предпрослушка"));
    // Marks the reset to zero as made by code, since setValue can raise valueChanged. It is a
    // counter rather than a flag, so nested sections do not release each other, and each increase
    // needs its matching decrease.
    ++guardSeek_;
    sTrackBar18->setValue(0);
    --guardSeek_;
    // Tracks without a file's sound lose the controls that need one: the show-file button,
    // waveform, recalculation and position slider. The caption above the waveform area then says
    // what is played instead.
    const bool noWave = logic.lineIn || logic.silence;
    sBitBtn9->setVisible(!noWave);
    PaintBoxMain->setVisible(!noWave);
    sSpeedButton3->setEnabled(!noWave);
    sTrackBar18->setVisible(!noWave);
    sPanel4_0Caption->setText(logic.lineIn    ? QStringLiteral("Пропуск входящего сигнала в эфир")
                              : logic.silence ? QStringLiteral("Тишина, отсутствие звучания")
                                              : QStringLiteral("Отметьте даблкликом точки старта и микса"));

    // setTime raises timeChanged, so the guard stays up until the picker holds the stored time.
    ++guardPicker_;
    datetimeTimePicker->setEnabled(v.airTimeEnabled);
    // Only the buttons counting from the present moment follow the picker's enabled state; the
    // deviation buttons stay usable.
    for (QPushButton* b : presetButtons)
        if (b->property("fromNow").toBool())
            b->setEnabled(v.airTimeEnabled);
    // startdatetime holds date and time as one number of days. The picker receives just the time
    // of day, so the date has to be kept by logic and shown in the group's title.
    datetimeTimePicker->setTime(zsys::fromDays(v.startdatetime).time());
    --guardPicker_;
    datetimeGroupBox->setTitle(v.airGroupCaption);
    sEdit1->setText(v.deviationText);
    sPlayBitBtn->setFocus();
    logic.inited = was;
}

// isVisible() is also false while the window itself is hidden, so this works only after show(). A
// track whose view hides the format head is left as it is.
void TTrackPropertiesWindowForm::openFormats()
{
    if (panelHeads[kFormat]->isVisible())
        panelHeads[kFormat]->setChecked(true);
}

void TTrackPropertiesWindowForm::setCaption(const QString& text) { setWindowTitle(text); }

// Sets the two buttons and reveals their row, even when both are being disabled. changed(true,
// true) makes closeEvent ask about saving, and changed(false, false) before close() keeps it from
// asking.
void TTrackPropertiesWindowForm::changed(bool cancelEnabled, bool saveEnabled)
{
    sBitBtn1->setEnabled(saveEnabled);
    sBitBtn2->setEnabled(cancelEnabled);
    sPanel1->show();
}

// Confirms a write by restarting the caption flash. Starting a running timer begins its interval
// anew, so quick successive edits give one flash after the last of them. withPlaylist also has the
// host refresh the rows of this track's table.
void TTrackPropertiesWindowForm::refressh(bool withPlaylist)
{
    setCaption(logic.title);
    flashStep_ = 0;
    flashTimer_->start();
    if (withPlaylist)
        logic.host().refreshTracks(logic.tablename);
}

// When logic answers false, nothing is refreshed. Clearing the error mark hides its box at once,
// so the operator cannot tick it again there.
void TTrackPropertiesWindowForm::writeSwitch(TTrackPropsLogic::Switch which, bool on, bool withPlaylist)
{
    if (!logic.setSwitch(which, on))
        return;
    if (which == TTrackPropsLogic::Error)
        sCheckBox1->setVisible(on);
    refressh(withPlaylist);
}

// Unchecking another head raises its toggled signal, which hides its body. That handler calls back
// here only for opening, so the loop does not recurse.
void TTrackPropertiesWindowForm::expandPanel(int index)
{
    // The four panels of the editor take turns; the format and internet panels open freely.
    if (index >= kAirTime && index <= kOptions) {
        for (int i = kAirTime; i <= kOptions; ++i)
            if (i != index && panelHeads[size_t(i)]->isChecked())
                panelHeads[size_t(i)]->setChecked(false);
    }
    // The theme is asked for again on each call, so a change takes effect the next time a panel
    // opens. The format panel keeps its normal look under both themes.
    const bool dark = logic.host().darkTheme();
    for (int i = 0; i < 6; ++i)
        if (i != kFormat)
            panelBodies[size_t(i)]->setStyleSheet(dark ? QStringLiteral("background: black; color: white;") : QString());
}

// --- Air time and deviation.

void TTrackPropertiesWindowForm::datetimeTimePickerChange()
{
    // The first test covers loading, the second the places where code puts the picker back while
    // editing is allowed.
    if (!inited() || guardPicker_ > 0)
        return;
    QString why;
    // Logic takes whole seconds since midnight: 14:30:15 is 52,215,000 ms and is passed as 52215.
    const auto r = logic.changeAirTime(datetimeTimePicker->time().msecsSinceStartOfDay() / 1000, &why);
    if (r == TTrackPropsLogic::AirTimeResult::Refused)
        airRefused(why);
    else if (r == TTrackPropsLogic::AirTimeResult::Moved) {
        // The field is rewritten from logic.deviation, so it shows the value now in force after
        // the move. setText does not raise textEdited, so this is not taken for typing.
        sEdit1->setText(TTrackPropsLogic::deviationText(logic.deviation));
        refressh(false);
    }
}

// Shows the reason in red as the group's title for a second and a half and returns the picker to
// the time logic still holds. It does not block, so the operator can go on working meanwhile.
void TTrackPropertiesWindowForm::airRefused(const QString& text)
{
    datetimeGroupBox->setTitle(text);
    datetimeGroupBox->setStyleSheet(QStringLiteral("QGroupBox { background: #ffd0d0; color: #c00000; font-weight: bold; }"));
    datetimeTimePicker->setStyleSheet(QStringLiteral("color: #c00000;"));
    // Without the guard, putting the old time back would call changeAirTime again with it.
    ++guardPicker_;
    datetimeTimePicker->setTime(zsys::fromDays(logic.startdatetime).time());
    --guardPicker_;
    // Copied now and captured by value, so the title restored later names the date of this attempt
    // even if logic.newStartdatetime changes before the timer fires.
    const double shownDate = logic.newStartdatetime;
    QTimer::singleShot(1500, this, [this, shownDate] {
        guarded("airRefusedEnd", [&] {
            datetimeGroupBox->setTitle(QStringLiteral("Время выхода в эфир на дату ") +
                                       zsys::fromDays(shownDate).toString(QStringLiteral("dd.MM.yyyy")));
            datetimeGroupBox->setStyleSheet(QString());
            datetimeTimePicker->setStyleSheet(QString());
        });
    });
}

// Moves the air time to the given number of seconds from now. The picker is set from
// logic.startdatetime whatever the answer, so it shows the moved time or the one still in force.
void TTrackPropertiesWindowForm::fromNowClick(int seconds)
{
    if (!inited())
        return;
    sEdit1->setText(QStringLiteral("15"));
    bool tomorrow = false;
    QString why;
    const auto r = logic.fromNow(seconds, &tomorrow, &why);
    ++guardPicker_;
    datetimeTimePicker->setTime(zsys::fromDays(logic.startdatetime).time());
    --guardPicker_;
    if (r == TTrackPropsLogic::AirTimeResult::Refused) {
        airRefused(why);
        return;
    }
    if (r == TTrackPropsLogic::AirTimeResult::Moved)
        refressh(false);
    // Reached unless the move was refused. Pressing the 15-second button at 23:59:50 points to
    // 00:00:05 of the next day, which the operator could miss in a picker without a date. The
    // message is shown rather than executed, so it does not block, and it frees itself when
    // closed.
    if (tomorrow) {
        if (OnInform)
            OnInform(QStringLiteral("Трек выйдет завтра!"));
        else {
            auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Внимание"), QStringLiteral("Трек выйдет завтра!"),
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }
    }
}

// Passes unfinished input on as it stands, such as an empty field in the middle of retyping;
// sEdit1Exit commits it.
void TTrackPropertiesWindowForm::sEdit1Change() { logic.typeDeviation(sEdit1->text()); }

// Runs on Enter and again when focus leaves, so it can be called with nothing new to commit. The
// window is refreshed only if logic answers true.
void TTrackPropertiesWindowForm::sEdit1Exit()
{
    if (logic.commitDeviation())
        refressh(false);
}

// Logic applies the deviation and returns the text to show. The field therefore follows logic's
// own form of the value and not the button's label.
void TTrackPropertiesWindowForm::deviationButtonClick(int seconds)
{
    if (!inited())
        return;
    sEdit1->setText(logic.deviationButton(seconds));
    refressh(false);
}

// --- OK, cancel, delete, find, files.

bool TTrackPropertiesWindowForm::save()
{
    // The one place where the memo texts are handed over; while typing, logic is only told that
    // they changed.
    logic.ok(commentsMemo->toPlainText(), speakerMemo->toPlainText());
    return true;
}

// The unsaved mark is cleared after saving and before close(), as otherwise closeEvent would ask
// about changes that have just been written.
void TTrackPropertiesWindowForm::sBitBtn1Click()
{
    save();
    refressh(true);
    changed(false, false);
    close();
}

// Clearing the mark makes closeEvent skip its question, so unsaved memo text is dropped. Fields
// that went to logic while they were edited are not rolled back here.
void TTrackPropertiesWindowForm::sBitBtn2Click()
{
    changed(false, false);
    close();
}

// A handler set in OnAsk answers first. On the offscreen platform nobody can press a button and
// exec() would wait for ever, so the question is logged and answered No: a deletion is declined,
// and a closing window does not save. Otherwise the call blocks until the operator answers.
QMessageBox::StandardButton TTrackPropertiesWindowForm::ask(const QString& text, QMessageBox::StandardButtons buttons)
{
    if (OnAsk)
        return OnAsk(text, buttons);
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        App->Log(QStringLiteral("TTrackPropertiesWindowForm: вопрос без ответа: ") + text);
        return QMessageBox::No;
    }
    QMessageBox box(QMessageBox::Question, windowTitle(), text, buttons, this);
    return QMessageBox::StandardButton(box.exec());
}

void TTrackPropertiesWindowForm::sSpeedButton1Click()
{
    setEnabled(false);
    const auto answer = ask(QStringLiteral("Удалить трек из базы?"), QMessageBox::Yes | QMessageBox::No);
    // Enabled again before the answer is looked at, so that both outcomes leave a usable window.
    setEnabled(true);
    if (answer != QMessageBox::Yes)
        return;
    const QString refusal = logic.deleteRow();
    // An empty text means that the row was deleted. Otherwise it is the reason, shown in the
    // caption and in a message that does not block, and the window stays open.
    if (!refusal.isEmpty()) {
        setCaption(logic.title + QStringLiteral(" - ") + refusal);
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), refusal, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        return;
    }
    refressh(true);
    // Half a second lets the caption flash started by refressh(), 450 ms long, finish before the
    // window goes.
    QTimer::singleShot(500, this, [this] { guarded("closeDeleted", [&] { close(); }); });
}

// The search comes first, while the window and its track are still in place. close() can still ask
// about unsaved memo text, and the operator may then keep the window open.
void TTrackPropertiesWindowForm::findClick()
{
    logic.find();
    close();
}

// open() returns at once and leaves the dialog modal to this window, so the choice arrives through
// fileSelected. Cancelling raises no such signal and changes nothing; either way the dialog
// deletes itself on closing. It starts in the folder of the present file.
void TTrackPropertiesWindowForm::sBitBtn10Click()
{
    auto* dlg = new QFileDialog(this, QStringLiteral("Выберите звуковой файл для проверки"), QFileInfo(logic.filename).path(),
                                QStringLiteral("Звуковые файлы (*.mp3)"));
    dlg->setObjectName(QStringLiteral("OpenFileDialog1"));
    dlg->setDefaultSuffix(QStringLiteral("mp3"));
    dlg->setFileMode(QFileDialog::ExistingFile);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QFileDialog::fileSelected, this, [this](const QString& f) {
        guarded("OpenFileDialog1", [&] {
            filenameEdit->setText(f);
            if (logic.setFilename(f))
                refressh(false);
        });
    });
    dlg->open();
}

// --- Closing.

void TTrackPropertiesWindowForm::closeEvent(QCloseEvent* e)
{
    guarded("FormClose", [&] {
        // Changes are unsaved when Cancel is enabled and its row is visible, the state that
        // changed(true, true) leaves behind. The closing test keeps a second close event from
        // asking again after teardown has begun.
        if (!closing && sBitBtn2->isEnabled() && sPanel1->isVisible()) {
            setCaption(logic.title + QStringLiteral(" - Есть несохранённые изменения"));
            setEnabled(false);
            const auto answer = ask(QStringLiteral("Есть несохранённые изменения. Записать?"),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            setEnabled(true);
            if (answer == QMessageBox::Cancel) {
                setCaption(logic.title);
                // Returning here, before afterClose(), leaves timers, sound and waveform
                // untouched, so editing can go on.
                e->ignore();
                return;
            }
            // No falls through without saving and the window closes; so does a closed window with
            // nothing to save.
            if (answer == QMessageBox::Yes)
                save();
        }
        afterClose();
        e->accept();
    });
}

// Teardown runs once: a further close event during the wait for deletion returns at the first
// test. The timers stop and the analysis and preview end before the decoder and waveform are
// released, so no tick can reach data that is already gone.
void TTrackPropertiesWindowForm::afterClose()
{
    if (closing)
        return;
    closing = true;
    logic.inited = false;
    TLClockGenRelaxed->stop();
    analysisTimer->stop();
    flashTimer_->stop();
    analysis.drop();
    stopPreviewHere();
    // Freeing the decoder and clearing the waveform are caught separately, so a failure in the
    // first is logged and does not keep the second from running.
    try {
        wave.freeDecoder();
    } catch (const std::exception& ex) {
        App->Log(QStringLiteral("TTrackPropertiesWindowForm: FormClose:  error1: ") + QString::fromUtf8(ex.what()));
    }
    try {
        wave.clear();
        fBufferBitmapMain = QImage();
    } catch (const std::exception& ex) {
        App->Log(QStringLiteral("TTrackPropertiesWindowForm: FormClose:  error2: ") + QString::fromUtf8(ex.what()));
    }
    // The object stays valid for another 150 ms and is then deleted from the event loop, never
    // from inside its own close handler.
    QTimer::singleShot(150, this, &QObject::deleteLater);
}
