/*
 * Builds the DTMF detector page, stores its settings in the ini and shows the detector at work.
 * init() loads the controls quietly, restarts the detector and starts a 100 ms timer, which
 * repaints the two drawings and moves new messages from App into the history. The change handlers
 * ignore everything that happens before inited is set or under a SelfChange guard; otherwise they
 * store first and then restart the detector, toggle an effect or restart the engine as the change
 * requires. Inout() stops only the display, not the detector.
 */
#include "settings/UnitFrameOptionsDTMF.h"

#include "core/AppUnit.h"
#include "settings/logic/DtmfPageLogic.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QString kAudio = QStringLiteral("audio");
const QString kAir = QStringLiteral("air");
const QString kCaption = QStringLiteral("Детектор DTMF");

// A drawing of the detector's state; it paints only while its page is inited.
class DtmfDrawing : public QWidget {
public:
    // The page pointer is kept to read its inited flag. The spectrum gets a larger minimum width
    // than the tone grid, 360 against 220.
    DtmfDrawing(TWorkFrame* page, const QString& name, const QString& accessible, bool spectrum)
        : QWidget(page), page_(page), spectrum_(spectrum)
    {
        setObjectName(name);
        setAccessibleName(accessible);
        setMinimumSize(spectrum ? 360 : 220, 200);
        // Together with the white Window colour this lets Qt clear the widget before each paint,
        // so it is plain white when paintEvent() returns early.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // App's data may be read only when there is an App, and the page's flag keeps the drawing
        // blank before init() and after Inout().
        if (!page_->inited || !App)
            return;
        QPainter g(this);
        if (spectrum_)
            paintSpectrum(g);
        else
            paintGrid(g);
    }

private:
    // dtmfSpectrum() turns the levels into pixel positions for the current widget size; this
    // method only draws them, so resizing needs no extra handling.
    void paintSpectrum(QPainter& g)
    {
        const auto geo = zset::dtmfSpectrum(width(), height(), App->FFTData.data(), App->dtmfTreshold, App->dtmfMax);
        g.setPen(QPen(Qt::blue, 1));
        // Qt's y axis points down, so height() is the bottom edge and the curve starts from the
        // lower left corner.
        QPoint from(0, height());
        for (const QPoint& p : geo.curve) {
            g.drawLine(from, p);
            from = p;
        }
        g.setPen(QColor(136, 241, 241));
        g.drawLine(0, geo.tresholdY, width(), geo.tresholdY);
        g.setPen(QColor(241, 136, 241));
        g.drawLine(0, geo.maxY, width(), geo.maxY);
        g.setPen(Qt::red);
        // Each tone frequency gets a red mark 20 pixels long at the top edge.
        for (int x : geo.toneX)
            g.drawLine(x, 20, x, 0);
    }
    void paintGrid(QPainter& g)
    {
        // The timer's interval serves as the duration of one frame. An interval of 0 is replaced
        // by 10, so the grid never gets a zero frame length.
        const int frameMs = App->JvThreadTimer40.interval() > 0 ? App->JvThreadTimer40.interval() : 10;
        const auto rows = zset::dtmfToneGrid(width(), height(), App->FFTDataDTMF, App->FFTDataDTMFidx, frameMs);
        QFont f = font();
        f.setPointSize(7);
        g.setFont(f);
        g.setBrush(Qt::white);
        for (const auto& r : rows) {
            g.setPen(QPen(Qt::red, 1));
            g.drawEllipse(r.rowCircle);
            g.drawEllipse(r.colCircle);
            // drawText() expects the baseline, not the top of the text, so the font's ascent is
            // added: with r.y at 20 and an ascent of 8 the baseline is 27.
            const int base = r.y - 1 + g.fontMetrics().ascent();
            g.drawText(0, base, QString(r.key));
            // The key and its circles are red, the heard text is black. In a widget 220 wide, a
            // text of 15 pixels starts at 195, while one of 40 starts at 178 so that its end is
            // not cut off.
            g.setPen(Qt::black);
            // at the right edge, whole even when wider than the 25 pixels kept for it
            g.drawText(std::min(width() - 25, width() - g.fontMetrics().horizontalAdvance(r.heard) - 2), base, r.heard);
        }
    }

    TWorkFrame* page_;
    bool spectrum_;
};

QLabel* caption(QWidget* parent, const QString& text)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

}  // namespace

// Creates the controls and connects their signals at the end. No settings are read and the timer
// is not started here; both wait for init().
TFrameOptionsDTMF::TFrameOptionsDTMF(QWidget* parent) : TWorkFrame(parent)
{
    setObjectName(QStringLiteral("TFrameOptionsDTMF"));
    setAccessibleName(kCaption);
    auto* v = zpage::scrollBody(this);
    QWidget* body = v->parentWidget();
    v->addWidget(zpage::heading(body, kCaption));

    auto* groups = new QHBoxLayout();
    dtmfGroup = new QGroupBox(QStringLiteral("Распознавать DTMF"), body);
    dtmfGroup->setObjectName(QStringLiteral("dtmfGroup"));
    // A checkable group box disables its children when unchecked, so the source cannot be chosen
    // while the detector is off.
    dtmfGroup->setCheckable(true);
    dtmfGroup->setAccessibleName(QStringLiteral("Распознавать DTMF"));
    auto* gl = new QVBoxLayout(dtmfGroup);
    sourceLineIn = new QRadioButton(QStringLiteral("Вход звуковой карты"), dtmfGroup);
    sourceStream = new QRadioButton(QStringLiteral("Входящий stream"), dtmfGroup);
    sourceButtons = new QButtonGroup(this);
    // The button ids are the values stored in audio/dtmfSource, so they must not be renumbered.
    sourceButtons->addButton(sourceLineIn, 0);
    sourceButtons->addButton(sourceStream, 1);
    gl->addWidget(sourceLineIn);
    gl->addWidget(sourceStream);
    groups->addWidget(dtmfGroup);

    channelsGroup = new QGroupBox(QStringLiteral("Стереоканалы"), body);
    channelsGroup->setObjectName(QStringLiteral("channelsGroup"));
    auto* cl = new QVBoxLayout(channelsGroup);
    channelButtons = new QButtonGroup(this);
    const char* channelTexts[] = {"Вычитать", "Складывать", "Только левый", "Только правый"};
    // The position in channelTexts becomes the button id and the stored value. Reordering the
    // texts would change the meaning of settings already saved.
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(channelTexts[i]), channelsGroup);
        r->setObjectName(QStringLiteral("channel%1").arg(i));
        channelButtons->addButton(r, i);
        cl->addWidget(r);
    }
    groups->addWidget(channelsGroup);

    auto* side = new QVBoxLayout();
    auto* codeLabel = new QLabel(QStringLiteral("Реклама влёт"), body);
    codeEdit = zpage::field(body, QStringLiteral("codeEdit"), codeLabel,
                            QStringLiteral("Варианты DTMF через запятую, например: ABCD,ABC,BCD"));
    codeEdit->setMinimumWidth(180);
    auto* codeRow = new QHBoxLayout();
    codeRow->addWidget(codeLabel);
    codeRow->addWidget(codeEdit, 1);
    side->addLayout(codeRow);
    logSwitch = zpage::switchBox(body, QStringLiteral("logSwitch"), QStringLiteral("Логгировать всё в файл"));
    side->addWidget(logSwitch);
    previewSwitch = zpage::switchBox(body, QStringLiteral("previewSwitch"), QStringLiteral("Предпрослушка"),
                                     QStringLiteral("Временно перенаправить анализируемый сигнал в колонки. \r\n"
                                                    "Прервёт эфир. Отменится при перезапуске"));
    side->addWidget(previewSwitch);
    side->addStretch(1);
    groups->addLayout(side, 1);
    v->addLayout(groups);

    auto* drawings = new QHBoxLayout();
    auto* sv = new QVBoxLayout();
    sv->addWidget(caption(body, QStringLiteral("сигнал с оцифровки")));
    spectrumBox = new DtmfDrawing(this, QStringLiteral("spectrumBox"), QStringLiteral("Спектр анализируемого сигнала"), true);
    sv->addWidget(spectrumBox, 1);
    drawings->addLayout(sv, 3);
    auto* tv = new QVBoxLayout();
    tv->addWidget(caption(body, QStringLiteral("DTMF")));
    toneGridBox = new DtmfDrawing(this, QStringLiteral("toneGridBox"), QStringLiteral("Последние тоны DTMF"), false);
    tv->addWidget(toneGridBox, 1);
    drawings->addLayout(tv, 2);
    v->addLayout(drawings, 1);

    auto* historyLabel = caption(body, QStringLiteral("История"));
    v->addWidget(historyLabel);
    historyMemo = new QPlainTextEdit(body);
    historyMemo->setObjectName(QStringLiteral("historyMemo"));
    historyMemo->setReadOnly(true);
    historyMemo->setAccessibleName(QStringLiteral("История DTMF"));
    historyMemo->setMinimumHeight(120);
    // Lets Tab move on to the next control instead of being held by the text box.
    historyMemo->setTabChangesFocus(true);
    historyLabel->setBuddy(historyMemo);
    v->addWidget(historyMemo, 1);
    auto* bottom = new QHBoxLayout();
    deleteLogButton = zpage::button(body, QStringLiteral("deleteLogButton"), QStringLiteral("Удалить лог ДТМФ"));
    // In a dialog, Enter in the code field could otherwise press this button as the automatic
    // default and delete the log.
    deleteLogButton->setAutoDefault(false);
    bottom->addWidget(deleteLogButton);
    bottom->addStretch(1);
    v->addLayout(bottom);

    // Ten updates a second.
    displayTimer.setInterval(100);
    displayTimer.setTimerType(Qt::PreciseTimer);
    connect(&displayTimer, &QTimer::timeout, this, [this] { displayTimerTimer(); });
    connect(dtmfGroup, &QGroupBox::toggled, this, [this] { dtmfGroupChange(); });
    // A change of choice is signalled twice, once for the button going off and once for the one
    // going on. Only the second is used, so the detector restarts once.
    connect(sourceButtons, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            dtmfGroupChange();
    });
    connect(channelButtons, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            channelsGroupChange();
    });
    connect(codeEdit, &QLineEdit::textChanged, this, [this] { sEdit1Change(); });
    connect(logSwitch, &QCheckBox::toggled, this, [this](bool on) { logSwitchClick(on); });
    connect(previewSwitch, &QCheckBox::toggled, this, [this](bool on) { previewSwitchClick(on); });
    connect(deleteLogButton, &QPushButton::clicked, this, [this] { deleteLogButtonClick(); });
}

// Loads the stored settings and starts the display. Two things keep the handlers quiet meanwhile:
// inited is false and SelfChange is held, so nothing is written back and the detector is restarted
// just once, by the call below.
void TFrameOptionsDTMF::init()
{
    inited = false;
    if (auto* ini = TWorkFrame::ini()) {
        SelfChange quiet(this);
        previewSwitch->setChecked(ini->readBool(kAir, QStringLiteral("dtmfPreview"), false));
        logSwitch->setChecked(ini->readBool(kAudio, QStringLiteral("dtmfLog"), false));
        codeEdit->setText(ini->readString(kAudio, QStringLiteral("dtmfAdIn"), QStringLiteral("ABCD,ABC,BCD")));
        dtmfGroup->setChecked(ini->readBool(kAudio, QStringLiteral("dtmf"), false));
        // Only 1 selects the stream; any other stored number falls back to the sound card input.
        const int source = ini->readInteger(kAudio, QStringLiteral("dtmfSource"), 0);
        (source == 1 ? sourceStream : sourceLineIn)->setChecked(true);
        // An unknown id gives no button, and the choice then stays as it was.
        if (auto* b = channelButtons->button(ini->readInteger(kAudio, QStringLiteral("dtmfSubtractCase"), 0)))
            b->setChecked(true);
    }
    // sEdit1Change() goes back to this text when it refuses an edit, so it has to match the field
    // before editing begins.
    lastCodeText_ = codeEdit->text();
    displayTimer.start();
    restart();
    inited = true;
    // The log is read whole and on this thread, so the reading is put off by 1.3 seconds to let
    // the page appear first.
    later(1300, QStringLiteral("TFrameOptionsDTMF.loadLogs"), [this] { loadLogs(); });
}

void TFrameOptionsDTMF::Inout()
{
    inited = false;
    displayTimer.stop();
}

// Prefers the restartDetector callback and falls back to the core. With neither, the settings are
// stored but nothing is restarted.
void TFrameOptionsDTMF::restart()
{
    if (restartDetector)
        restartDetector();
    else if (App)
        App->toggleBassDTMF();
}

void TFrameOptionsDTMF::writeGroups()
{
    writeBool(kAudio, QStringLiteral("dtmf"), dtmfGroup->isChecked());
    // checkedId() is -1 when no button is chosen; the limit turns that into 0, the first choice.
    writeInteger(kAudio, QStringLiteral("dtmfSource"), std::max(0, sourceButtons->checkedId()));
    writeInteger(kAudio, QStringLiteral("dtmfSubtractCase"), std::max(0, channelButtons->checkedId()));
}

// The keys are written before the restart, so that the detector starts with the new settings in
// the ini.
void TFrameOptionsDTMF::dtmfGroupChange()
{
    if (!inited || selfChange())
        return;
    writeGroups();
    restart();
}

void TFrameOptionsDTMF::channelsGroupChange()
{
    if (!inited || selfChange())
        return;
    writeGroups();
    // A change of channels needs only this effect set anew, not a detector restart. The detector's
    // own check box decides whether it goes on or off.
    if (App)
        App->bassToggleFX(7, -1, dtmfGroup->isChecked());
}

// Runs at each edit of the code list. A refused text is replaced by the last accepted one; an
// accepted text is shown in the form dtmfCodeText() returns and stored at once.
void TFrameOptionsDTMF::sEdit1Change()
{
    if (!inited || selfChange())
        return;
    const auto typed = zset::dtmfCodeText(codeEdit->text());
    if (!typed.ok) {
        // The detector hears only tone keys: the field goes back to what it held.
        const int caret = std::max(0, codeEdit->cursorPosition() - int(codeEdit->text().size() - lastCodeText_.size()));
        {
            SelfChange quiet(this);
            codeEdit->setText(lastCodeText_);
            codeEdit->setCursorPosition(std::min(caret, int(lastCodeText_.size())));
        }
        dialogs().hint(codeEdit, zset::dtmfCodeRefusal(), 3000);
        return;
    }
    if (typed.text != codeEdit->text()) {
        // setText() moves the caret to the end, so it is saved and put back; otherwise typing in
        // the middle of the list would jump.
        const int caret = codeEdit->cursorPosition();
        SelfChange quiet(this);
        codeEdit->setText(typed.text);
        codeEdit->setCursorPosition(caret);
    }
    lastCodeText_ = typed.text;
    writeString(kAudio, QStringLiteral("dtmfAdIn"), typed.text);
    // The shortest and longest code lengths are stored beside the list, so they have to be
    // rewritten with it or they would describe an earlier one.
    const auto len = zset::dtmfCodeLengths(typed.text);
    writeInteger(kAudio, QStringLiteral("dtmfAdInLength"), len.min);
    writeInteger(kAudio, QStringLiteral("dtmfAdInLengthMax"), len.max);
    log(QStringLiteral("TFrameOptionsDTMF.sEdit1Change minLen=") + QString::number(len.min));
}

void TFrameOptionsDTMF::logSwitchClick(bool on)
{
    if (!inited || selfChange())
        return;
    writeBool(kAudio, QStringLiteral("dtmfLog"), on);
    // Switching on shows the file's present content. Switching off leaves the history on screen.
    if (on)
        loadLogs();
}

// Changing the route restarts the whole engine, so the user is asked first when a deck is playing.
// A No stores nothing and puts the switch back.
void TFrameOptionsDTMF::previewSwitchClick(bool on)
{
    if (!inited || selfChange())
        return;
    if (App && (App->bassIsPlay(1) || App->bassIsPlay(2)) &&
        !dialogs().askYesNo(this, QStringLiteral("У вас, похоже, эфир. Это действие оборвёт трек"), kCaption)) {
        // The switch shows the routing that stays in force.
        SelfChange quiet(this);
        previewSwitch->setChecked(!on);
        return;
    }
    writeBool(kAir, QStringLiteral("dtmfPreview"), on);
    if (reinitEngine)
        reinitEngine();
    else if (App)
        App->bassInit(255);
    // The detector is restarted separately, 300 ms after the engine, and only if the stored
    // setting has it on.
    if (ini() && ini()->readBool(kAudio, QStringLiteral("dtmf"), false))
        later(300, QStringLiteral("TFrameOptionsDTMF.previewSwitch"), [this] { restart(); });
}

void TFrameOptionsDTMF::displayTimerTimer()
{
    try {
        // update() only requests a repaint; the drawing itself happens later in paintEvent().
        spectrumBox->update();
        toneGridBox->update();
        if (App && !App->dtmfLastMessage.isEmpty()) {
            historyMemo->appendPlainText(App->dtmfLastMessage);
            historyMemo->moveCursor(QTextCursor::End);
            historyMemo->ensureCursorVisible();
            // Clearing marks the message as shown. Without it the same line would be added again
            // at each tick.
            App->dtmfLastMessage.clear();
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("TFrameOptionsDTMF.displayTimer: err: ") + QString::fromUtf8(e.what()));
    }
}

// The folder is joined without a separator, so ZorvanePath has to end with one. Without an App the
// path is relative to the working directory.
QString TFrameOptionsDTMF::logPath() const
{
    return (App ? App->ZorvanePath : QString()) + QStringLiteral("Logs/DTMF.log");
}

// Replaces the whole history with the log file, including live messages added since the page was
// opened. If the file cannot be opened, the loading line stays and a line saying there are no logs
// follows it.
void TFrameOptionsDTMF::loadLogs()
{
    historyMemo->setPlainText(QStringLiteral("Загрузка логов..."));
    const QString path = logPath();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        QString text = QString::fromUtf8(f.readAll());
        // The file is opened without text mode, so Windows line ends arrive as they are. Two lines
        // A and B, each with its line end, become A, a newline and B, with no empty line at the
        // bottom.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        historyMemo->setPlainText(text);
    } else {
        historyMemo->appendPlainText(QStringLiteral("Логов нет"));
    }
    historyMemo->moveCursor(QTextCursor::End);
    historyMemo->ensureCursorVisible();
    log(QStringLiteral("FrameOptionsDTMF.loadLogs log size ") + QString::number(QFileInfo(path).size()));
}

void TFrameOptionsDTMF::deleteLogButtonClick()
{
    const QString path = logPath();
    // A log that does not exist is not an error; only a failed removal is reported.
    if (QFile::exists(path) && !QFile::remove(path))
        dialogs().message(this, QStringLiteral("Не удаётся удалить ") + path, kCaption, true);
    // Reloaded in both cases, so the history shows what is really on disk: no logs after a
    // removal, the old content after a failure.
    loadLogs();
}
