/*
 * Builds the page of interface and air options and ties its controls to the settings. Most boxes
 * go through switches_, which init() fills from the settings, while the title, the silence
 * seconds, the two jingle boxes and the sanitize box have handlers of their own here. Those
 * handlers work through a short-lived OptionsUiLogic made by logic(), or write directly, and
 * effects on the main window go through host_. Two guards keep the page's own filling from being
 * taken for the person's input: inited for the jingle boxes, and SelfChange for the seconds and
 * the sanitize box. The logo is stored as a file in the program's folder, then read again and
 * shown.
 */
#include "settings/UnitFrameOptionsUI.h"

#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "platform/sys/FileReplace.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QBuffer>
#include <QVBoxLayout>

namespace zset {

namespace {
// Passes the page's requests on to the main window. The form is looked up on each call and not
// kept, so the host may exist before the form does; while there is none, a request is dropped
// without a message.
class MainWindowOptionsHost : public IOptionsUiHost {
public:
    void updateTitlelogo() override
    {
        if (IMainForm* form = appMainForm())
            form->updateTitlelogo();
    }
    void updatePrefsUI() override
    {
        if (IMainForm* form = appMainForm())
            form->updatePrefsUI();
    }
    void updatePrefs() override
    {
        if (IMainForm* form = appMainForm())
            form->updatePrefs();
    }
    void setWatchdogTreshold(double days) override
    {
        if (IMainForm* form = appMainForm())
            form->setWatchdogTreshold(days);
    }
    void trayNotification(const QString& title, const QString& text, bool error) override
    {
        if (IMainForm* form = appMainForm())
            form->trayNotification(title, text, error);
    }
};
}  // namespace

IOptionsUiHost& mainWindowOptionsHost()
{
    // Made on the first call and kept until the program ends, so a page can hold the returned
    // reference for its whole life.
    static MainWindowOptionsHost host;
    return host;
}

}  // namespace zset

namespace {
const QString kLogoHint = QStringLiteral("Нажми, чтобы поменять");
}

// A null host means the main window. A host passed in is held by reference and not owned, so it
// must outlive the page.
TFrameOptionsUI::TFrameOptionsUI(QWidget* parent, zset::IOptionsUiHost* host)
    : TWorkFrame(parent), host_(host ? *host : zset::mainWindowOptionsHost())
{
    setObjectName(QStringLiteral("TFrameOptionsUI"));
    setAccessibleName(QStringLiteral("Интерфейс, опции"));

    auto* v = zpage::scrollBody(this);
    QWidget* body = v->parentWidget();

    v->addWidget(zpage::heading(body, QStringLiteral("Интерфейс, опции")));

    // Title and logo side by side.
    auto* top = new QHBoxLayout();
    auto* titleColumn = new QVBoxLayout();
    auto* titleLabel = new QLabel(QStringLiteral("Полное название радиостанции"), body);
    stationFullTitleEdit = zpage::field(body, QStringLiteral("stationFullTitleEdit"), titleLabel);
    stationFullTitleEdit->setMinimumWidth(320);
    titleColumn->addWidget(titleLabel);
    titleColumn->addWidget(stationFullTitleEdit);
    titleColumn->addStretch(1);
    top->addLayout(titleColumn, 1);
    logoImage = new QToolButton(body);
    logoImage->setObjectName(QStringLiteral("logoImage"));
    logoImage->setToolTip(kLogoHint);
    logoImage->setAccessibleName(kLogoHint);
    logoImage->setFocusPolicy(Qt::StrongFocus);
    logoImage->setAutoRaise(true);
    // Keeps the button large enough to hit when the logo is tiny or there is none.
    logoImage->setMinimumSize(64, 48);
    top->addWidget(logoImage, 0, Qt::AlignTop);
    v->addLayout(top);
    v->addSpacing(6);

    // Makes a box and puts it on the page at once, so the order of these calls is the order on the
    // screen. Boxes that share a row with another control call zpage::switchBox directly and go
    // into that row's layout instead; using sw for them would place them in the column first.
    const auto sw = [&](const char* name, const QString& caption, const QString& hint = {}) {
        auto* b = zpage::switchBox(body, QString::fromLatin1(name), caption, hint);
        v->addWidget(b);
        return b;
    };
    const QString ui = QStringLiteral("ui"), air = QStringLiteral("air");
    // Each binding names the section, the key and the default for a missing value. Changing a
    // default here changes the page for people who have not stored that setting.
    fullscreenCheck = switches_.add(sw("fullscreenCheck", QStringLiteral("На полный экран")), ui,
                                    QStringLiteral("fullscreen"), false);
    // This box and the next also pass a call to updatePrefsUI(), so the main window is told of the
    // change.
    darkCheck = switches_.add(sw("darkCheck", QStringLiteral("Тёмная тема")), ui, QStringLiteral("dark"), false,
                              [this] { host_.updatePrefsUI(); });
    segmentedLevelCheck = switches_.add(sw("segmentedLevelCheck", QStringLiteral("Сегментные уровни")), ui,
                                        QStringLiteral("segmentedLevel"), false, [this] { host_.updatePrefsUI(); });
    sortNewFilesCheck = switches_.add(
        sw("sortNewFilesCheck", QStringLiteral("Треки: сортировать по дате в диалоге открытия файлов")), ui,
        QStringLiteral("sortNewFiles"), true);
    markBadSamplerateCheck =
        switches_.add(sw("markBadSamplerateCheck", QStringLiteral("Треки: считать проблемной частоту, отличную от 44100"),
                         QStringLiteral("Некоторые звуковые карты искажают скорость таких треков")),
                      air, QStringLiteral("markBadSamplerate"), false);

    auto* autopilotRow = new QHBoxLayout();
    autoAutopilotCheck = switches_.add(
        zpage::switchBox(body, QStringLiteral("autoAutopilotCheck"), QStringLiteral("Включать Автопилот, если все ушли на полчаса")),
        ui, QStringLiteral("autoAutopilot"), true);
    autopilotHelpButton = zpage::button(body, QStringLiteral("autopilotHelpButton"), QStringLiteral("?"),
                                        QStringLiteral("Это более защищённый эфир"));
    autopilotHelpButton->setAccessibleName(QStringLiteral("Это более защищённый эфир"));
    autopilotHelpButton->setFixedWidth(28);
    autopilotRow->addWidget(autoAutopilotCheck);
    autopilotRow->addWidget(autopilotHelpButton);
    autopilotRow->addStretch(1);
    v->addLayout(autopilotRow);

    // "Сирена на тишину в эфире (сторож ждёт ... сек)": the seconds field sits in the caption's gap.
    auto* sirenRow = new QHBoxLayout();
    watchdogTrumpetCheck = switches_.add(
        zpage::switchBox(body, QStringLiteral("watchdogTrumpetCheck"), QStringLiteral("Сирена на тишину в эфире (сторож ждёт")),
        air, QStringLiteral("watchdogTrumpet"), true);
    // The visible caption breaks off at an open bracket, so a screen reader gets a complete phrase
    // instead.
    watchdogTrumpetCheck->setAccessibleName(QStringLiteral("Сирена на тишину в эфире"));
    watchdogTresholdSecEdit = new QLineEdit(body);
    watchdogTresholdSecEdit->setObjectName(QStringLiteral("watchdogTresholdSecEdit"));
    watchdogTresholdSecEdit->setAccessibleName(QStringLiteral("Сторож ждёт, сек"));
    watchdogTresholdSecEdit->setToolTip(QStringLiteral("Сколько секунд тишины ждёт сторож (не меньше 5)"));
    // Allows 0 to 99999 and also an empty field. The lower limit of 5 is not enforced here, since
    // typing "12" passes through "1"; watchdogTresholdSecEditExit() deals with it afterwards.
    // Empty has to stay acceptable: QLineEdit holds back editingFinished while the validator finds
    // the text incomplete, and the correction on leaving would not run.
    watchdogTresholdSecEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), watchdogTresholdSecEdit));
    watchdogTresholdSecEdit->setFixedWidth(60);
    auto* secLabel = new QLabel(QStringLiteral("сек)"), body);
    sirenRow->addWidget(watchdogTrumpetCheck);
    sirenRow->addWidget(watchdogTresholdSecEdit);
    sirenRow->addWidget(secLabel);
    sirenRow->addStretch(1);
    v->addLayout(sirenRow);

    // Unlike most of the air switches, this one also has the host update its preferences.
    noDuplicatesCheck = switches_.add(sw("noDuplicatesCheck", QStringLiteral("Эфир: удалять соседние дубликаты ")), air,
                                      QStringLiteral("noDuplicates"), true, [this] { host_.updatePrefs(); });
    // The two jingle boxes share one handler, because jinglesChanged() takes both states together
    // whichever box was clicked.
    alwaysJingleCheck = switches_.addCustom(
        sw("alwaysJingleCheck", QStringLiteral("Эфир: принудительно ставить джингл между песнями")), air,
        QStringLiteral("alwaysJingle"), true, [this](bool) { alwaysJingleCheckClick(); });
    alwaysJingleSilenceCheck =
        switches_.addCustom(sw("alwaysJingleSilenceCheck", QStringLiteral("Эфир: ставить джингл перед ТИШИНОЙ")), air,
                            QStringLiteral("alwaysJingleSilence"), true, [this](bool) { alwaysJingleCheckClick(); });
    // One hint for both advertising boxes below.
    const QString emptyBlocks = QStringLiteral("если отключить, пустые блоки будет удалять");
    alwaysAdblockCheck =
        switches_.add(sw("alwaysAdblockCheck", QStringLiteral("Эфир: оставлять даже пустые рекламные блоки"), emptyBlocks),
                      air, QStringLiteral("alwaysAdblock"), true);
    alwaysCloseAdblockCheck =
        switches_.add(sw("alwaysCloseAdblockCheck", QStringLiteral("Эфир: всегда закрывать рекламу телефоном"), emptyBlocks),
                      air, QStringLiteral("alwaysCloseAdblock"), true);
    hideLateTracksCheck = switches_.add(sw("hideLateTracksCheck", QStringLiteral("Эфир: опоздавшие треки затемнять"),
                                           QStringLiteral("по умолчанию просто удаляет")),
                                        air, QStringLiteral("hideLateTracks"), false);
    showCoverCheck = switches_.add(sw("showCoverCheck", QStringLiteral("Эфир: обложки треков (эксперимент, точность 60%)")),
                                   air, QStringLiteral("showCover"), true);

    auto* notifyRow = new QHBoxLayout();
    showNotificationsCheck = switches_.add(
        zpage::switchBox(body, QStringLiteral("showNotificationsCheck"), QStringLiteral("Показывать уведомления в трее")), ui,
        QStringLiteral("showNotifications"), true);
    showExampleButton = zpage::button(body, QStringLiteral("showExampleButton"), QStringLiteral("Показать пример"));
    notifyRow->addWidget(showNotificationsCheck);
    notifyRow->addWidget(showExampleButton);
    notifyRow->addStretch(1);
    v->addLayout(notifyRow);
    // The Windows note on the notices' sound, as it holds on a Linux desktop.
    v->addWidget(zpage::note(body, QStringLiteral("Звук уведомлений отключается в настройках уведомлений рабочего стола")));

    // Kept out of switches_ because it follows its own rules: init() sets it and decides whether
    // it is enabled, and noSanitizeCheckClick() writes it.
    noSanitizeCheck = zpage::switchBox(body, QStringLiteral("noSanitizeCheck"),
                                       QStringLiteral("Отключить автосанирование плейлиста (debug)"));
    v->addWidget(noSanitizeCheck);
    v->addStretch(1);

    // textChanged also fires when the code sets the text, unlike textEdited. The handlers
    // therefore run during init() as well, and the correction on leaving the seconds field needs a
    // SelfChange guard.
    connect(stationFullTitleEdit, &QLineEdit::textChanged, this, [this] { stationFullTitleEditChange(); });
    connect(watchdogTresholdSecEdit, &QLineEdit::textChanged, this, [this] { watchdogTresholdSecEditChange(); });
    // Sent on Return and when the field loses focus, so the number is judged once typing is over.
    connect(watchdogTresholdSecEdit, &QLineEdit::editingFinished, this, [this] { watchdogTresholdSecEditExit(); });
    connect(noSanitizeCheck, &QCheckBox::toggled, this, [this] { noSanitizeCheckClick(); });
    connect(logoImage, &QToolButton::clicked, this, [this] { logoImageClick(); });
    connect(showExampleButton, &QPushButton::clicked, this, [this] { showExampleButtonClick(); });
    connect(autopilotHelpButton, &QPushButton::clicked, this, [this] { autopilotHelpButtonClick(); });
}

std::unique_ptr<zset::OptionsUiLogic> TFrameOptionsUI::logic() const
{
    // A new object for each call, bound to the settings as they are now. It is null when there are
    // none, so callers test it before use.
    return ini() ? std::make_unique<zset::OptionsUiLogic>(*ini(), host_) : nullptr;
}

void TFrameOptionsUI::init()
{
    // Stays false while the boxes are filled, which makes alwaysJingleCheckClick() ignore their
    // changes. Without settings the method leaves early and it remains false.
    inited = false;
    auto l = logic();
    if (!l)
        return;
    // The title and the seconds go through their handlers, which write even now.
    stationFullTitleEdit->setText(l->storedTitle());
    // setText() sends textChanged just when the text differs. The direct call makes the handler
    // run even if the field already shows the stored title, for example an empty one on the first
    // visit.
    stationFullTitleEditChange();
    watchdogTresholdSecEdit->setText(QString::number(l->storedSilenceSeconds()));
    // Called directly for the same reason: on a second visit with the same number, setText() alone
    // would send nothing.
    watchdogTresholdSecEditChange();
    switches_.fill();
    {
        // Shown as stored: a switch showing "on" while the upkeep is off would hide the fact.
        SelfChange quiet(this);
        // The guard keeps noSanitizeCheckClick() from writing the value straight back. ini() can
        // be used without a test here, since logic() has already returned an object.
        noSanitizeCheck->setChecked(ini()->readBool(QStringLiteral("debug"), QStringLiteral("noSanitize"), false));
    }
    // A developer's switch; left on, it may still be switched off.
    noSanitizeCheck->setEnabled((App && App->debug_mode) || noSanitizeCheck->isChecked());
    showLogo();
    inited = true;
}

void TFrameOptionsUI::Inout() { inited = false; }

void TFrameOptionsUI::stationFullTitleEditChange()
{
    // There is no test of inited or selfChange() here, so a title set by init() takes the same
    // path as a typed one.
    if (auto l = logic())
        l->titleChanged(stationFullTitleEdit->text());
}

void TFrameOptionsUI::watchdogTresholdSecEditChange()
{
    // True while watchdogTresholdSecEditExit() puts in the corrected text, so that text is not
    // passed on as if typed. init() sets the field without the guard, and its value does go
    // through.
    if (selfChange())
        return;
    if (auto l = logic())
        l->silenceSecondsChanged(watchdogTresholdSecEdit->text());
}

void TFrameOptionsUI::watchdogTresholdSecEditExit()
{
    // A static function, so the check works without settings. An empty text in the result means
    // there is nothing to correct, and the field is left alone.
    const auto c = zset::OptionsUiLogic::silenceSecondsShown(watchdogTresholdSecEdit->text());
    if (c.text.isEmpty())
        return;
    {
        SelfChange quiet(this);
        watchdogTresholdSecEdit->setText(c.text);
    }
    // Tells the person why the number they typed was replaced, for three seconds.
    dialogs().hint(watchdogTresholdSecEdit, c.why, 3000);
}

void TFrameOptionsUI::alwaysJingleCheckClick()
{
    // Both states are written as a pair, so a change let through in the middle of filling could
    // store a mix. With both stored as off, clearing the first box while the second still showed
    // "on" would pass false and true, and overwrite the second setting.
    if (!inited)
        return;
    if (auto l = logic())
        l->jinglesChanged(alwaysJingleCheck->isChecked(), alwaysJingleSilenceCheck->isChecked());
}

void TFrameOptionsUI::noSanitizeCheckClick()
{
    // A change made by init() is skipped; one made by the person is written at once.
    if (!selfChange())
        writeBool(QStringLiteral("debug"), QStringLiteral("noSanitize"), noSanitizeCheck->isChecked());
}

void TFrameOptionsUI::logoImageClick()
{
    const QString file = dialogs().openFileName(
        this, QStringLiteral("Выберите логотип вашей радиостанции"),
        QStringLiteral("Картинки (*.png *.gif *.jpg *.jpeg *.bmp *.ico *.tif *.tiff)"));
    // An empty name means the dialog was cancelled, so that ends without a message.
    if (file.isEmpty() || !App || !WebDataModule)
        return;
    QString error;
    // A null image is the sign of failure, and error then supplies the reason shown to the person.
    const QImage bmp = WebDataModule->getBmpOfFile(file, error);
    if (bmp.isNull()) {
        dialogs().message(this,
                          QStringLiteral("Не читается. ") + error +
                              QStringLiteral("\n\nРазрешены png, jpg, bmp (max 1500px). Если перестал читать всё вообще, - перезапустите"),
                          QStringLiteral("Логотип"), true);
        return;
    }
    // A save that fails half-way leaves the old logo as it was.
    QByteArray bytes;
    // The picture is encoded into memory first, so a failure in encoding happens before logo.bmp
    // is touched.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Serves as the result of both steps below: still empty afterwards means the file was written,
    // and any text is the reason for the log and the message.
    QString why;
    if (!bmp.save(&buffer, "BMP"))
        why = QStringLiteral("BMP");
    else
        zsys::replaceFile(App->ZorvanePath + QStringLiteral("logo.bmp"), bytes, &why);
    if (!why.isEmpty()) {
        log(QStringLiteral("logo.bmp не записан: ") + why);
        dialogs().message(this, QStringLiteral("Логотип не сохранён: ") + why, QStringLiteral("Логотип"), true);
        return;
    }
    // The order counts. showLogo() draws from App's logo list and not from bmp, so the stored file
    // is read again before the button is redrawn, and the main window's title logo is updated
    // last.
    WebDataModule->readLogo();
    showLogo();
    host_.updateTitlelogo();
}

void TFrameOptionsUI::showExampleButtonClick()
{
    // Goes through the same logic object as the settings, so without settings the button does
    // nothing.
    if (auto l = logic())
        l->showExample();
}

void TFrameOptionsUI::autopilotHelpButtonClick()
{
    // Shown for seven seconds, longer than the page's other hint, because there are two lines to
    // read.
    dialogs().hint(autopilotHelpButton,
                   QStringLiteral("В этом режиме программу нельзя закрыть,\r\nа эфир перезапустится в случае сбоя или тишины.\r\n"),
                   7000, QStringLiteral("Это более защищённый эфир"));
}

void TFrameOptionsUI::showLogo()
{
    // The tests run in this order so that first() is not called on an empty list; a null first
    // picture counts as no logo.
    if (App && !App->logoImageList().isEmpty() && !App->logoImageList().first().isNull()) {
        const QImage& img = App->logoImageList().first();
        logoImage->setIcon(QIcon(QPixmap::fromImage(img)));
        // The icon takes the picture's own size, so a logo of 200 by 80 is drawn at 200 by 80 and
        // not shrunk to the style's default icon size.
        logoImage->setIconSize(img.size());
        logoImage->setText(QString());
        logoImage->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
        // The old icon is removed and the word "Логотип" takes its place, so the button can still
        // be seen and clicked to choose a picture.
        logoImage->setIcon(QIcon());
        logoImage->setText(QStringLiteral("Логотип"));
        logoImage->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
}
