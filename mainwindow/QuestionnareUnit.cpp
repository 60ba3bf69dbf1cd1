/*
 * Runs the station questionnaire: a modal dialog with two folding panels whose fields are loaded
 * from the "main" section of the ini file and written back there. Showing the window fills the
 * fields and picks the open panel; the save button stores them and either closes or first starts a
 * recreation of the spoken phrases. That recreation deletes the phrases, then polls in timed
 * passes until they are settled or a time bound is reached, with recreating_ blocking a second run
 * meanwhile. Closing goes through a query on the stored values, and stopMe tells a running
 * recreation to end at its next pass. Speech, stopping, messages and timing go through ports_
 * where a port is set, and otherwise through App, WebDataModule or the form's own scheduler.
 */
#include "web/QuestionnareUnit.h"
#include "mainwindow/MainShell.h"

#include "core/AppUnit.h"
#include "web/FirstRunUi.h"
#include "web/WebUnit.h"
#include "air/QtStepScheduler.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

const QString kMain = QStringLiteral("main");
constexpr int kPlayerPreview = 3;
constexpr int kPhrases = 44;  // 0..43 are made in advance
// Used twice: as the delay before a clicked caption shows its result, and as the pause between two
// recreation passes.
constexpr int kPassMs = 150;

struct EditDef {
    const char* caption;
    const char* key;
};
// The order is a contract: entry k belongs to SubLabels[k] and LabeledEdits[k], while defaultOf
// and LabeledEdit1SubLabelClick switch on k + 1. Moving an entry means moving those cases too.
const EditDef kEdits[6] = {
    {"Название радиостанции (без города и частоты!)", "stationName"},
    {"Частота вещания (без FM)", "stationFreq"},
    {"Город вещания", "stationCity"},
    {"Телефон рекламной службы", "stationPhone"},
    {"Радиоканал, лицензия, выдана, возрастной ценз", "stationImprint"},
    {"Начало часа в предложном падеже (в..., на...)", "stationNameTime"},
};

// Dereferences App and its Ini without a check, so both must exist before the form is shown or
// saves anything.
zsys::IniFile& ini() { return *App->Ini; }

QString stored(const char* key) { return ini().readString(kMain, QString::fromLatin1(key)); }

// Here k counts from 1, and 6 is served by the default branch. Both "Ромашка" and "Радио Ромашка"
// as title give "На Радио Ромашка" there.
QString defaultOf(int k, const QString& title)
{
    switch (k) {
    case 1: return title;
    case 2: return QStringLiteral("107.0");
    case 3: return QStringLiteral("Город ") + title;
    case 4: return QStringLiteral("+7 (900) 000-00-00");
    case 5:
        return QStringLiteral("Радиоканал ") + title +
               QStringLiteral(". Лицензия СМИ номер  123 456 78 90, выдана Роскомнадзором первого двадцатого две "
                              "тысячи двадцатого. Продукция радиоканала предназначена для детей от 18 лет");
    default:
        // "Радио Ромашка" is already a radio: "На Радио Радио Ромашка" would say it twice.
        if (title.startsWith(QStringLiteral("Радио "), Qt::CaseInsensitive))
            return QStringLiteral("На ") + title;
        return QStringLiteral("На Радио ") + title;
    }
}

}  // namespace

TQuestionnarePanel::TQuestionnarePanel(const QString& caption, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header = new QToolButton(this);
    header->setText(caption);
    header->setAccessibleName(caption);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setArrowType(Qt::DownArrow);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = header->font();
    f.setBold(true);
    header->setFont(f);
    layout->addWidget(header);
    body = new QWidget(this);
    body->setAutoFillBackground(true);
    bodyLayout = new QVBoxLayout(body);
    layout->addWidget(body);
    connect(header, &QToolButton::clicked, this, [this] {
        if (collapsed_)
            Expand();
        else
            Collapse();
    });
}

// The state is changed before the signal goes out, so the form's slot already sees this panel as
// open when it folds the other one. Collapse emits nothing, which keeps the two panels from
// answering each other in a loop.
void TQuestionnarePanel::Expand()
{
    collapsed_ = false;
    body->show();
    header->setArrowType(Qt::DownArrow);
    emit expanded(this);
}

void TQuestionnarePanel::Collapse()
{
    collapsed_ = true;
    body->hide();
    header->setArrowType(Qt::RightArrow);
}

TQuestionnareForm::TQuestionnareForm(QWidget* owner, TQuestionnarePorts ports) : QDialog(owner), ports_(std::move(ports))
{
    setObjectName(QStringLiteral("QuestionnareForm"));
    setWindowTitle(QStringLiteral("Зорвейн - анкета"));
    setAccessibleName(windowTitle());
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // A fixed border: the window takes the height of the panel that is open.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    CategoryPanelGroup1 = new QWidget(this);
    auto* group = new QVBoxLayout(CategoryPanelGroup1);
    group->setContentsMargins(0, 0, 0, 0);
    CategoryPanel2 = new TQuestionnarePanel(QStringLiteral("Моя радиостанция"), CategoryPanelGroup1);
    sLabel3 = new QLabel(QStringLiteral("Название"), CategoryPanel2->body);
    sEditFullTitle = new QLineEdit(CategoryPanel2->body);
    sEditFullTitle->setObjectName(QStringLiteral("sEditFullTitle"));
    sEditFullTitle->setAccessibleName(QStringLiteral("Название"));
    sEditFullTitle->setMinimumWidth(420);
    sLabel3->setBuddy(sEditFullTitle);
    CategoryPanel2->bodyLayout->addWidget(sLabel3);
    CategoryPanel2->bodyLayout->addWidget(sEditFullTitle);
    group->addWidget(CategoryPanel2);

    CategoryPanel1 = new TQuestionnarePanel(QStringLiteral("Демо-джинглы (Цифровой Диктор)"), CategoryPanelGroup1);
    StackPanel1 = new QWidget(CategoryPanel1->body);
    StackPanel1->setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(StackPanel1);
    sLabel2 = new QLabel(QStringLiteral("Автоматическое создание джинглов с использованием синтеза голоса"), StackPanel1);
    sLabel2->setWordWrap(true);
    sLabel1 = new QLabel(QStringLiteral("Нажмите на заголовок, чтобы прослушать речь"), StackPanel1);
    sLabel1->setWordWrap(true);
    stack->addWidget(sLabel2);
    stack->addWidget(sLabel1);
    for (int k = 0; k < 6; ++k) {
        auto* caption = new QToolButton(StackPanel1);
        caption->setObjectName(QStringLiteral("LabeledEdit%1SubLabel").arg(k + 1));
        caption->setAutoRaise(true);
        caption->setProperty("tag", k + 1);
        auto* edit = new QLineEdit(StackPanel1);
        edit->setObjectName(QStringLiteral("LabeledEdit%1").arg(k + 1));
        edit->setProperty("tag", k + 1);
        stack->addWidget(caption);
        stack->addWidget(edit);
        SubLabels[k] = caption;
        LabeledEdits[k] = edit;
        // k is captured by value, so each caption keeps its own number after the loop has ended.
        connect(caption, &QToolButton::clicked, this, [this, k] { LabeledEdit1SubLabelClick(k + 1); });
    }
    sButton1 = new QPushButton(QStringLiteral("Пересоздать демо-джинглы"), StackPanel1);
    sButton1->setAccessibleName(sButton1->text());
    // In a dialog an auto-default button takes over Enter while it has the focus; switched off
    // here, Enter stays with the save button.
    sButton1->setAutoDefault(false);
    stack->addWidget(sButton1, 0, Qt::AlignLeft);
    CategoryPanel1->bodyLayout->addWidget(StackPanel1);
    group->addWidget(CategoryPanel1);
    layout->addWidget(CategoryPanelGroup1, 1);

    auto* progress = new QHBoxLayout();
    spinner = new TSpinnerGauge(this);
    spinner->setFixedSize(24, 24);
    spinner->setAccessibleName(QStringLiteral("Ход пересоздания"));
    spinner->hide();
    recreateLabel = new QLabel(this);
    recreateLabel->setWordWrap(true);
    recreateLabel->hide();
    progress->addWidget(spinner);
    progress->addWidget(recreateLabel, 1);
    layout->addLayout(progress);

    auto* bottom = new QHBoxLayout();
    sCheckBoxDemojingles = new QCheckBox(QStringLiteral("Пропустить демо-джинглы"), this);
    sCheckBoxDemojingles->setAccessibleName(sCheckBoxDemojingles->text());
    Записать = new QPushButton(QStringLiteral("Записать / Создать"), this);
    Записать->setAccessibleName(Записать->text());
    Записать->setDefault(true);
    Записать->setAutoDefault(true);
    bottom->addWidget(sCheckBoxDemojingles);
    bottom->addStretch(1);
    bottom->addWidget(Записать);
    layout->addLayout(bottom);

    for (TQuestionnarePanel* p : {CategoryPanel1, CategoryPanel2})
        connect(p, &TQuestionnarePanel::expanded, this, [this](TQuestionnarePanel* s) { CategoryPanel1Expand(s); });
    connect(sButton1, &QPushButton::clicked, this, [this] { sButton1Click(true); });
    connect(Записать, &QPushButton::clicked, this, [this] { ЗаписатьClick(true); });
    // Where the program holds Esc as a global key, the key reaches the window only this way.
    if (App)
        App->closeOnEscMessage(this);
}

TQuestionnareForm::~TQuestionnareForm() = default;

// The port wins when given. Otherwise a Qt scheduler is made on first use and kept for the life of
// the form; its log lines are dropped if App is gone.
IStepScheduler& TQuestionnareForm::scheduler()
{
    if (ports_.scheduler)
        return *ports_.scheduler;
    if (!ownScheduler_)
        ownScheduler_ = std::make_unique<TQtStepScheduler>([](const QString& s) {
            if (App)
                App->Log(QStringLiteral("QuestionnareForm ") + s);
        });
    return *ownScheduler_;
}

// The one way to the speech service for both the caption clicks and the recreation. With the port
// set, App is not touched. The callers read the result as a code, and they treat code 3
// differently: see the switch in LabeledEdit1SubLabelClick and the test in recreatePass.
int TQuestionnareForm::speak(bool preview, const QString& text, bool deleteIt, bool dontSound)
{
    if (ports_.speak)
        return ports_.speak(preview, 0, text, deleteIt, dontSound);
    return App->speak(preview, 0, text, deleteIt, dontSound);
}

void TQuestionnareForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    applyTheme();  // the panels' light or dark from the first look, not only after an expand
    // Spontaneous show events come from the window system, for example after restoring a minimised
    // window. Running FormShow then would overwrite text typed but not yet saved.
    if (!e->spontaneous())
        FormShow();
}

void TQuestionnareForm::FormShow()
{
    stopMe = false;
    const QString title = stored("stationFullTitle");
    sEditFullTitle->setText(title);
    for (int k = 0; k < 6; ++k) {
        hints_[k] = QString::fromUtf8(kEdits[k].caption);
        SubLabels[k]->setText(hints_[k]);
        SubLabels[k]->setToolTip(hints_[k]);
        SubLabels[k]->setAccessibleName(hints_[k]);
        LabeledEdits[k]->setAccessibleName(hints_[k]);
        const QString key = QString::fromLatin1(kEdits[k].key);
        // The test is for the key, not for its text: a key stored as empty stays empty, and only a
        // missing key gets the default built from the title.
        LabeledEdits[k]->setText(ini().valueExists(kMain, key) ? ini().readString(kMain, key) : defaultOf(k + 1, title));
    }
    CategoryPanel2->setVisible(showPanel2 || showPanel1);
    CategoryPanel1->setVisible(showPanel1);
    // isHidden() reads the panel's own flag and does not depend on the dialog being on screen yet,
    // unlike isVisible(). The other panel tests in this form rely on the same thing.
    if (!CategoryPanel2->isHidden() && sEditFullTitle->text().isEmpty()) {
        CategoryPanel1->Collapse();
        CategoryPanel2->Expand();
        sEditFullTitle->setFocus();
    } else {
        CategoryPanel2->Collapse();
        CategoryPanel1->Expand();
        LabeledEdits[0]->setFocus();
    }
    // The skip box makes sense only with both panels present. When it is hidden, ЗаписатьClick
    // ignores its tick.
    sCheckBoxDemojingles->setVisible(!CategoryPanel1->isHidden() && !CategoryPanel2->isHidden());
}

void TQuestionnareForm::applyTheme()
{
    // The window's theme follows ui/dark; with no window the questionnaire is light.
    const bool dark = appMainForm() && App->Ini && App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("dark"), false);
    for (QWidget* w : {static_cast<QWidget*>(CategoryPanel1->body), static_cast<QWidget*>(CategoryPanel2->body), StackPanel1}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, dark ? Qt::black : Qt::white);
        p.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        w->setPalette(p);
        // Labels that took a palette of their own follow the panel too.
        for (QLabel* l : w->findChildren<QLabel*>()) {
            QPalette lp = l->palette();
            lp.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
            l->setPalette(lp);
        }
    }
}

// Runs on every Expand, whether from a header click or from code, and keeps at most one shown
// panel open. Opening the station panel puts the stored title back into the edit; if none is
// stored, the typed text is left alone.
void TQuestionnareForm::CategoryPanel1Expand(TQuestionnarePanel* Sender)
{
    for (TQuestionnarePanel* p : {CategoryPanel1, CategoryPanel2})
        if (p != Sender && !p->isHidden() && !p->Collapsed())
            p->Collapse();
    applyTheme();
    if (Sender == CategoryPanel2)
        sEditFullTitle->setText(stored("stationFullTitle").isEmpty() ? sEditFullTitle->text()
                                                                       : stored("stationFullTitle"));
    adjustSize();
}

// The tip hangs from the middle of the widget's lower edge for 2.5 seconds: for a widget 420 wide
// and 24 high that is its point (210, 24). The text is also kept in lastBalloon.
void TQuestionnareForm::balloon(QWidget* at, const QString& text)
{
    lastBalloon = text;
    QToolTip::showText(at->mapToGlobal(QPoint(at->width() / 2, at->height())), text, at, QRect(), 2500);
}

void TQuestionnareForm::setStatus(const QString& s)
{
    recreateLabel->setText(s);
    recreateLabel->show();
}

// Speaks one field aloud, or stops the preview player if it is busy. The range check protects the
// array indexes, which are tag - 1.
void TQuestionnareForm::LabeledEdit1SubLabelClick(int tag)
{
    if (tag < 1 || tag > 6)
        return;
    QString phrase = LabeledEdits[tag - 1]->text();
    // The additions go only into the spoken phrase, the edit keeps its text: "107.0" is spoken
    // from "107.0 - FM".
    if (tag == 2)
        phrase += QStringLiteral(" - FM");
    else if (tag == 4)
        phrase = QStringLiteral("Телефон рекламной службы - ") + phrase;
    else if (tag == 6)
        phrase += QStringLiteral(" - полдень.");
    QToolButton* caption = SubLabels[tag - 1];
    const QString hint = hints_[tag - 1];
    const bool playing = ports_.isPlaying ? ports_.isPlaying(kPlayerPreview) : App->bassIsPlay(kPlayerPreview);
    // A click during playback only stops it, whichever caption started it; hearing this field then
    // takes another click.
    if (playing) {
        if (ports_.stop)
            ports_.stop(kPlayerPreview, 200);
        else
            App->bassStop(kPlayerPreview, 200);
        caption->setText(hint + QStringLiteral(": остановлено"));
        return;
    }
    // Blank until the delayed status arrives, so that a click ending in the same status as before
    // still shows a visible change.
    caption->setText(QString());
    const int result = speak(true, phrase, false, false);
    // The caption may be destroyed with the form before the delay runs out. The callback therefore
    // holds a guarded pointer and copies of the hint and result, and never uses the form itself.
    QPointer<QToolButton> guard(caption);
    scheduler().after(kPassMs, [guard, hint, result] {
        if (!guard)
            return;
        QString status;
        // Codes 0 and 3 read as an error, 2 as ordered and 4 as still being prepared; any other
        // value, 1 included, reads as playing.
        switch (result) {
        case 2: status = QStringLiteral(": начитка заказана, попробуйте позже."); break;
        case 4: status = QStringLiteral(": начитка ещё готовится, ждите..."); break;
        case 0:
        case 3: status = QStringLiteral(": ошибка"); break;
        default: status = QStringLiteral(": воспроизведение"); break;
        }
        guard->setText(hint + status);
    });
}

// Saves in steps, and a press may end early with the window still open. fromButton is false when
// sButton1Click calls it merely to store the fields: then it neither starts a recreation nor
// closes.
void TQuestionnareForm::ЗаписатьClick(bool fromButton)
{
    if (recreating_)
        return;
    if (!CategoryPanel2->isHidden()) {
        const QString title = sEditFullTitle->text();
        // Compared before the write below, since afterwards the stored value would be the new one
        // and the main window's title would miss its update.
        const bool changed = title != stored("stationFullTitle");
        ini().writeString(kMain, QStringLiteral("stationFullTitle"), title.trimmed());
        if (IMainForm* form = appMainForm(); changed && form)
            form->updateTitlelogo();
    }
    // With both panels present and the second folded, this press stores the title and only opens
    // the second panel; the next press goes on to its fields.
    if (!CategoryPanel1->isHidden() && !CategoryPanel2->isHidden() && CategoryPanel1->Collapsed()) {
        CategoryPanel1->Expand();
        LabeledEdits[0]->setFocus();
        return;
    }
    bool recreate = false;
    if (!CategoryPanel1->isHidden() && !(!sCheckBoxDemojingles->isHidden() && sCheckBoxDemojingles->isChecked())) {
        // An empty station name is filled with the full title and handed back to the user to
        // check. None of the six fields is written on this pass; a further press finds the edit
        // filled and saves.
        if (LabeledEdits[0]->text().isEmpty()) {
            LabeledEdits[0]->setText(sEditFullTitle->text());
            const QString text = QStringLiteral("Уточните произнесение станции");
            balloon(LabeledEdits[0], text);
            if (ports_.message)
                ports_.message(text);
            else if (WebDataModule)
                WebDataModule->firstRunUi().message(text);
            return;
        }
        // Must be worked out before the loop below, which writes the very keys tested here. After
        // it, a first-time questionnaire would look as if it had been filled in earlier.
        recreate = fromButton && (stored("stationName").isEmpty() || stored("stationFreq").isEmpty() || forceRecreate);
        for (int k = 0; k < 6; ++k)
            ini().writeString(kMain, QString::fromLatin1(kEdits[k].key), LabeledEdits[k]->text().trimmed());
        if (recreate) {
            // Closing is put off: recreateEnd does it once the phrases are settled. Passing false
            // keeps sButton1Click from calling back into this method.
            closeWhenRecreated_ = true;
            sButton1Click(false);
            return;
        }
    }
    if (fromButton)
        close();
}

// Starts a recreation: stores the fields if the user pressed the button, deletes all the phrases,
// then makes the first pass at once. Later passes come from the scheduler. A run started by the
// button leaves the window open at its end.
void TQuestionnareForm::sButton1Click(bool fromButton)
{
    if (recreating_)
        return;
    sButton1->setEnabled(false);
    Записать->setEnabled(false);
    if (fromButton) {
        closeWhenRecreated_ = false;
        ЗаписатьClick(false);
    }
    // Set only after ЗаписатьClick(false) above, because that method returns at once while the
    // flag is up and the fields would not be stored.
    recreating_ = true;
    recreatePasses_ = 0;
    // Deleting takes the gauge to 44, one step per phrase. Each waiting pass adds one more, so it
    // reaches 89 after 45 passes, nominally 6.75 seconds, and rests there.
    spinner->setRange(0, 89);
    spinner->setValue(0);
    spinner->show();
    setStatus(QStringLiteral("удаляем начитки..."));
    App->Log(QStringLiteral("QuestionnareForm ") + recreateLabel->text());
    for (int n = 0; n < kPhrases; ++n) {
        spinner->setValue(spinner->value() + 1);
        speak(true, TWebDataModule::getSpeech(n), true, true);
    }
    setStatus(QStringLiteral("заказываем начитки..."));
    App->Log(QStringLiteral("QuestionnareForm ") + recreateLabel->text());
    recreatePass();
}

// One pass asks for the phrases in order and stops at the first that is not settled, so later
// phrases are asked for only once the earlier ones are done. It ends the run when nothing is
// waiting, when the form was closed or when the bound is reached; otherwise it schedules itself
// again.
void TQuestionnareForm::recreatePass()
{
    if (stopMe) {
        recreateEnd(false, QString());
        return;
    }
    QString waiting;
    for (int n = 0; n < kPhrases; ++n) {
        const QString text = TWebDataModule::getSpeech(n);
        const int r = speak(true, text, false, true);
        // Code 3 counts as settled although a caption click shows it as an error, so such a phrase
        // does not hold up the rest. Code 0 keeps the run waiting.
        if (r != 1 && r != 3) {
            waiting = text;
            break;
        }
    }
    // Null means the loop never assigned a phrase. An empty but assigned text is not null and
    // would still count as waiting.
    if (waiting.isNull()) {
        recreateEnd(false, QString());
        return;
    }
    spinner->setValue(std::min(spinner->maximum(), spinner->value() + 1));
    setStatus(QStringLiteral("заказано, ждем... ") + waiting);
    // The bound is measured in passes, not by a clock: with a bound of 60000 the 400th pass gives
    // up, as 400 * 150 = 60000. Time spent inside speak is not counted.
    if (++recreatePasses_ * kPassMs >= recreateBoundMs) {
        recreateEnd(true, waiting);
        return;
    }
    // The form can be destroyed between passes; the guarded pointer turns the late callback into
    // nothing.
    QPointer<TQuestionnareForm> self(this);
    scheduler().after(kPassMs, [self] {
        if (self)
            self->recreatePass();
    });
}

// The common end of a run, whether finished, stopped or given up. The demo tracks are spelled in
// all three cases, even when phrases are still outstanding.
void TQuestionnareForm::recreateEnd(bool gaveUp, const QString& waitingFor)
{
    spinner->setValue(spinner->maximum() - 5);
    setStatus(QStringLiteral("копирайтинг..."));
    // An exception is logged and swallowed so that the lines below still run. If it escaped,
    // recreating_ would stay up and both buttons would remain disabled.
    try {
        if (WebDataModule)
            WebDataModule->spellDemoTracks();
    } catch (const std::exception& e) {
        App->Log(QStringLiteral("QuestionnareForm spellDemoTracks: ") + QString::fromUtf8(e.what()));
    }
    sButton1->setEnabled(true);
    Записать->setEnabled(true);
    if (gaveUp) {
        const QString line = QStringLiteral("начитки не готовы за ") + QString::number(recreateBoundMs / 1000) +
                             QStringLiteral(" с, джинглы получат их позже: ") + waitingFor;
        setStatus(line);
        App->Log(QStringLiteral("QuestionnareForm ") + line);
    } else {
        setStatus(QStringLiteral("создано"));
    }
    spinner->hide();
    forceRecreate = false;
    recreating_ = false;
    // With stopMe set the closing has already taken place, so close() is not called a second time.
    if (closeWhenRecreated_ && !stopMe) {
        closeWhenRecreated_ = false;
        close();
    }
}

// Judges by the stored values, not the edits: text typed but not saved does not let the window
// close. The title rule comes first and applies whenever the station panel is present.
bool TQuestionnareForm::FormCloseQuery()
{
    if (!CategoryPanel2->isHidden() && stored("stationFullTitle").isEmpty()) {
        balloon(sEditFullTitle, QStringLiteral("Заполните название станции"));
        return false;
    }
    // Any one of three is enough to leave: no jingles panel, a stored station name, or the skip
    // box ticked.
    if (CategoryPanel1->isHidden() || !stored("stationName").isEmpty() || sCheckBoxDemojingles->isChecked())
        return true;
    balloon(LabeledEdits[0], QStringLiteral("Заполните произнесение станции"));
    if (CategoryPanel1->Collapsed()) {
        CategoryPanel1->Expand();
        LabeledEdits[0]->setFocus();
    }
    return false;
}

void TQuestionnareForm::FormClose()
{
    // Read by recreatePass, which then ends the run instead of scheduling another pass; FormShow
    // lowers it again.
    stopMe = true;
    if (ports_.stop)
        ports_.stop(kPlayerPreview, 0);
    else if (App)
        App->bassStop(kPlayerPreview, 0);
}

void TQuestionnareForm::reject()
{
    // Esc and the close box go through the closing rules.
    if (!FormCloseQuery())
        return;
    FormClose();
    QDialog::reject();
}

