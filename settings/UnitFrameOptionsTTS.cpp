/*
 * Builds a page that lists speech voices, plays a typed sample in the selected one and stores the
 * selected row as the program's voice. init() loads Voices and fills the list from it, so a list
 * row is also an index into Voices; listening and the stored setting both rely on that match.
 * Calls out of the page go through std::function members, which the constructor points at App and
 * the desktop and which are checked for being empty before use. Inout() drops the voices again, so
 * init() has to run before a sample can be heard.
 */
#include "settings/UnitFrameOptionsTTS.h"

#include "core/AppUnit.h"
#include "web/QuestionnareUnit.h"
#include "core/Resources.h"
#include "web/WebUnit.h"
#include "settings/logic/TtsPageLogic.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The settings section; init() reads currentVoice from it and useVoiceButtonClick() writes it.
const QString kTts = QStringLiteral("tts");
const QString kUse = QStringLiteral("Использовать этот голос по умолчанию");

}  // namespace

TFrameOptionsTTS::TFrameOptionsTTS(QWidget* parent) : TWorkFrame(parent)
{
    setObjectName(QStringLiteral("TFrameOptionsTTS"));
    setAccessibleName(QStringLiteral("Цифровой диктор"));
    // App is looked up when the function runs, not when the page is built. Without it the voice
    // list is empty, a sample reports failure and the other calls do nothing.
    voiceSource = [] { return App ? App->Voices : QList<zspeech::Voice>(); };
    speakSample = [](int voice, const QString& text) { return App && App->speakSample(voice, text); };
    setupTTSvoices = [] {
        if (App)
            App->setupTTSvoices();
    };
    openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    soon = [] {
        if (App)
            App->soon();
    };

    auto* v = zpage::scrollBody(this);
    QWidget* body = v->parentWidget();
    v->addWidget(zpage::heading(body, QStringLiteral("Цифровой диктор")));
    v->addWidget(zpage::note(body, QStringLiteral("Синтез речи используется для озвучания джинглов, заставок, начитки "
                                                  "объявлений и рекламы")));
    // What holds on this computer: the voices are espeak-ng's, and a Russian one comes with it.
    sHTMLLabel1 = new QLabel(body);
    sHTMLLabel1->setObjectName(QStringLiteral("sHTMLLabel1"));
    sHTMLLabel1->setWordWrap(true);
    sHTMLLabel1->setTextFormat(Qt::RichText);
    // The links work by keyboard as well as by mouse, which also needs the focus policy on the
    // next line.
    sHTMLLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    sHTMLLabel1->setFocusPolicy(Qt::StrongFocus);
    // The href values are plain words, not addresses. QLabel hands them to sHTMLLabel1LinkClick()
    // through linkActivated, which tells "install" apart from the rest.
    sHTMLLabel1->setText(QStringLiteral(
        "Голоса даёт синтезатор espeak-ng; русский голос входит в его поставку (пакет espeak-ng-data). "
        "Вы можете приобрести любой коммерческий <a href=\"buy\">голос</a> (не поставляется с этой программой), "
        "включить <a href=\"alyssa\">Яндекс.Алису</a> или <a href=\"install\">установить дополнительные голоса</a> "
        "прямо сейчас"));
    sHTMLLabel1->setAccessibleName(QStringLiteral("О голосах синтеза речи"));
    v->addWidget(sHTMLLabel1);

    auto* listLabel = new QLabel(QStringLiteral("Голоса"), body);
    voiceList = new QListWidget(body);
    voiceList->setObjectName(QStringLiteral("voiceList"));
    voiceList->setAccessibleName(QStringLiteral("Голоса"));
    voiceList->setMinimumHeight(160);
    listLabel->setBuddy(voiceList);
    v->addWidget(listLabel);
    auto* listRow = new QHBoxLayout();
    listRow->addWidget(voiceList, 1);
    auto* buttons = new QVBoxLayout();
    useVoiceButton = zpage::button(body, QStringLiteral("useVoiceButton"), kUse);
    jinglesButton = zpage::button(body, QStringLiteral("jinglesButton"), QStringLiteral("Создать или переделать джинглы"));
    // "Записано" must not narrow the column and move the list
    useVoiceButton->setMinimumWidth(useVoiceButton->sizeHint().width());
    moreVoicesBox = new QComboBox(body);
    moreVoicesBox->setObjectName(QStringLiteral("moreVoicesBox"));
    moreVoicesBox->setAccessibleName(QStringLiteral("БОЛЬШЕ ГОЛОСОВ"));
    // The order matters: moreVoicesBoxChange() decides by index. Entry 0 is the resting caption, 1
    // acts like the install link, and 2 to 5 lead to the "later" message.
    moreVoicesBox->addItems({QStringLiteral("БОЛЬШЕ ГОЛОСОВ"), QStringLiteral("Бесплатные голоса"),
                             QStringLiteral("Платные движки синтеза"), QStringLiteral("Яндекс.Алиса (платный)"),
                             QStringLiteral("Собственная разработка (бета)"), QStringLiteral("Любительский форум tts")});
    buttons->addWidget(useVoiceButton);
    buttons->addWidget(jinglesButton);
    buttons->addWidget(moreVoicesBox);
    buttons->addStretch(1);
    listRow->addLayout(buttons);
    v->addLayout(listRow, 1);

    auto* sampleLabel = new QLabel(QStringLiteral("Voice test"), body);
    sampleEdit = zpage::field(body, QStringLiteral("sampleEdit"), sampleLabel);
    sampleEdit->setText(QStringLiteral("Система умного <silence> автономного радиовещания"));
    listenButton = zpage::button(body, QStringLiteral("listenButton"), QStringLiteral("Прослушать пример"));
    auto* sampleRow = new QHBoxLayout();
    sampleRow->addWidget(sampleLabel);
    sampleRow->addWidget(sampleEdit, 1);
    sampleRow->addWidget(listenButton);
    v->addLayout(sampleRow);
    tagHelp = new QLabel(QStringLiteral("Теги: <silence>  <silence msec=\"500\">  <rate speed=\"2\">  <pitch middle=\"-50\">"),
                         body);
    tagHelp->setObjectName(QStringLiteral("tagHelp"));
    tagHelp->setTextFormat(Qt::PlainText);
    tagHelp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tagHelp->setToolTip(QStringLiteral("silence - пауза 1 сек\r\nspeed - замедлить скорость\r\npitch - уменьшить тон"));
    v->addWidget(tagHelp);
    v->addStretch(1);

    // Selecting another row takes back the "Записано" caption, since it spoke of the row selected
    // before.
    connect(voiceList, &QListWidget::currentRowChanged, this, [this] {
        zpage::setCaption(useVoiceButton, kUse);
        listRule();
    });
    connect(listenButton, &QPushButton::clicked, this, [this] { listenButtonClick(); });
    // Return in the field plays the sample too, and this path does not pass through the button's
    // enabled state.
    connect(sampleEdit, &QLineEdit::returnPressed, this, [this] { listenButtonClick(); });
    connect(useVoiceButton, &QPushButton::clicked, this, [this] { useVoiceButtonClick(); });
    connect(jinglesButton, &QPushButton::clicked, this, [this] { jinglesButtonClick(); });
    connect(sHTMLLabel1, &QLabel::linkActivated, this, [this](const QString& link) { sHTMLLabel1LinkClick(link); });
    // activated comes from the person's choice alone, so putting the box back to 0 in the handler
    // does not call it again.
    connect(moreVoicesBox, &QComboBox::activated, this, [this](int i) { moreVoicesBoxChange(i); });
}

void TFrameOptionsTTS::init()
{
    inited = false;
    // Voices is filled before the list, because row changes during the refill run listRule(),
    // which compares the row with Voices.size().
    Voices = voiceSource ? voiceSource() : QList<zspeech::Voice>();
    voiceList->clear();
    for (const auto& voice : Voices)
        voiceList->addItem(zset::voiceEntry(voice));
    // With no settings, or no stored value, this is 0, so the first voice is selected if there is
    // one. With three voices a stored 2 selects the last, while 3 or -1 gives no selection.
    const int stored = ini() ? ini()->readInteger(kTts, QStringLiteral("currentVoice"), 0) : 0;
    // A stored index beyond the list selects nothing.
    voiceList->setCurrentRow(stored >= 0 && stored < voiceList->count() ? stored : -1);
    // Done by hand because currentRowChanged is not sent when the row stays the same, for instance
    // from -1 to -1. The caption and the button would then keep their state from the last visit.
    zpage::setCaption(useVoiceButton, kUse);
    listRule();
    inited = true;
}

void TFrameOptionsTTS::Inout()
{
    inited = false;
    // The list widget keeps its rows, so from here a row may lie beyond Voices; the range checks
    // below cover that.
    Voices.clear();
}

void TFrameOptionsTTS::listRule()
{
    const int row = voiceList->currentRow();
    listenButton->setEnabled(row >= 0 && row < Voices.size());
}

void TFrameOptionsTTS::listenButtonClick()
{
    // The range is checked again here because Return in the sample field arrives even while the
    // button is disabled.
    const int row = voiceList->currentRow();
    if (row < 0 || row >= Voices.size())
        return;
    const QString text = zset::ttsSampleText(sampleEdit->text());
    // The row number itself is the voice number passed on. A missing function and a refused sample
    // end in the same two-second hint.
    if (!speakSample || !speakSample(row, text))
        dialogs().hint(listenButton, QStringLiteral("Голос недоступен"), 2000);
}

void TFrameOptionsTTS::useVoiceButtonClick()
{
    // The choice is stored before setupTTSvoices() is called, so a reload that reads the setting
    // meets the new row. init() takes a stored -1, written when no row is selected, as no
    // selection.
    writeInteger(kTts, QStringLiteral("currentVoice"), voiceList->currentRow());
    dialogs().hint(nullptr, QStringLiteral("Записано"), 1500);
    // This caption stays until another row is selected or init() runs again.
    zpage::setCaption(useVoiceButton, QStringLiteral("Записано"));
    if (setupTTSvoices)
        setupTTSvoices();
}

void TFrameOptionsTTS::jinglesButtonClick()
{
    if (!WebDataModule)
        return;
    // The previous form goes before a new one is made, so pressing the button twice does not leave
    // two open. Deleting a null pointer does nothing, which covers the first press.
    delete WebDataModule->QuestionnareForm.data();
    auto* form = new TQuestionnareForm(window());
    // The flags are set before show(), so the form has them when it first appears.
    form->forceRecreate = true;
    form->showPanel2 = false;
    form->showPanel1 = true;
    WebDataModule->QuestionnareForm = form;
    // Beside the window, not over it: the air and the page stay usable meanwhile.
    form->setModal(false);
    form->show();
}

QString TFrameOptionsTTS::ttsFolder() const { return zorvaneResource(QStringLiteral("TTS")); }

void TFrameOptionsTTS::sHTMLLabel1LinkClick(const QString& link)
{
    // Whatever does not contain "install", such as "buy" or "alyssa", gets the "later" message and
    // stops here.
    if (!link.contains(QLatin1String("install"))) {
        if (soon)
            soon();
        return;
    }
    const QString path = ttsFolder();
    log(QStringLiteral("sHTMLLabel1LinkClick opens ") + path);
    // The tests run left to right, so openUrl is called just with a non-empty path. The message
    // adds the path when there was one that would not open, and leaves it out when no folder was
    // found.
    if (path.isEmpty() || !openUrl || !openUrl(QUrl::fromLocalFile(path)))
        dialogs().message(this,
                          QStringLiteral("Голоса добавляются пакетами espeak-ng (данные в /usr/share/espeak-ng-data). "
                                         "Папка с инструкцией не найдена") +
                              (path.isEmpty() ? QString() : QStringLiteral(": ") + path),
                          QStringLiteral("Цифровой диктор"), false);
}

void TFrameOptionsTTS::moreVoicesBoxChange(int index)
{
    // The box serves as a menu: it returns to its caption at once, and the choice lives on in
    // index. Picking the caption itself, index 0, does nothing more.
    moreVoicesBox->setCurrentIndex(0);
    if (index == 1)
        sHTMLLabel1LinkClick(QStringLiteral("install"));
    else if (index > 1 && soon)
        soon();
}
