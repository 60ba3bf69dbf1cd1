// The audio chain page's sound checks and monitoring: test files, the incoming stream, the line
// input, the speech voice and an effect played on the preview or on air; the meters, deck 1's
// progress and the spectrum of the deck on air.
#include "settings/UnitFrameOptionsAudio.h"

#include "controls/LevelBar.h"
#include "controls/PaintBox.h"
#include "core/AppUnit.h"
#include "core/Resources.h"
#include "platform/audio/AudioLib.h"
#include "settings/logic/SoundCheckLogic.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRandomGenerator>

namespace {

// Length, position and seeking go straight to the library by stream handle, while starting,
// stopping and volume go through App, which keeps the player records.
zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }

// Auto-default is switched off because in a dialog Enter would otherwise press the focused button
// and start a sound. The accessible name folds the caption's line break into a space and adds the
// hint after a colon, so a screen reader can tell apart buttons whose captions are alike.
QPushButton* checkButton(QWidget* parent, const QString& name, const QString& caption, const QString& hint,
                         bool toggle = false)
{
    auto* b = zpage::button(parent, name, caption, hint);
    b->setAutoDefault(false);
    b->setCheckable(toggle);
    b->setAccessibleName(caption.simplified() + (hint.isEmpty() ? QString() : QStringLiteral(": ") + hint));
    return b;
}

TLevelBar* meter(QWidget* parent, const QString& name, const QString& accessible)
{
    auto* m = new TLevelBar(parent);
    m->setObjectName(name);
    m->setAccessibleName(accessible);
    // The timer passes the engine's levels on without scaling, so this maximum has to stay in the
    // same units as they are.
    m->setMaximum(32768);
    m->setRanges({{QColor(0, 170, 0), 70}, {QColor(230, 200, 0), 10}, {QColor(220, 0, 0), 5}});
    m->setBackground(QColor(40, 40, 40));
    m->setFixedSize(8, 40);
    return m;
}

}  // namespace

// When the search finds nothing, the name is appended to the station's path, or returned bare
// without App. A non-empty result therefore does not prove that the file exists, and callers that
// care must check.
QString TFrameOptionsAudio::resourcePath(const QString& name)
{
    const QString found = zorvaneResource(name);
    return found.isEmpty() ? (App ? App->ZorvanePath : QString()) + name : found;
}

// Creates and connects the monitoring and test widgets, but lays out only the sound-check grid;
// the rest are merely children of body. The signals are connected at the end, after the ranges and
// starting states are set, so building the page triggers no handler. The timer is configured here
// but not started.
void TFrameOptionsAudio::buildChecks(QWidget* body)
{
    airMeterL = meter(body, QStringLiteral("airMeterL"), QStringLiteral("Уровень эфира, левый"));
    airMeterR = meter(body, QStringLiteral("airMeterR"), QStringLiteral("Уровень эфира, правый"));
    previewMeterL = meter(body, QStringLiteral("previewMeterL"), QStringLiteral("Уровень прослушки, левый"));
    previewMeterR = meter(body, QStringLiteral("previewMeterR"), QStringLiteral("Уровень прослушки, правый"));
    progressBar = new QSlider(Qt::Horizontal, body);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 100);
    progressBar->setAccessibleName(QStringLiteral("Позиция трека на деке 1"));
    progressBar->setToolTip(QStringLiteral("Позиция трека на деке 1"));
    progressBar->setFocusPolicy(Qt::StrongFocus);
    timeLabel = new QLabel(QStringLiteral("остановлен"), body);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    timeLabel->setMinimumWidth(80);

    auto* box = new TPaintBox(body);
    box->setObjectName(QStringLiteral("spectrumBox"));
    box->setAccessibleName(QStringLiteral("Трек в эфире"));
    box->setMinimumHeight(140);
    box->OnPaint = [this](QPainter& g) { paintSpectrum(g); };
    spectrumBox = box;
    logScaleButton = checkButton(body, QStringLiteral("logScaleButton"), QStringLiteral("Log"),
                                 QStringLiteral("Логарифмический график АЧХ"), true);

    // The sound-check files, opened by the drop-down beside the file field.
    soundCheckPanelButton = new QToolButton(body);
    soundCheckPanelButton->setObjectName(QStringLiteral("soundCheckPanelButton"));
    soundCheckPanelButton->setArrowType(Qt::DownArrow);
    soundCheckPanelButton->setCheckable(true);
    soundCheckPanelButton->setToolTip(QStringLiteral("Показать файлы для саундчека"));
    soundCheckPanelButton->setAccessibleName(QStringLiteral("Показать файлы для саундчека"));
    soundCheckPanelButton->setFocusPolicy(Qt::StrongFocus);
    soundCheckPanel = new QWidget(body);
    soundCheckPanel->setObjectName(QStringLiteral("soundCheckPanel"));
    auto* g = new QGridLayout(soundCheckPanel);
    g->setContentsMargins(12, 2, 12, 2);
    int i = 0;
    for (const auto& c : zset::kSoundChecks) {
        auto* b = checkButton(soundCheckPanel, QStringLiteral("soundCheck%1").arg(i),
                              QString::fromUtf8(c.caption).remove(QLatin1Char('\r')), QString::fromUtf8(c.hint));
        // The list grows in the order of kSoundChecks, so a button's position equals its check's
        // index; the click handler uses that index for both.
        soundCheckButtons << b;
        // The first seven buttons fill row 0, one column each. Later ones go to row 1 and span
        // three columns: number 7 starts at column 0, number 8 at column 3, number 9 at column 6.
        g->addWidget(b, i < 7 ? 0 : 1, i < 7 ? i : (i - 7) * 3, 1, i < 7 ? 1 : 3);
        // The counter is captured by value; a reference would point to a local variable that is
        // gone by the time of the click.
        connect(b, &QPushButton::clicked, this, [this, i] { soundCheckButtonClick(i); });
        ++i;
    }
    // Hidden to agree with the unchecked drop-down button, whose toggled signal alone moves the
    // panel from here on.
    soundCheckPanel->hide();
    connect(soundCheckPanelButton, &QToolButton::toggled, soundCheckPanel, &QWidget::setVisible);

    previewPlayButton = checkButton(body, QStringLiteral("previewPlayButton"), QStringLiteral("Тестовый трек\nСТАРТ/СТОП"),
                                    QStringLiteral("Проверка уровня прослушки"));
    lineinPreviewButton = checkButton(body, QStringLiteral("lineinPreviewButton"), QStringLiteral("послушать\nв прослушке"),
                                      QStringLiteral("Предпрослушка line in"), true);
    lineinAirButton = checkButton(body, QStringLiteral("lineinAirButton"), QStringLiteral("послушать\nв эфире"),
                                  QStringLiteral("Предпрослушка line in"), true);
    fxTestButton = checkButton(body, QStringLiteral("fxTestButton"), QStringLiteral("послушать\nв эфире"),
                               QStringLiteral("Проверка уровня эффектов"));
    const QString ttsHint =
        QStringLiteral("Проверка уровня речь. В первый раз надо дождаться синтеза и нажать повторно");
    ttsAirTestButton = checkButton(body, QStringLiteral("ttsAirTestButton"), QStringLiteral("тест в\nэфире"), ttsHint);
    ttsPreviewTestButton = checkButton(body, QStringLiteral("ttsPreviewTestButton"), QStringLiteral("тест в\nпрослушке"), ttsHint);
    streamTestButton = checkButton(body, QStringLiteral("streamTestButton"), QStringLiteral("тест в\nпросл."),
                                   QStringLiteral("Входящий поток в прослушку"));
    streamAirTestButton = checkButton(body, QStringLiteral("streamAirTestButton"), QStringLiteral("тест в\nэфире"),
                                      QStringLiteral("Входящий поток в эфир"));

    JvThreadTimer1.setInterval(100);
    JvThreadTimer1.setTimerType(Qt::PreciseTimer);
    connect(&JvThreadTimer1, &QTimer::timeout, this, [this] { JvThreadTimer1Timer(); });
    // This signal also fires when the timer moves the slider, not just when the user does, so the
    // handler has to tell the two apart through selfChange().
    connect(progressBar, &QSlider::valueChanged, this, [this] { progressBarChange(); });
    connect(previewPlayButton, &QPushButton::clicked, this, [this] { sSpeedButtonPreviewPlayClick(); });
    // The two line input buttons are connected by toggled, since their checked state means start
    // or stop. Unlike clicked, it also fires when code calls setChecked, which is why the handler
    // tests selfChange().
    connect(lineinPreviewButton, &QPushButton::toggled, this,
            [this] { sSpeedButtonPreviewLineinClick(lineinPreviewButton, 0); });
    connect(lineinAirButton, &QPushButton::toggled, this, [this] { sSpeedButtonPreviewLineinClick(lineinAirButton, 1); });
    connect(fxTestButton, &QPushButton::clicked, this, [this] { fxTestClick(); });
    connect(ttsAirTestButton, &QPushButton::clicked, this, [this] { sBitBtn14Click(false); });
    connect(ttsPreviewTestButton, &QPushButton::clicked, this, [this] { sBitBtn14Click(true); });
    connect(streamTestButton, &QPushButton::clicked, this, [this] { streamTestClick(0); });
    connect(streamAirTestButton, &QPushButton::clicked, this, [this] { streamTestClick(1); });
    connect(logScaleButton, &QPushButton::toggled, spectrumBox, [this] { spectrumBox->update(); });
}

// Carries the engine's state to the page on each tick: levels to the meters, volumes to the bars,
// deck 1's position to the slider and label, and a repaint request to the spectrum. Nothing is
// done without App.
void TFrameOptionsAudio::JvThreadTimer1Timer()
{
    if (!App)
        return;
    try {
        airMeterL->setPosition(int(App->bassRmsLeftAir));
        airMeterR->setPosition(int(App->bassRmsRightAir));
        previewMeterL->setPosition(int(App->bassRmsLeftPreview));
        previewMeterR->setPosition(int(App->bassRmsRightPreview));
        // The engine keeps the volume as a fraction and the bar as a percentage, so 0.75 becomes
        // 75. Rounding matters because a product such as 28.9999 would otherwise be cut to 28. The
        // bar is touched only when the rounded value differs, so a volume changed elsewhere shows
        // up here without a needless update on every tick.
        const int master = int(std::nearbyint(App->bassMasterVolume * 100));
        if (masterBar->value() != master)
            setLevel(masterBar, master);
        const int preview = int(std::nearbyint(App->previewVolume * 100));
        if (previewBar->value() != preview)
            setLevel(previewBar, preview);

        const TPlayer& d1 = App->bassPlayers[1];
        // A line input has no track position to show, so it counts as stopped here. The slider
        // stays where it was.
        if (!App->bassIsPlay(1) || d1.lineIn) {
            timeLabel->setText(QStringLiteral("остановлен"));
        } else {
            durationBytes = lib().channelGetLength(d1.hStream);
            const int64_t pos = lib().channelGetPosition(d1.hStream);
            // Without a positive length there is no percentage to work out, so the slider is left
            // alone; the played time below is still shown.
            if (durationBytes > 0) {
                // Without this guard the slider's own signal would reach progressBarChange(), and
                // each tick would seek the playing deck to a whole percent.
                SelfChange quiet(this);
                progressBar->setValue(zset::progressPercent(pos, durationBytes));
            }
            timeLabel->setText(zset::playedTime(lib().channelBytes2Seconds(d1.hStream, pos)));
        }
        if (eqPanel->isVisible())
            spectrumBox->update();
    } catch (const std::exception& e) {
        // Caught here because an exception must not leave a slot and pass through Qt's event loop.
        log(QStringLiteral("TFrameOptionsAudio.JvThreadTimer1Timer: err: ") + QString::fromUtf8(e.what()));
    }
}

// Seeks deck 1 when the user moves the slider. Moves made by the timer are filtered out, and a
// stopped deck or a line input is left alone. The slider gives whole percents, so a seek can land
// on about a hundred places in the track.
void TFrameOptionsAudio::progressBarChange()
{
    if (selfChange() || !inited || !App)
        return;
    const TPlayer& d1 = App->bassPlayers[1];
    if (!App->bassIsPlay(1) || d1.lineIn)
        return;
    // The length is asked for again rather than taken from durationBytes, which holds the value of
    // the last timer tick and may belong to a previous track.
    const int64_t length = lib().channelGetLength(d1.hStream);
    lib().channelSetPosition(d1.hStream, zset::seekByte(length, progressBar->value()));
}

void TFrameOptionsAudio::paintSpectrum(QPainter& g)
{
    if (!inited || !App || !eqPanel->isVisible())
        return;
    // A line input playing on deck 1 or 2 takes precedence, with deck 1 first if both carry one.
    // Otherwise the main form's current player is drawn, or player 1 when there is no main form.
    int player = -1;
    for (int p : {1, 2})
        if (App->bassPlayers[size_t(p)].lineIn && App->bassIsPlay(p)) {
            player = p;
            break;
        }
    if (player < 0) {
        const IMainForm* form = App->mainForm();
        player = form ? form->currentPlayer() : 1;
    }
    // Kept for the hum filter button, which reads its tone from this player. It changes only when
    // the box is painted, so the button acts on the spectrum the user last saw. The clamp keeps
    // the index within 0 to 7 whatever the main form reports.
    spectrumPlayer = std::clamp(player, 0, 7);
    const TPlayer& pl = App->bassPlayers[size_t(spectrumPlayer)];
    const int w = spectrumBox->width(), h = spectrumBox->height();
    // Dark ground so that the white captions and the curves read well.
    g.fillRect(spectrumBox->rect(), QColor(24, 26, 36));
    QFont f = g.font();
    f.setPointSize(10);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(2, g.fontMetrics().ascent() + 2, QStringLiteral("Левый канал"));
    // The right channel's caption starts at the middle of the box: at a width of 400 the captions
    // stand at 2 and 202.
    g.drawText(w / 2 + 2, g.fontMetrics().ascent() + 2, QStringLiteral("Правый канал"));
    g.setPen(QPen(QColor(70, 140, 255), 1));
    for (int c : {0, 1})
        g.drawPolyline(zset::deckSpectrumCurve(w, h, pl.FFTData.data(), c, logScaleButton->isChecked()));
    g.setPen(Qt::gray);
    g.drawPolyline(zset::humCurve(w, h, pl.FFTDCaccumulator.data()));
    // Index 0 means no tone, matching the 0 that the hum filter button stores when it is off. The
    // red line marks the index that the button would store for this player.
    if (pl.DCFreqIdx > 0) {
        g.setPen(Qt::red);
        const int x = zset::humLineX(w, pl.DCFreqIdx);
        g.drawLine(x, 0, x, h);
    }
}

// Shared by the sound-check files, the chosen file and the incoming stream. On return error is
// filled only when the start failed; stopping, a refused question or an invalid player leave it
// empty, so callers need show a hint only when it has text.
void TFrameOptionsAudio::playMicCheck(const QString& fileName, int player, QString& error)
{
    error.clear();
    if (!App || player < 0 || player > 7)
        return;
    // An address leaves the file field as it is; only a file puts its name there, without the
    // folder.
    if (!fileName.startsWith(QLatin1String("http")))
        fileEdit->setText(QFileInfo(fileName).fileName());
    // The number is derived from the name, so a second press is recognised by comparing it with
    // the player's ID, with no separate record of what was started.
    const int32_t id = zset::micCheckId(fileName);
    TPlayer& pl = App->bassPlayers[size_t(player)];
    // A second press stops the item; one that has ended starts again.
    if (pl.ID == id && App->bassIsPlay(player)) {
        App->bassStop(player, 500);
        return;
    }
    // Only a start outside the preview player, while deck 1 or 2 plays, needs consent. The
    // question comes after the stop branch, so stopping the same item never asks.
    if (player != 0 && (App->bassIsPlay(1) || App->bassIsPlay(2)) &&
        !dialogs().askYesNo(this, QStringLiteral("У вас, похоже, играет эфир. Прервать?"), QStringLiteral("Аудио тракт")))
        return;
    // Cleared before the start so that a message from an earlier failure is not reported as this
    // one's.
    pl.error.clear();
    App->bassPlay(player, fileName, id);
    App->bassSetVol(player, 1.0f, 0);
    error = pl.error;
}

// The table decides which player a check uses, so some presses may lead to the question about
// interrupting the air. The chosen path stays in filename1 even if the start is then refused.
void TFrameOptionsAudio::soundCheckButtonClick(int index)
{
    if (index < 0 || index >= int(std::size(zset::kSoundChecks)))
        return;
    const auto& c = zset::kSoundChecks[index];
    filename1 = resourcePath(zset::soundCheckFolder() + QLatin1Char('/') + QString::fromUtf8(c.file));
    QString error;
    playMicCheck(filename1, c.player, error);
    if (!error.isEmpty())
        dialogs().hint(soundCheckButtons.value(index), error, 3000);
}

void TFrameOptionsAudio::fileEditClick()
{
    const QString f = dialogs().openFileName(this, QStringLiteral("Выберите звуковой файл для проверки"),
                                             QStringLiteral("Звуковые файлы (*.mp3)"));
    // Cancelling the dialog gives an empty name; filename1 then keeps the previous choice and
    // nothing is played.
    if (f.isEmpty())
        return;
    filename1 = f;
    QString error;
    playMicCheck(filename1, 1, error);
    if (!error.isEmpty())
        dialogs().hint(fileEdit, error, 3000);
}

void TFrameOptionsAudio::sSpeedButtonPreviewPlayClick()
{
    if (!App)
        return;
    // The number -2 marks the test track on the preview player. The press stops playback only if
    // that track is the one sounding; with anything else there, the test track is started instead.
    if (App->bassPlayers[0].ID == -2 && App->bassIsPlay(0)) {
        App->bassStop(0, 500);
    } else {
        const QString name = zset::soundCheckFolder() + QLatin1Char('/') + zset::previewTestTrack();
        const QString path = resourcePath(name);
        if (!QFileInfo::exists(path))
            dialogs().message(this, QStringLiteral("Нет трека ") + path, QStringLiteral("Аудио тракт"), true);
        App->bassPlay(0, path, -2);
        App->bassSetVol(0, 1.0f, 0);
    }
    log(QStringLiteral("FrameOptionsAudio.sSpeedButtonPreviewPlayClick done"));
}

void TFrameOptionsAudio::sSpeedButtonPreviewLineinClick(QPushButton* button, int player)
{
    // Switching the button back after a failed start emits toggled again. Without this test that
    // would run the stop branch on the player.
    if (selfChange() || !App)
        return;
    if (button->isChecked()) {
        log(QStringLiteral("sSpeedButtonPreviewLineinClick: start"));
        TPlayer& pl = App->bassPlayers[size_t(player)];
        pl.error.clear();
        // The name "linein" stands in place of a file path and selects the line input; a failure
        // comes back in the player's error text, cleared just before.
        App->bassPlay(player, QStringLiteral("linein"), -1);
        if (!pl.error.isEmpty()) {
            // Nothing plays: the button does not stay down.
            dialogs().hint(button, pl.error, 3000);
            SelfChange quiet(this);
            button->setChecked(false);
        }
    } else {
        log(QStringLiteral("sSpeedButtonPreviewLineinClick: stop"));
        App->bassStop(player, 500);
    }
}

// Plays the effect on player 5 rather than on a deck. Here a missing file ends the test with a
// hint beside the button, before the player is touched.
void TFrameOptionsAudio::fxTestClick()
{
    if (!App)
        return;
    const QString path = resourcePath(QStringLiteral("mp3/fx/fx_appl.mp3"));
    if (!QFileInfo::exists(path)) {
        dialogs().hint(fxTestButton, QStringLiteral("Нет файла ") + path, 2000);
        return;
    }
    App->bassPlay(5, path, -1);
    // The effect sounds at its saved volume, so the test reflects the real setting; 0.8 is used
    // when the key or the settings file is absent.
    App->bassSetVol(5, float(ini() ? ini()->readFloat(QStringLiteral("audio"), QStringLiteral("fxVolume"), 0.8) : 0.8), 0);
}

// The phrase is made once per page and then reused. The first press may only start the synthesis,
// and the repeated press asked for in the button's hint must send the same text to get that
// speech.
void TFrameOptionsAudio::sBitBtn14Click(bool preview)
{
    if (!App)
        return;
    // A number of its own, so that each page synthesises afresh.
    if (ttsMicCheck.isEmpty())
        ttsMicCheck = QStringLiteral("1. 2. 3. Microphone check. Проверка микрофона. ") +
                      QString::number(QRandomGenerator::global()->bounded(99999999));
    const int result = App->speak(preview, -1, ttsMicCheck, false, false);
    log(QStringLiteral("TFrameOptionsAudio.sBitBtn14Click: result=") + QString::number(result) + QLatin1Char(' ') +
        ttsMicCheck);
    QWidget* at = preview ? ttsPreviewTestButton : ttsAirTestButton;
    // The result and the button are captured by value, as this function has returned by the time
    // the delayed hint is chosen. An empty hint shows nothing.
    later(800, QStringLiteral("TFrameOptionsAudio.sBitBtn14Click"), [this, result, at] {
        const QString hint = zset::speechTestHint(result);
        if (!hint.isEmpty())
            dialogs().hint(at, hint, 2000);
    });
}

// Tests the address as typed in the field, spaces trimmed, so it can be tried before it is saved.
void TFrameOptionsAudio::streamTestClick(int player)
{
    QString error;
    playMicCheck(streamInEdit->text().trimmed(), player, error);
    QWidget* button = player == 0 ? streamTestButton : streamAirTestButton;
    if (!error.isEmpty()) {
        dialogs().hint(button, error, 3000);
        return;
    }
    if (!App)
        return;
    // The bar's percentage becomes a fraction, 80 giving 0.8. This has to follow playMicCheck(),
    // which sets full volume when it starts the stream.
    const float level = float(streaminLevelBar->value() / 100.0);
    if (App->bassPlayers[0].filename.startsWith(QLatin1String("http")))
        App->bassSetVol(0, level, 0);
    else if (App->bassPlayers[1].filename.startsWith(QLatin1String("http")))
        App->bassSetVol(1, level, 0);
}
