/*
 * Draws the waveform box and runs the window's sound: analysis, fade marks, volume, pre-listen and
 * speech. The box forwards its mouse events to the window, which changes the wave and the logic
 * and redraws the shared picture; the box then paints that picture with the cursors on top. One
 * timer polls the background analysis, another copies the state of player 0 (pre-listen) and
 * player 3 (speech) into the controls. The guard counters are raised around values set by code, so
 * that the change handlers react to the user's edits only.
 */
#include "programming/TrackPropertiesWindow.h"

#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "platform/audio/AudioLib.h"
#include "platform/sys/Clock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <cmath>

namespace {

zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }

bool isStream(const QString& file)
{
    return file.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           file.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// States 0, 1 and 2 stand for ready to play, speaking and being prepared; any other value falls
// through to the warning sign.
QString ttsGlyph(int state)
{
    switch (state) {
    case 0:
        return QStringLiteral("▶");
    case 1:
        return QStringLiteral("■");
    case 2:
        return QStringLiteral("⏳");
    default:
        return QStringLiteral("⚠");
    }
}

}  // namespace

// --- The waveform box.

TTrackWaveBox::TTrackWaveBox(TTrackPropertiesWindowForm* form) : form_(form)
{
    // Without tracking Qt sends moves only while a button is held, and the hover line would not
    // follow the mouse.
    setMouseTracking(true);
    setMinimumSize(200, 90);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before paintEvent; what lies behind the cursors comes
    // from the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTrackWaveBox::resizeEvent(QResizeEvent*)
{
    guarded("PaintBoxMainResize", [&] {
        if (!form_->fBufferBitmapMain.isNull() && !form_->waveMessageShown)
            form_->paintWaveform();
    });
}

void TTrackWaveBox::paintEvent(QPaintEvent*)
{
    guarded("PaintBoxMainPaint", [&] {
        QPainter p(this);
        if (form_->fBufferBitmapMain.isNull()) {
            // First paint: the picture gets the box's size.
            form_->fBufferBitmapMain = QImage(size(), QImage::Format_RGB32);
            form_->fBufferBitmapMain.fill(Qt::white);
        }
        p.drawImage(0, 0, form_->fBufferBitmapMain);
        const TTrackWave& w = form_->wave;
        // The cursors belong to a waveform: over a message, or before the wave has a scale, the
        // picture is shown alone.
        if (form_->waveMessageShown || w.waveK == 0 || !form_->logic.inited)
            return;
        const int h = height();
        p.setPen(QPen(QColor(255, 0, 0), 1));
        const int play = w.xOfBlock(w.waveCursorPlayPos);
        p.drawLine(play, 0, play, h);
        // The hover line is kept as a pixel under the mouse. The play and click lines are kept as
        // blocks and converted here, so they stay at their place in the track when the zoom
        // changes.
        if (form_->waveHovered) {
            p.setPen(QPen(QColor(255, 255, 0), 2));
            p.drawLine(w.waveCursorX, 0, w.waveCursorX, h);
        }
        // Position 0 means no mark: a click on the very first block draws no green line.
        if (w.waveCursorClickPos > 0) {
            p.setPen(QPen(QColor(0, 160, 0), 2));
            const int x = w.xOfBlock(w.waveCursorClickPos);
            p.drawLine(x, 0, x, h);
        }
    });
}

void TTrackWaveBox::mouseMoveEvent(QMouseEvent* e)
{
    guarded("PaintBoxMainMouseMove", [&] { form_->waveMouse(int(e->position().x()), e->buttons()); });
}

void TTrackWaveBox::mousePressEvent(QMouseEvent* e)
{
    // The button just pressed is added to the held ones, so that waveMouse seeks on the press
    // itself and not only on the next move.
    guarded("PaintBoxMainMouseDown", [&] { form_->waveMouse(int(e->position().x()), e->buttons() | e->button()); });
}

void TTrackWaveBox::mouseReleaseEvent(QMouseEvent* e)
{
    // Qt leaves the released button out of buttons(), so with no other button held this only moves
    // the hover line and does not seek again.
    guarded("PaintBoxMainMouseUp", [&] { form_->waveMouse(int(e->position().x()), e->buttons()); });
}

void TTrackWaveBox::enterEvent(QEnterEvent*)
{
    guarded("PaintBoxMainMouseEnter", [&] { form_->waveEnter(true); });
}

void TTrackWaveBox::leaveEvent(QEvent*)
{
    guarded("PaintBoxMainMouseLeave", [&] { form_->waveEnter(false); });
}

void TTrackWaveBox::wheelEvent(QWheelEvent* e)
{
    bool handled = false;
    guarded("PaintBoxMainMouseWheel", [&] { handled = form_->waveWheel(e->angleDelta().y() > 0); });
    // A wheel event that is not accepted goes on to the parent widget, which may scroll with it.
    e->setAccepted(handled);
}

// --- Waveform of the window.

void TTrackPropertiesWindowForm::showWaveMessage(const QString& text)
{
    if (fBufferBitmapMain.isNull())
        fBufferBitmapMain = QImage(PaintBoxMain->size(), QImage::Format_RGB32);
    TTrackWave::paintMessage(fBufferBitmapMain, text);
    // Makes paintEvent leave out the cursors and resizeEvent leave the picture alone, until
    // paintWaveform has drawn a real wave.
    waveMessageShown = true;
    PaintBoxMain->update();
}

bool TTrackPropertiesWindowForm::loadWaveCache() { return wave.loadWaveCache(logic.filename, logic.fadeInPos, logic.fadeOutPos); }

void TTrackPropertiesWindowForm::showWaveform(bool recalc)
{
    if (!inited())
        return;
    // While the length is 0, the clock timer takes it from the playing channel.
    wave.waveTotalLen = 0;
    wave.waveCursorPos = 0;
    wave.freeDecoder();
    // An internet stream would hold the main thread while it connects: no decoder, no analysis.
    if (isStream(logic.filename)) {
        sSpeedButton3->setEnabled(false);
        showWaveMessage(QStringLiteral("Поток из интернета: форма волны не строится"));
        return;
    }
    int error = 0;
    if (!wave.openDecoder(logic.filename, &error)) {
        App->Log(QStringLiteral("TTrackPropertiesWindowForm:showWaveform: BASS.dll failed to open file, error ") +
                 QString::number(error) + QLatin1Char(' ') + logic.filename);
        showWaveMessage(QStringLiteral("Файл не открывается"));
        return;
    }
    // The cache is read first even for a recalculation; recalc only decides that the analysis runs
    // although the cache was good.
    if (!loadWaveCache() || recalc) {
        startAnalysis();
        return;
    }
    paintWaveform();
}

// Needs a track id from the library, so a row with id 0 or less gets a message instead. The
// recalculation button is disabled here and enabled again by analysisTimerTimer when the analysis
// is done or has failed.
void TTrackPropertiesWindowForm::startAnalysis()
{
    const int track = logic.trackId();
    if (track <= 0) {
        sSpeedButton3->setEnabled(false);
        showWaveMessage(QStringLiteral("Строка без трека в библиотеке: анализ не делается"));
        return;
    }
    sSpeedButton3->setEnabled(false);
    showWaveMessage(QStringLiteral("Анализ трека, подождите..."));
    analysis.start(track);
    analysisTimer->start();
}

void TTrackPropertiesWindowForm::analysisTimerTimer()
{
    // The argument tells the analysis whether this window can still take a result. While the state
    // is Running the timer simply ticks on; any other state stops it.
    const TWaveAnalysis::State s = analysis.poll(inited() && !closing);
    if (s == TWaveAnalysis::State::Running)
        return;
    analysisTimer->stop();
    if (s == TWaveAnalysis::State::Failed) {
        sSpeedButton3->setEnabled(true);
        showWaveMessage(QStringLiteral("Ошибка: ") + analysis.error);
        return;
    }
    if (s != TWaveAnalysis::State::Done || !analysis.result)
        return;
    const TBassWave& r = *analysis.result;
    // With inited off, moving the slider does not reach volumeRelease, so the analysed volume is
    // not stored as if the user had set it.
    logic.inited = false;
    logic.volume = r.volume;
    AdvTrackBar31->setValue(int(std::nearbyint(r.volume * 100)));
    // Assigned a second time because the slider holds whole percents and its change handler passes
    // them to the logic: 0.876 becomes 88 on the slider, and this line puts 0.876 back.
    logic.volume = r.volume;
    logic.inited = true;
    logic.fadeInPos = r.fadeinPosSec;
    logic.fadeOutPos = r.fadeoutPosSec;
    // Without the guard the spin box would report an edit and store the fades again.
    ++guardFade_;
    fadeoutDecimalSpinEdit->setValue(logic.fadeOutPos);
    --guardFade_;
    bpmLabel->setText(QString::number(std::nearbyint(r.bpmValue)) + QStringLiteral(" BPM"));
    sSpeedButton3->setEnabled(true);
    sLabel4->setText(QStringLiteral("пересчитать"));
    sLabel4->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Comes after the fades are set, because the cache is loaded with the logic's fade positions.
    loadWaveCache();
    refressh(false);
    paintWaveform();
}

void TTrackPropertiesWindowForm::paintWaveform()
{
    if (fBufferBitmapMain.isNull() || fBufferBitmapMain.size() != PaintBoxMain->size()) {
        // A box with no area yet cannot have a picture; a later call makes it.
        if (PaintBoxMain->width() <= 0 || PaintBoxMain->height() <= 0)
            return;
        fBufferBitmapMain = QImage(PaintBoxMain->size(), QImage::Format_RGB32);
    }
    // Without wave data the picture is left as it is, so a message stays visible and its flag
    // stays set.
    if (!wave.wavebufLmain.empty()) {
        wave.volume = logic.volume;
        wave.setSize(fBufferBitmapMain.width(), fBufferBitmapMain.height());
        const bool dark = App && App->Ini && App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("dark"), false);
        wave.paint(fBufferBitmapMain, dark);
        waveMessageShown = false;
    }
    PaintBoxMain->update();
}

void TTrackPropertiesWindowForm::waveMouse(int x, Qt::MouseButtons buttons)
{
    if (!inited())
        return;
    // Left and right button both set the click position and seek, also while dragging; with no
    // button held only the hover position changes.
    const bool held = buttons & (Qt::LeftButton | Qt::RightButton);
    wave.mouseAt(x, held);
    if (held)
        preview.seekBlock(wave.waveCursorClickPos);
    PaintBoxMain->update();
}

void TTrackPropertiesWindowForm::waveEnter(bool entered)
{
    waveHovered = entered;
    PaintBoxMain->update();
}

// Returns whether the wheel event was used. Over a ready waveform an upward turn counts as used
// even if it did not zoom, a downward one only if it did.
bool TTrackPropertiesWindowForm::waveWheel(bool up)
{
    if (!waveHovered || !inited())
        return false;
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    // Allows one zoom step per 100 ms: after a step at 1000 ms a turn at 1060 ms is dropped and
    // one at 1100 ms zooms. Only a step that really changed the zoom starts the pause.
    if (now - fBufferBitmapMainLockTime < 100)
        return up;
    const bool stepped = wave.zoomStep(up);
    if (stepped) {
        fBufferBitmapMainLockTime = now;
        paintWaveform();
    }
    return up || stepped;
}

void TTrackPropertiesWindowForm::fadeClick(bool fadeIn)
{
    if (!inited())
        return;
    // The chosen fade mark moves to the last clicked block. Both marks are then converted to
    // seconds and stored together, so the other one keeps its place.
    if (fadeIn)
        wave.waveFadeinPos = wave.waveCursorClickPos;
    else
        wave.waveFadeoutPos = wave.waveCursorClickPos;
    logic.storeFades(wave.blockSeconds(wave.waveFadeinPos), wave.blockSeconds(wave.waveFadeoutPos));
    ++guardFade_;
    // Shows the value the logic holds after storing, not the block that was clicked.
    fadeoutDecimalSpinEdit->setValue(logic.fadeOutPos);
    --guardFade_;
    refressh(false);
    paintWaveform();
}

void TTrackPropertiesWindowForm::fadeoutDecimalSpinEditChange()
{
    if (!inited() || guardFade_ > 0)
        return;
    logic.storeFades(logic.fadeInPos, fadeoutDecimalSpinEdit->value());
    // The reverse of fadeClick: the seconds typed by the user are stored first, then the mark is
    // placed from what the logic kept.
    wave.waveFadeoutPos = wave.secondsBlock(logic.fadeOutPos);
    refressh(true);
    paintWaveform();
}

void TTrackPropertiesWindowForm::sSpeedButton3Click()
{
    if (!inited() || logic.lineIn || logic.silence)
        return;
    showWaveform(true);
}

// --- Volume.

void TTrackPropertiesWindowForm::AdvTrackBar31Change()
{
    // Runs for every step of a drag, so the logic and the picture follow the handle; volumeRelease
    // waits until the handle is let go.
    logic.volumeLive(AdvTrackBar31->value());
    paintWaveform();
    // Keys and clicks beside the handle have no release: they write at once.
    if (inited() && !AdvTrackBar31->isSliderDown())
        AdvTrackBar31Release(false);
}

void TTrackPropertiesWindowForm::AdvTrackBar31Release(bool ctrl)
{
    if (!inited())
        return;
    // Ctrl on release returns the volume to 100. If the slider already stands at 100, setValue
    // would emit no change and nothing would be written, so that case goes on to volumeRelease
    // below.
    if (ctrl && AdvTrackBar31->value() != 100) {
        AdvTrackBar31->setValue(100);  // writes through the change above
        return;
    }
    logic.volumeRelease();
    refressh(false);
}

// --- Pre-listen.

void TTrackPropertiesWindowForm::sPlayBitBtnClick()
{
    // The tag holds what the button asks for, 1 to play and 0 to stop, and is flipped before
    // anything is started.
    sPlayBitBtnTag = sPlayBitBtnTag == 0 ? 1 : 0;
    sPlayBitBtn->setText(sPlayBitBtnTag ? QStringLiteral("■") : QStringLiteral("▶"));
    sLabel2->clear();
    try {
        if (sPlayBitBtnTag == 1 && isStream(logic.filename) && !logic.lineIn && !logic.silence) {
            startStreamPreview();
            return;
        }
        if (sPlayBitBtnTag == 1) {
            bool noFile = false;
            const QString caption = preview.start(&noFile);
            sGroupBox1->setTitle(caption);
            // With no file to play the button goes back at once, and the track's speech is not
            // scheduled.
            if (noFile) {
                missingLabel->show();
                sPlayBitBtnTag = 0;
                sPlayBitBtn->setText(QStringLiteral("▶"));
                return;
            }
            if (!speakerMemo->toPlainText().trimmed().isEmpty()) {
                speechDelayTimer->start(preview.speechDelayMs());
            }
        } else {
            // The delayed speech is cancelled first, or it would start after the track was
            // stopped.
            speechDelayTimer->stop();
            sGroupBox1->setTitle(preview.stop());
        }
    } catch (const std::exception& e) {
        sGroupBox1->setTitle(QStringLiteral("Предпрослушка: ошибка: ") + QString::fromUtf8(e.what()));
    }
}

void TTrackPropertiesWindowForm::startStreamPreview()
{
    // Connecting can take up to the time-out: it happens off the main thread.
    sGroupBox1->setTitle(QStringLiteral("Предпрослушка: подключаемся..."));
    // The name is copied so that the pool thread does not touch the window's logic; it is compared
    // later to see whether the row is still the same.
    const QString file = logic.filename;
    QPointer<TTrackPropertiesWindowForm> self(this);
    QThreadPool::globalInstance()->start([self, file] {
        TOpenedStream opened;
        try {
            opened.handle = lib().streamCreateURL(file.toStdString(), 10000);
            // BASS keeps its last error per thread, so the code must be read here, on the thread
            // that tried to connect.
            if (!opened.handle)
                opened.error = int(lib().errorGetCode());
        } catch (const std::exception& e) {
            if (App)
                App->Log(QStringLiteral("sPlayBitBtnClick: stream: ") + QString::fromUtf8(e.what()));
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [self, file, opened] {
            guarded("sPlayBitBtnClickStream", [&] {
                // The opened stream is taken only if the window is still open, still wants to play
                // and still shows the same address. Otherwise the handle is freed here, because no
                // player has received it and it would leak.
                if (!self || self->closing || self->sPlayBitBtnTag != 1 || self->logic.filename != file) {
                    if (opened.handle)
                        lib().streamFree(opened.handle);
                    return;
                }
                try {
                    self->sGroupBox1->setTitle(self->preview.startOpened(opened));
                } catch (const std::exception& e) {
                    self->sGroupBox1->setTitle(QStringLiteral("Предпрослушка: ошибка: ") + QString::fromUtf8(e.what()));
                }
            });
        }, Qt::QueuedConnection);
    });
}

// Silences only what this window started. The players are shared by the whole program, so player 0
// is stopped only if it was started from a properties window and holds this row, and player 3 only
// while this window's speech button is on.
void TTrackPropertiesWindowForm::stopPreviewHere()
{
    speechDelayTimer->stop();
    if (!App)
        return;
    if (preview.playedFromProps && preview.holdsThisRow() && preview.playing()) {
        sGroupBox1->setTitle(preview.stop());
        sPlayBitBtnTag = 0;
        sPlayBitBtn->setText(QStringLiteral("▶"));
    }
    if (sTTSBitBtnTag == 1 && App->bassIsPlay(3)) {
        App->bassStop(3, 200);
        setTTSState(0);
    }
}

void TTrackPropertiesWindowForm::sTrackBar18Change()
{
    // The clock timer moves this slider too; without the guard each tick would seek the playing
    // track to a rounded percent.
    if (guardSeek_ > 0)
        return;
    if (preview.playing() && preview.holdsThisRow()) {
        const uint32_t h = App->bassPlayers[0].hStream;
        // Percent to bytes: with 2000 blocks in the track and the slider at 25, playback jumps to
        // the start of block 500.
        lib().channelSetPosition(h, int64_t(std::nearbyint(double(wave.waveTotalLen) * TTrackWave::kBlockBytes *
                                                           sTrackBar18->value() / 100.0)));
    } else if (sPlayBitBtnTag == 0) {
        // Moving the slider while nothing plays acts as a press of the play button.
        sPlayBitBtnClick();
    }
}

void TTrackPropertiesWindowForm::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::ActivationChange)
        return;
    guarded("FormActivate", [&] {
        // The clock runs only while the window is active; switching to another window stops it and
        // the window's own sound.
        if (isActiveWindow() && !closing) {
            TLClockGenRelaxed->start();
        } else {
            TLClockGenRelaxed->stop();
            stopPreviewHere();
        }
    });
}

// Copies the players' state into the controls: first the pre-listen and its levels, then which
// controls are usable, and last the speech, where one tick either asks for the synthesis status or
// follows the playing speech.
void TTrackPropertiesWindowForm::TLClockGenRelaxedTimer()
{
    if (!inited())
        return;
    const TPlayer& p0 = App->bassPlayers[0];
    if (preview.playing()) {
        // The button follows the real player: a track that ends by itself puts the play sign back
        // in the branch below.
        sPlayBitBtnTag = 1;
        sPlayBitBtn->setText(QStringLiteral("■"));
        if (preview.holdsThisRow() && !logic.lineIn && !logic.silence && p0.hStream) {
            // Counts in blocks, like the rest of the wave, and fills the length in only if it is
            // not known yet.
            if (wave.waveTotalLen == 0)
                wave.waveTotalLen = lib().channelGetLength(p0.hStream) / TTrackWave::kBlockBytes;
            const int64_t pos = lib().channelGetPosition(p0.hStream);
            wave.waveCursorPlayPos = pos / TTrackWave::kBlockBytes;
            if (wave.waveTotalLen > 0) {
                ++guardSeek_;
                // Block 500 of 2000 gives 25 on the slider; a length of 0 is excluded above, as it
                // would divide by zero.
                sTrackBar18->setValue(int(std::nearbyint(wave.waveCursorPlayPos * 100.0 / wave.waveTotalLen)));
                --guardSeek_;
            }
            sLabel2->setText(TTrackPreview::elapsedText(lib().channelBytes2Seconds(p0.hStream, pos)));
            PaintBoxMain->update();
        }
    } else if (sPlayBitBtnTag != 0) {
        sPlayBitBtnTag = 0;
        sPlayBitBtn->setText(QStringLiteral("▶"));
    }
    ILProgressBar1->setValue(int(std::min<uint32_t>(App->bassRmsLeftPreview, 32768)));
    ILProgressBar2->setValue(int(std::min<uint32_t>(App->bassRmsRightPreview, 32768)));

    const bool possible = preview.possible();
    // The last shown state is kept in a dynamic property, so the controls are touched only when it
    // changes. On the first tick the property is not valid yet and the controls are set even if
    // the answer is false.
    if (possible != property("previewPossible").toBool() || !property("previewPossible").isValid()) {
        setProperty("previewPossible", possible);
        sTrackBar18->setVisible(possible && !logic.lineIn && !logic.silence);
        sLabel5->setVisible(!possible);
        AdvTrackBar31->setEnabled(possible);
        PaintBoxMain->setEnabled(possible);
    }

    const double now = zsys::Clock::nowDays();
    // The clock counts in days, so the difference is multiplied by 86400 to get seconds: 0.00005
    // days are 4.32 s and pass the limit of 3. The status is asked for only when a speech is
    // pending or failed, or there is text to speak.
    if ((now - speechStatusCheckTime) * 86400 > 3 && (sTTSBitBtnTag > 1 || !speakerMemo->toPlainText().isEmpty())) {
        speechStatusCheckTime = now;
        const int s = App->getRebuildTTS(logic.speechId());
        const int before = sTTSBitBtnTag;
        // Codes 0 and 1 both give the play sign; a code above 1 is kept as the button's state.
        setTTSState(s > 1 ? s : 0);
        // The speaker's text is locked while the state is above 1.
        speakerMemo->setReadOnly(sTTSBitBtnTag > 1);
        // Written only on a change or into an empty label, so that the texts set by the button's
        // handler are not replaced at every check.
        if (before != sTTSBitBtnTag || sLabelTTSstatus->text().isEmpty())
            showSpeechStatus(s);
    } else if (sTTSBitBtnTag <= 1) {
        const TPlayer& p3 = App->bassPlayers[3];
        if (App->bassIsPlay(3) && p3.hStream) {
            // Only the sign is changed here, not the tag, so sTTSBitBtnClick still decides by the
            // state it set itself.
            sTTSBitBtn->setText(ttsGlyph(1));
            const int64_t len = lib().channelGetLength(p3.hStream);
            const int64_t pos = lib().channelGetPosition(p3.hStream);
            if (len > 0) {
                ++guardTts_;
                sTrackBarTTS->setValue(int(std::nearbyint(pos * 100.0 / len)));
                --guardTts_;
            }
            sLabelTTS->setText(TTrackPreview::elapsedText(lib().channelBytes2Seconds(p3.hStream, pos)));
        } else {
            sTTSBitBtn->setText(ttsGlyph(0));
        }
    }
}

// --- Speech.

void TTrackPropertiesWindowForm::setTTSState(int state)
{
    sTTSBitBtnTag = state;
    sTTSBitBtn->setText(ttsGlyph(state));
}

void TTrackPropertiesWindowForm::showSpeechStatus(int code)
{
    QString text;
    switch (code) {
    case 0:
        text = QStringLiteral("речь не готова");
        break;
    case 1:
        text = QStringLiteral("речь готова");
        break;
    case 2:
    case 4:
        text = QStringLiteral("речь готовится...");
        break;
    case 3:
        text = QStringLiteral("ошибка синтеза");
        break;
    default:
        break;
    }
    // The number is always added, so a code without a text still shows: 7 gives " (7)".
    sLabelTTSstatus->setText(text + QStringLiteral(" (") + QString::number(code) + QLatin1Char(')'));
}

void TTrackPropertiesWindowForm::sTTSBitBtnClick()
{
    const QString text = speakerMemo->toPlainText().trimmed();
    const int id = logic.speechId();
    // The click depends on the state: 2 only reminds the user to wait, above 2 offers a new start,
    // 0 and 1 switch between speaking and stopping.
    if (sTTSBitBtnTag == 2) {
        QToolTip::showText(sTTSBitBtn->mapToGlobal(QPoint(0, sTTSBitBtn->height())), QStringLiteral("Озвучка заказана, ждите..."),
                           sTTSBitBtn, {}, 2000);
        sLabelTTSstatus->setText(QStringLiteral("ещё готовится..."));
        return;
    }
    if (sTTSBitBtnTag > 2) {
        sLabelTTSstatus->setText(QStringLiteral("неудача"));
        // Any answer but Yes leaves the failed state as it is.
        if (ask(QStringLiteral("Неудача с озвучкой. Начать заново?"), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) !=
            QMessageBox::Yes)
            return;
        App->speak(true, id, text, true, false);
        if (!text.isEmpty())
            logic.memoEdited(true);
        sTTSBitBtnTag = 0;  // flips to 1 below
    }
    sLabelTTSstatus->clear();
    setTTSState(sTTSBitBtnTag == 0 ? 1 : 0);
    // An empty text cannot be spoken: the state goes back to 0 before player 3 is touched.
    if (sTTSBitBtnTag == 1 && text.isEmpty()) {
        sLabelTTSstatus->setText(QStringLiteral("Нет текста для диктора"));
        setTTSState(0);
        return;
    }
    // Needed in both directions: it ends the speech on stop and clears the player before a new
    // one.
    App->bassStop(3, 200);
    if (sTTSBitBtnTag == 1) {
        const int r = App->speak(true, id, text, false, false);
        // The answer of speak becomes the state: 1 means it is speaking already, while 2 makes the
        // next click show the waiting hint.
        setTTSState(r);
        sLabelTTSstatus->setText(r == 1 ? QStringLiteral("Говорим") : QStringLiteral("готовится..."));
    }
}

void TTrackPropertiesWindowForm::sTrackBarTTSChange()
{
    // As with the track's slider, moves made by the clock timer must not seek.
    if (guardTts_ > 0)
        return;
    const TPlayer& p3 = App->bassPlayers[3];
    if (App->bassIsPlay(3) && p3.hStream)
        lib().channelSetPosition(p3.hStream, int64_t(std::nearbyint(lib().channelGetLength(p3.hStream) * sTrackBarTTS->value() / 100.0)));
    else if (sTTSBitBtnTag == 0)
        sTTSBitBtnClick();
}

// --- Show the file.

void TTrackPropertiesWindowForm::sBitBtn9Click()
{
    // The reply arrives later, when the window may show another row, so the callback works with
    // this copy.
    const QString file = logic.filename;
    if (file.isEmpty() || isStream(file))
        return;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    // ShowItems is the desktop's common D-Bus call to open a folder with the file selected; the
    // empty second argument is the startup id.
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                                    QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    m << QStringList{url.toString()} << QString();
    // Asked without waiting: a file manager slow to answer must not hold the air's timers.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m, 3000), this);
    // The window is the parent of the watcher and the context of the connection, so after it is
    // destroyed the callback no longer runs.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, file, watcher] {
        guarded("sBitBtn9ClickReply", [&] {
            watcher->deleteLater();
            if (!watcher->isError())
                return;
            App->Log(QStringLiteral("sBitBtn9Click: ShowItems: ") + watcher->error().message());
            const QString folder = QFileInfo(file).absolutePath();
            // When no file manager answers the call, the folder is opened with the default
            // program, without selecting the file.
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
                App->Log(QStringLiteral("sBitBtn9Click: нет программы для папки ") + folder);
        });
    });
}
