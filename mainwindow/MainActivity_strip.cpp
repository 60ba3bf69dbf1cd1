// The on-air strip of the main window: the wave overview of the row on air with the spectrum at its
// play position, the cover and song information, and the volume and level bars of the side menu.
#include "controls/LevelBar.h"
#include "controls/PaintBox.h"
#include "controls/ZdCapPanel.h"
#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "mainwindow/MainActivity.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/RowGlyphs.h"
#include "mainwindow/SongInfo.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kCoverW = 55, kCoverH = 60, kLabelsBeside = 62, kLabelsAlone = 5;

QLabel* stripLabel(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    return l;
}

}  // namespace

void TMainActivityForm::buildStrip(QWidget* central)
{
    currtrackPaintBox = new TPaintBox(central);
    currtrackPaintBox->setObjectName(QStringLiteral("currtrackPaintBox"));
    currtrackPaintBox->setToolTip(QStringLiteral("Трек в эфире"));
    currtrackPaintBox->setAccessibleName(QStringLiteral("Трек в эфире"));
    currtrackPaintBox->setFixedHeight(40);
    currtrackPaintBox->setFocusPolicy(Qt::TabFocus);
    currtrackPaintBox->setAttribute(Qt::WA_OpaquePaintEvent);
    currtrackPaintBox->OnPaint = [this](QPainter& p) { guarded("currtrackPaintBoxPaint", [&] { currtrackPaintBoxPaint(p); }); };
    currtrackPaintBox->OnClick = [this] { guarded("currtrackPaintBoxClick", [&] { currtrackPaintBoxClick(); }); };

    splitterPanel = new QWidget(central);
    splitterPanel->setObjectName(QStringLiteral("splitterPanel"));
    splitterPanel->setFixedHeight(60);
    splitterPanel->setAutoFillBackground(true);
    QPalette pal = splitterPanel->palette();
    pal.setColor(QPalette::Window, zonair::stripBackground());
    pal.setColor(QPalette::WindowText, Qt::white);
    splitterPanel->setPalette(pal);
    // The window's style sheet would leave the labels dark on the dark strip.
    splitterPanel->setStyleSheet(QStringLiteral("QLabel { color: white; }"));
    splitterPanel->installEventFilter(this);

    currTrackImage = stripLabel(splitterPanel, QStringLiteral("currTrackImage"));
    currTrackImage->setAccessibleName(QStringLiteral("Обложка"));
    currTrackImage->setAlignment(Qt::AlignCenter);
    currTrackImage->setFocusPolicy(Qt::TabFocus);
    currTrackImage->setGeometry(kLabelsAlone, 0, kCoverW, kCoverH);
    currTrackImage->installEventFilter(this);
    currTrackImage->hide();

    LabelPlayerPrev = stripLabel(splitterPanel, QStringLiteral("LabelPlayerPrev"));
    LabelCountdownPrev = stripLabel(splitterPanel, QStringLiteral("LabelCountdownPrev"));
    LabelPlayerNext = stripLabel(splitterPanel, QStringLiteral("LabelPlayerNext"));
    LabelCountdownNext = stripLabel(splitterPanel, QStringLiteral("LabelCountdownNext"));
    LabelPlayerAlarm = stripLabel(splitterPanel, QStringLiteral("LabelPlayerAlarm"));
    LabelCountdownAlarm = stripLabel(splitterPanel, QStringLiteral("LabelCountdownAlarm"));
    QFont big = LabelPlayerPrev->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    LabelPlayerPrev->setFont(big);
    LabelCountdownPrev->setFont(big);
    for (QLabel* l : {LabelPlayerNext, LabelCountdownNext, LabelPlayerAlarm, LabelCountdownAlarm}) {
        QFont f = l->font();
        f.setBold(l == LabelPlayerNext || l == LabelCountdownNext);
        l->setFont(f);
    }
    LabelPlayerAlarm->hide();
    LabelCountdownAlarm->hide();

    // The cover panel floats over the window's body, above the strip.
    ZdFreePanelCover = new TZdFreePanel(central);
    ZdFreePanelCover->setObjectName(QStringLiteral("ZdFreePanelCover"));
    ZdFreePanelCover->setAccessibleName(QStringLiteral("О песне"));
    ZdFreePanelCover->setFrameShape(QFrame::Box);
    ZdFreePanelCover->setAutoFillBackground(true);
    ZdFreePanelCover->SetMinWidth(300);
    ZdFreePanelCover->SetMinHeight(160);
    auto* ch = new QHBoxLayout(ZdFreePanelCover);
    ch->setContentsMargins(6, 6, 6, 6);
    auto* split = new QSplitter(Qt::Horizontal, ZdFreePanelCover);
    currTrackImageBig = new QLabel(split);
    currTrackImageBig->setObjectName(QStringLiteral("currTrackImageBig"));
    currTrackImageBig->setAccessibleName(QStringLiteral("Обложка"));
    currTrackImageBig->setAlignment(Qt::AlignCenter);
    currTrackImageBig->setMinimumSize(120, 120);
    sPanel1 = new QFrame(split);
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    sPanel1->setMouseTracking(true);
    sPanel1->installEventFilter(this);
    auto* tv = new QVBoxLayout(sPanel1);
    tv->setContentsMargins(6, 0, 0, 0);
    sLabel10 = new QLabel(QStringLiteral("Автор"), sPanel1);
    sLabel8 = new QLabel(QStringLiteral("Название"), sPanel1);
    sLabel11 = new QLabel(QStringLiteral("Альбом"), sPanel1);
    sLabel27 = new QLabel(QStringLiteral("Лирика"), sPanel1);
    const struct {
        QLabel* l;
        const char* name;
    } texts[] = {{sLabel10, "sLabel10"}, {sLabel8, "sLabel8"}, {sLabel11, "sLabel11"}, {sLabel27, "sLabel27"}};
    for (const auto& t : texts) {
        t.l->setObjectName(QString::fromLatin1(t.name));
        t.l->setWordWrap(true);
        t.l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        t.l->setMouseTracking(true);
        t.l->installEventFilter(this);
    }
    QFont artist = sLabel10->font();
    artist.setBold(true);
    artist.setPointSizeF(artist.pointSizeF() * 1.2);
    sLabel10->setFont(artist);
    sLabel27->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* lyrics = new QScrollArea(sPanel1);
    lyrics->setObjectName(QStringLiteral("sLabel27Scroll"));
    lyrics->setWidget(sLabel27);
    lyrics->setWidgetResizable(true);
    lyrics->setFrameShape(QFrame::NoFrame);
    tv->addWidget(sLabel10);
    tv->addWidget(sLabel8);
    tv->addWidget(sLabel11);
    tv->addWidget(lyrics, 1);
    split->addWidget(currTrackImageBig);
    split->addWidget(sPanel1);
    split->setStretchFactor(1, 1);
    ch->addWidget(split, 1);
    sBitBtn2 = new QPushButton(QStringLiteral("x"), ZdFreePanelCover);
    sBitBtn2->setObjectName(QStringLiteral("sBitBtn2"));
    sBitBtn2->setToolTip(QStringLiteral("Закрыть"));
    sBitBtn2->setAccessibleName(QStringLiteral("Закрыть"));
    sBitBtn2->setFixedSize(24, 24);
    ch->addWidget(sBitBtn2, 0, Qt::AlignTop);
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { guarded("sBitBtn2Click", [&] { sBitBtn2Click(); }); });
    ZdFreePanelCover->resize(560, 240);
    ZdFreePanelCover->hide();

    connect(&scanWait_, &QTimer::timeout, this, [this] { guarded("currtrackPaintBoxPrepaint", [&] { scanWaitTick(); }); });
    scanWait_.setInterval(50);
}

void TMainActivityForm::buildBars()
{
    auto* side = shell_->SideMenuSplitView;
    auto* bars = new QWidget(side);
    bars->setObjectName(QStringLiteral("VolumeBars"));
    // Two groups one above the other, each as wide as the menu: level bars, volume bar, caption.
    auto* v = new QVBoxLayout(bars);
    v->setContentsMargins(2, 4, 2, 4);
    v->setSpacing(4);
    auto level = [&](const QString& name, const QString& caption) {
        auto* b = new TLevelBar(bars);
        b->setObjectName(name);
        b->setAccessibleName(caption);
        b->setFixedWidth(5);
        b->setMaximum(32768);
        return b;
    };
    auto column = [&](QSlider*& slider, const QString& name, const QString& hint, QLabel*& caption, const QString& labelName,
                      const QString& text, TLevelBar* b0, TLevelBar* b1) {
        auto* row = new QHBoxLayout();
        row->setSpacing(1);
        slider = new QSlider(Qt::Vertical, bars);
        slider->setObjectName(name);
        slider->setRange(0, 100);
        slider->setValue(100);
        slider->setPageStep(10);
        slider->setToolTip(hint);
        slider->setAccessibleName(text);
        slider->setFocusPolicy(Qt::StrongFocus);
        slider->installEventFilter(this);
        row->addStretch(1);
        row->addWidget(b0);
        row->addWidget(b1);
        row->addSpacing(2);
        row->addWidget(slider);
        row->addStretch(1);
        v->addLayout(row, 1);
        caption = new QLabel(text, bars);
        caption->setObjectName(labelName);
        caption->setBuddy(slider);
        caption->setAlignment(Qt::AlignHCenter);
        QFont f = caption->font();
        f.setPointSizeF(std::max(7.0, f.pointSizeF() * 0.8));
        caption->setFont(f);
        v->addWidget(caption);
    };
    // The row's properties button under its volume bar; its hint names the row once one plays.
    auto propButton = [&](QToolButton*& b, const QString& name, const QString& what, const QString& hint) {
        b = new QToolButton(bars);
        b->setObjectName(name);
        b->setIcon(QIcon(zmain::rowGlyph(zmain::RowGlyph::Props)));
        b->setAutoRaise(true);
        b->setAccessibleName(what);
        b->setToolTip(hint);
        b->setProperty("ownHint", hint);
        b->setFocusPolicy(Qt::StrongFocus);
        v->addWidget(b, 0, Qt::AlignHCenter);
        connect(b, &QToolButton::clicked, this, [this, b] { guarded("sButtonPropPreviewClick", [&] { sButtonPropPreviewClick(b); }); });
    };
    ILProgressBarAir0 = level(QStringLiteral("ILProgressBarAir0"), QStringLiteral("эфир, левый"));
    ILProgressBarAir1 = level(QStringLiteral("ILProgressBarAir1"), QStringLiteral("эфир, правый"));
    ILProgressBarPreview0 = level(QStringLiteral("ILProgressBarPreview0"), QStringLiteral("просл, левый"));
    ILProgressBarPreview1 = level(QStringLiteral("ILProgressBarPreview1"), QStringLiteral("просл, правый"));
    for (auto* b : {ILProgressBarAir0, ILProgressBarAir1})
        b->setRanges({{QColor(0, 170, 0), 70}, {QColor(230, 200, 0), 10}, {QColor(220, 0, 0), 5}});
    for (auto* b : {ILProgressBarPreview0, ILProgressBarPreview1})
        b->setRanges({{QColor(0, 128, 0), 15}, {QColor(0, 230, 0), 5}});
    column(AdvTrackBarMaster, QStringLiteral("AdvTrackBarMaster"), QStringLiteral("Сброс - Ctrl+LClick "), ULLabel1,
           QStringLiteral("ULLabel1"), QStringLiteral("эфир"), ILProgressBarAir0, ILProgressBarAir1);
    propButton(sButtonPropMaster, QStringLiteral("sButtonPropMaster"), QStringLiteral("Свойства трека в эфире"),
               QStringLiteral("Свойства трека в эфире\nF2 - встать на текущий трек"));
    column(AdvTrackBarPreview, QStringLiteral("AdvTrackBarPreview"), QStringLiteral("Сброс - Ctrl+LClick "), ULLabel2,
           QStringLiteral("ULLabel2"), QStringLiteral("просл"), ILProgressBarPreview0, ILProgressBarPreview1);
    propButton(sButtonPropPreview, QStringLiteral("sButtonPropPreview"), QStringLiteral("Свойства трека"),
               QStringLiteral("Свойства трека"));
    bars->setMinimumHeight(160);
    bars->setMaximumHeight(420);
    static_cast<QVBoxLayout*>(side->layout())->insertWidget(4, bars, 1);

    connect(AdvTrackBarMaster, &QSlider::valueChanged, this,
            [this] { guarded("AdvTrackBarMasterChange", [&] { AdvTrackBarMasterChange(); }); });
    connect(AdvTrackBarPreview, &QSlider::valueChanged, this,
            [this] { guarded("AdvTrackBarPreviewChange", [&] { AdvTrackBarPreviewChange(); }); });
}

// Long titles are cut with an ellipsis; the whole text stays in the hint and the accessible name.
void TMainActivityForm::setElided(QLabel* l, const QString& full)
{
    l->setProperty("fullText", full);
    const QString shown = l->width() > 20 ? l->fontMetrics().elidedText(full, Qt::ElideRight, l->width()) : full;
    if (shown != l->text())
        l->setText(shown);
    l->setProperty("shownText", shown);
    l->setToolTip(shown != full ? full : QString());
    l->setAccessibleName(full);
}

// Room for the countdown's usual texts, so that the MUTE beside it stays where it is while the
// countdown blinks " ПРИГЛУШЕН"; a longer text than these widens it.
int TMainActivityForm::countdownWidth() const
{
    const QFontMetrics fm = LabelCountdownPrev->fontMetrics();
    int w = fm.horizontalAdvance(LabelCountdownPrev->text());
    for (const char* usual : {"-00:00:00", "-00:00 ПРИГЛУШЕН", "ЭФИР ОСТАНОВЛЕН"})
        w = std::max(w, fm.horizontalAdvance(QString::fromUtf8(usual)));
    return w + 8;
}

// The labels of the deck on air stand beside the small cover, or at the left edge without one.
void TMainActivityForm::placeStripLabels()
{
    if (!splitterPanel)
        return;
    const int w = splitterPanel->width();
    // The next title starts right of the floating start and stop buttons centred on the strip.
    const int split = std::max({labelsX_ + 120, w * 11 / 20, w / 2 + 88});
    const int countdownW = std::min(countdownWidth(), std::max(40, split - labelsX_ - 80));
    LabelCountdownPrev->setGeometry(labelsX_, 30, countdownW, 28);
    LabelPlayerPrev->setGeometry(labelsX_, 2, std::max(40, split - labelsX_ - 8), 28);
    const int right = w - split - 6;
    LabelPlayerNext->setGeometry(split, 2, std::max(40, right - 70), 20);
    LabelCountdownNext->setGeometry(w - 76, 2, 70, 20);
    // "снять" stands right after the exact-exit label; the master MUTE after the countdown.
    const int alarmW = std::max(40, right - 70 - (AlarmBitBtn ? 64 : 0));
    LabelPlayerAlarm->setGeometry(split, 24, alarmW, 18);
    if (AlarmBitBtn)
        AlarmBitBtn->setGeometry(split + alarmW + 2, 22, 60, 22);
    if (sSpeedButtonMuteMaster)
        sSpeedButtonMuteMaster->setGeometry(labelsX_ + countdownW + 6, 32, 64, 24);
    LabelCountdownAlarm->setGeometry(w - 76, 24, 70, 18);
    LabelCountdownNext->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelCountdownAlarm->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* l : {LabelPlayerPrev, LabelPlayerNext, LabelPlayerAlarm})
        setElided(l, l->text() == l->property("shownText").toString() ? l->property("fullText").toString() : l->text());
}

void TMainActivityForm::resizeWaveBuffer()
{
    currtrackPaintBox->show();
    if (!inited)
        return;
    const int w = splitterPanel->width() > 0 ? splitterPanel->width() : currtrackPaintBox->width();
    strip_.resize(QSize(w, currtrackPaintBox->height()));
}

void TMainActivityForm::splitterPanelResize()
{
    placeStripLabels();
    resizeWaveBuffer();
    currtrackPaintBoxPrepaint();
}

void TMainActivityForm::currtrackPaintBoxPrepaint()
{
    if (!inited)
        return;
    if (fBufferBitmapMain.isNull())
        resizeWaveBuffer();
    const int deckNo = currentPlayerNo;
    if (deckNo < 1)
        return;  // nothing went on air yet: there is no track to look up or scan
    const DeckState deck = engine_->deck(deckNo);
    const uint64_t row = strip_.row();
    const bool shown = strip_.prepaint(
        [&]() -> std::optional<zwave::WaveCache> {
            if (deck.filename.isEmpty() || deck.lineIn || deck.silence)
                return std::nullopt;
            return zwave::readWaveCache(deck.filename);
        },
        [&] {
            auto w = std::make_shared<TBassWave>();
            w->ID = deck.originalId;
            w->started2scan = zsys::Clock::nowDays();
            scans_.push_back({w, row});
            if (!scanWait_.isActive())
                scanWait_.start();
            waveScanner(w);
        },
        deck.volume);
    currtrackPaintBox->setVisible(shown);
    if (shown)
        currtrackPaintBox->update();
}

// The scans' wait: a scan's overview is shown only for the row it was asked for.
void TMainActivityForm::scanWaitTick()
{
    std::vector<PendingScan> ended;
    for (auto it = scans_.begin(); it != scans_.end();) {
        if (!inited)
            it->request->killScan = true;
        if (it->request->done) {
            ended.push_back(*it);
            it = scans_.erase(it);
        } else {
            ++it;
        }
    }
    if (scans_.empty())
        scanWait_.stop();
    for (const PendingScan& s : ended)
        if (inited && strip_.scanEnded(s.row))
            currtrackPaintBoxPrepaint();
}

// The box renews only what moves: the live column, the spectrum at the play position and the
// DTMF overlay; the whole box when the picture itself changed (a new row, size or overview).
void TMainActivityForm::invalidateStrip()
{
    TPaintBox* box = currtrackPaintBox;
    if (strip_.pictureSerial() != stripPictureAsked_) {
        stripPictureAsked_ = strip_.pictureSerial();
        box->update();
        return;
    }
    for (const QRect& r : strip_.liveChange())
        if (!r.isEmpty())
            box->update(r);
    invalidateSpectrum();
    if (dtmfDrawn_ || dtmfOverlayDue())
        box->update(zonair::dtmfOverlayRect(box->width(), box->height()));
    dtmfDrawn_ = false;
}

// The clock is read only while an exact-time block waits for its tone code.
bool TMainActivityForm::dtmfOverlayDue() const
{
    const TMainActivityCore& c = *core_;
    return c.AlarmTime > 0 && c.alarmTrackId > 0 && c.alarmDTMF > 0 &&
           zonair::dtmfOverlayShown(c.AlarmTime, c.alarmTrackId, c.alarmDTMF, c.alarmDeviation, zsys::Clock::nowDays());
}

// The spectrum's last places and the one at the play position now.
void TMainActivityForm::invalidateSpectrum()
{
    currtrackPaintBox->update(spectrumDrawn_);
    currtrackPaintBox->update(zonair::spectrumBand(spectrumX(), currtrackPaintBox->height()));
    spectrumDrawn_ = QRect();
}

int TMainActivityForm::spectrumX() const
{
    return int(std::floor(double(fBufferBitmapMain.width()) * currtrackPaintBoxTag / 10000.0)) - 1;
}

void TMainActivityForm::currtrackPaintBoxPaint(QPainter& canvas)
{
    TPaintBox* box = currtrackPaintBox;
    // Only the region asked for: the bitmap where it reaches, the background elsewhere.
    const bool picture = inited && !fBufferBitmapMain.isNull() && box->isVisible() && wavebufLmain.size() > 10;
    for (const QRect& r : box->paintRegion()) {
        const QRect from = picture ? r & fBufferBitmapMain.rect() : QRect();
        if (from != r)
            canvas.fillRect(r, zonair::stripBackground());
        if (!from.isEmpty())
            canvas.drawImage(from.topLeft(), fBufferBitmapMain, from);
    }
    if (!inited || fBufferBitmapMain.isNull() || !box->isVisible())
        return;
    const int bh = fBufferBitmapMain.height();
    const int x0 = spectrumX();
    if (currentPlayerNo > 0 && currentPlayerNo < int(App->bassPlayers.size()))
        zonair::takeBandPeaks(App->bassPlayers[size_t(currentPlayerNo)].FFTData.data(), barkTimeScale, barkVolScale, FFTPeacks);
    const std::vector<QPoint> spectrum = zonair::spectrumLine(FFTPeacks, bh, x0);
    canvas.setPen(QPen(Qt::white, 1));
    canvas.drawPolyline(spectrum.data(), int(spectrum.size()));
    spectrumDrawn_ |= zonair::spectrumBand(x0, box->height());

    if (!dtmfOverlayDue())
        return;
    dtmfDrawn_ = true;
    const int W = box->width(), H = box->height();
    QFont f = canvas.font();
    f.setPointSize(6);
    canvas.setFont(f);
    canvas.setPen(QColor(0x80, 0x80, 0x80));
    canvas.drawText(QRect(W - H - 20, 0, H + 20, 12), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("DTMF-анализ"));
    const TPlayer& relay = App->bassPlayers[7];
    const QString source = zonair::dtmfSourceText(App->bassIsPlay(7), relay.silence, relay.filename);
    const int sx = source == relay.filename ? W - H - 50 : W - H - 20;
    canvas.drawText(QRect(sx, H - 10, W - sx, 10), Qt::AlignLeft | Qt::AlignTop, source);
    canvas.setPen(QPen(App->tracktypeColors(6), 1));
    const std::vector<QPoint> relayLine = zonair::dtmfLine(App->FFTData.data(), W, H);
    canvas.drawPolyline(relayLine.data(), int(relayLine.size()));
}

void TMainActivityForm::clearWaveStrip()
{
    strip_.rowStarted();
    if (currtrackPaintBox)
        currtrackPaintBox->update();
}

void TMainActivityForm::currtrackPaintBoxClick() { VK_F2proc(false, true); }

void TMainActivityForm::coverStep(const QString& title, int typpe)
{
    if (!inited)
        return;
    loadCurrTrackCover(title, typpe, false);
    currtrackPaintBoxPrepaint();
}

void TMainActivityForm::loadCurrTrackCover(const QString& title, int typpe, bool directOnly)
{
    currTrackImage->hide();
    currTrackImage->setProperty("coverKey", QString());
    currTrackImage->setToolTip(QString());
    labelsX_ = kLabelsAlone;
    placeStripLabels();
    ZdFreePanelCover->hide();
    if (!App->Ini->readBool(QStringLiteral("air"), QStringLiteral("showCover"), true) || typpe != 1)
        return;
    const QString key = zonair::coverKey(title);
    const QString file = zonair::coverFile(App->tempDirectory, key);
    if (QFileInfo::exists(file)) {
        QString error;
        const auto img = zonair::readCover(file, QSize(kCoverW, kCoverH), &error);
        if (!img) {
            App->Log(QStringLiteral("loadCurrTrackCover: load img from file Exception ") + error);
            return;
        }
        currTrackImage->setPixmap(QPixmap::fromImage(*img));
        currTrackImage->setGeometry(kLabelsAlone - 3, 0, kCoverW, kCoverH);
        currTrackImage->show();
        currTrackImage->setProperty("coverKey", key);
        currTrackImage->setToolTip(title);
        labelsX_ = kLabelsBeside;
        placeStripLabels();
    } else if (!directOnly) {
        loadSongInfo(title);
    }
}

void TMainActivityForm::currTrackImageMouseEnter()
{
    const QString key = currTrackImage->property("coverKey").toString();
    if (ZdFreePanelCover->isVisible() || !currTrackImage->isVisible() || key.isEmpty())
        return;
    ZdFreePanelCoverTag = 15;
    // Above the strip, at the left of the window's body.
    QWidget* host = ZdFreePanelCover->parentWidget();
    const QPoint strip = currtrackPaintBox->isVisible() ? currtrackPaintBox->mapTo(host, QPoint(0, 0))
                                                        : splitterPanel->mapTo(host, QPoint(0, 0));
    const int width = std::min(560, host->width() - 4);
    ZdFreePanelCover->setGeometry(2, std::max(0, strip.y() - 242), width, 240);
    ZdFreePanelCover->show();
    ZdFreePanelCover->raise();

    const QString info = zonair::songInfoFile(App->tempDirectory, key);
    if (QFileInfo::exists(info)) {
        App->Log(QStringLiteral("RxSplitter1MouseMove: загружаем текст из ") + info);
        QFile f(info);
        QString error;
        std::optional<zonair::SongInfo> s;
        if (!f.open(QIODevice::ReadOnly))
            error = f.errorString();
        else
            s = zonair::parseSongInfo(f.readLine(), &error);
        if (s) {
            sLabel10->setText(s->artist);
            sLabel8->setText(s->name);
            sLabel11->setText(zonair::albumCaption(*s));
            sLabel27->setText(zonair::lyricsCaption(*s));
        } else {
            App->Log(QStringLiteral("RxSplitter1MouseMove: load text from file Exception ") + error);
        }
    } else {
        currTrackImageBig->clear();
    }
    const QString cover = zonair::coverFile(App->tempDirectory, key);
    if (QFileInfo::exists(cover)) {
        QString error;
        if (const auto img = zonair::readCover(cover, QSize(220, 220), &error))
            currTrackImageBig->setPixmap(QPixmap::fromImage(*img));
        else
            App->Log(QStringLiteral("RxSplitter1MouseMove: load img from file Exception ") + error);
    } else {
        currTrackImageBig->clear();
    }
}

void TMainActivityForm::sPanel1MouseMove() { ZdFreePanelCoverTag = 15; }

void TMainActivityForm::sBitBtn2Click()
{
    ZdFreePanelCoverTag = 0;
    ZdFreePanelCover->hide();
}

void TMainActivityForm::AdvTrackBarMasterChange()
{
    if (!inited || AdvTrackBarMasterTag == -1)
        return;
    App->bassSetMasterVol(float(AdvTrackBarMaster->value()) / 100.0f);
}

void TMainActivityForm::AdvTrackBarPreviewChange()
{
    if (!inited || AdvTrackBarPreviewTag == -1)
        return;
    App->previewVolume = AdvTrackBarPreview->value() * 0.01;
    App->Ini->writeFloat(QStringLiteral("audio"), QStringLiteral("mixerPreview"), App->previewVolume);
    for (int p : {0, 3})
        App->bassSetVol(p, App->bassPlayers[size_t(p)].volume, 0);
}

void TMainActivityForm::AdvTrackBarPreviewMouseUp(QSlider* Sender, Qt::KeyboardModifiers shift)
{
    if (!(shift & Qt::ControlModifier))
        return;
    const bool master = Sender == AdvTrackBarMaster;
    {
        const QSignalBlocker quiet(Sender);
        Sender->setValue(master ? 90 : 100);
    }
    if (master)
        AdvTrackBarMasterChange();
    else
        AdvTrackBarPreviewChange();
}

// The bars follow the volumes that others change; the change handlers ignore these moves.
void TMainActivityForm::followVolumeBars()
{
    const struct {
        QSlider* bar;
        int& tag;
        double volume;
    } bars[] = {{AdvTrackBarMaster, AdvTrackBarMasterTag, double(App->bassMasterVolume)},
                {AdvTrackBarPreview, AdvTrackBarPreviewTag, App->previewVolume}};
    for (const auto& b : bars) {
        const int pos = int(std::nearbyint(b.volume * 100));
        if (b.bar->value() == pos || b.bar->isSliderDown())
            continue;
        const int tag = b.tag;
        b.tag = -1;
        b.bar->setValue(pos);
        b.tag = tag == -1 ? 0 : tag;
    }
}

void TMainActivityForm::stripEvent(QObject* o, QEvent* e)
{
    if (o == splitterPanel && e->type() == QEvent::Resize) {
        guarded("splitterPanelResize", [&] { splitterPanelResize(); });
    } else if (o == currTrackImage && (e->type() == QEvent::Enter || e->type() == QEvent::FocusIn)) {
        guarded("currTrackImageMouseEnter", [&] { currTrackImageMouseEnter(); });
    } else if (e->type() == QEvent::MouseMove && (o == sPanel1 || o == sLabel8 || o == sLabel10 || o == sLabel11 || o == sLabel27)) {
        sPanel1MouseMove();
    } else if ((o == AdvTrackBarMaster || o == AdvTrackBarPreview) && e->type() == QEvent::MouseButtonRelease) {
        auto* slider = static_cast<QSlider*>(o);
        const auto mods = static_cast<QMouseEvent*>(e)->modifiers();
        // After the slider's own handling, so the reset value wins.
        QTimer::singleShot(0, this, [this, slider, mods] {
            guarded("AdvTrackBarPreviewMouseUp", [&] { AdvTrackBarPreviewMouseUp(slider, mods); });
        });
    }
}
