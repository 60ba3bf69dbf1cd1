/*
 * Edits the mourning period, a switch with a start and a duration, and keeps it in the events
 * section of the settings. init fills the controls, after which a change is written at once and
 * may turn the switch on through checkMourning. Inout stores the shown period once more on
 * leaving. The handlers act only between init and Inout and not while init itself sets values, so
 * loading does not write back.
 */
#include "programming/UnitFrameTracksEvents.h"

#include "controls/RussianLocale.h"
#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "pagekit/PageControls.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString kEvents = QStringLiteral("events");

QDateTime tomorrowMidnight() { return mourning::nextMidnight(zsys::Clock::now()); }

// Logs a standard exception under the handler's name and swallows it, because Qt does not support
// exceptions passing through its event loop. Other thrown types are not caught.
template <class F>
void guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        TWorkFrame::log(QString::fromLatin1(what) + QStringLiteral(": err: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace

TFrameTracksEvents::TFrameTracksEvents(QWidget* parent) : TWorkFrame(parent)
{
    setObjectName(QStringLiteral("TFrameTracksEvents"));
    setAccessibleName(QStringLiteral("События, особые дни"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(zpage::heading(this, QStringLiteral("Расписание специальных эфирных событий")));
    sSlider12 = zpage::switchBox(this, QStringLiteral("sSlider12"), QStringLiteral("Траур (день без рекламы)"));
    layout->addWidget(sSlider12);

    auto* row = new QHBoxLayout;
    AdvDateTimePicker1 = new QDateTimeEdit(this);
    AdvDateTimePicker1->setObjectName(QStringLiteral("AdvDateTimePicker1"));
    AdvDateTimePicker1->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    AdvDateTimePicker1->setCalendarPopup(true);
    zctl::speakRussian(AdvDateTimePicker1);
    AdvDateTimePicker1->setAccessibleName(QStringLiteral("Начало траура"));
    row->addWidget(AdvDateTimePicker1);
    auto* label = new QLabel(QStringLiteral("длительность, часов:"), this);
    row->addWidget(label);
    sSpinEdit1 = new QSpinBox(this);
    sSpinEdit1->setObjectName(QStringLiteral("sSpinEdit1"));
    // The spin box clamps to this range, so a stored duration of 60 is shown as 48.
    sSpinEdit1->setRange(1, 48);
    sSpinEdit1->setToolTip(QStringLiteral("1-24"));
    label->setBuddy(sSpinEdit1);
    sSpinEdit1->setAccessibleName(QStringLiteral("длительность, часов"));
    row->addWidget(sSpinEdit1);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);

    connect(sSlider12, &QCheckBox::toggled, this, [this](bool on) { guarded("sSlider12Change", [&] { sSlider12Change(on); }); });
    connect(AdvDateTimePicker1, &QDateTimeEdit::dateTimeChanged, this,
            [this] { guarded("AdvDateTimePicker1Change", [&] { AdvDateTimePicker1Change(); }); });
    connect(sSpinEdit1, &QSpinBox::textChanged, this, [this] { guarded("sSpinEdit1Change", [&] { sSpinEdit1Change(); }); });
}

void TFrameTracksEvents::init()
{
    inited = false;
    {
        // Setting the controls fires their change signals. While this object lives the handlers
        // return early, otherwise half-loaded values would be written over the stored ones.
        SelfChange quiet(this);
        zsys::IniFile* ini = TWorkFrame::ini();
        sSlider12->setChecked(ini && ini->readBool(kEvents, QStringLiteral("mourning"), false));
        const QDateTime start = ini ? ini->readDateTime(kEvents, QStringLiteral("mourningDate"), tomorrowMidnight())
                                    : tomorrowMidnight();
        // Without settings, or with a stored date that cannot be read, the start falls back to the
        // coming midnight.
        AdvDateTimePicker1->setDateTime(start.isValid() ? start : tomorrowMidnight());
        sSpinEdit1->setValue(ini ? ini->readInteger(kEvents, QStringLiteral("mourningDuration"), 24) : 24);
    }
    inited = true;
}

void TFrameTracksEvents::Inout()
{
    // A page that was not filled by init must not store its blank controls. Clearing the flag also
    // makes a second call harmless.
    if (inited)
        storeShownPeriod();
    inited = false;
}

// The switch alone would leave the period to each reader's own default: the period is the one shown.
void TFrameTracksEvents::storeShownPeriod()
{
    writeString(kEvents, QStringLiteral("mourningDate"),
                AdvDateTimePicker1->dateTime().toString(zsys::IniFile::dateTimeFormat()));
    writeInteger(kEvents, QStringLiteral("mourningDuration"), mourning::durationFromText(sSpinEdit1->cleanText()));
}

void TFrameTracksEvents::sSlider12Change(bool on)
{
    if (!inited || selfChange())
        return;
    // The period goes in before the flag, so whoever sees mourning switched on finds its dates
    // already there. Switching off leaves the period stored.
    if (on)
        storeShownPeriod();
    writeBool(kEvents, QStringLiteral("mourning"), on);
}

void TFrameTracksEvents::AdvDateTimePicker1Change()
{
    if (!inited || selfChange())
        return;
    writeString(kEvents, QStringLiteral("mourningDate"),
                AdvDateTimePicker1->dateTime().toString(zsys::IniFile::dateTimeFormat()));
    checkMourning();
}

void TFrameTracksEvents::sSpinEdit1Change()
{
    if (!inited || selfChange())
        return;
    // Written first because checkMourning reads the hours back from the settings, not from the
    // spin box.
    writeInteger(kEvents, QStringLiteral("mourningDuration"), mourning::durationFromText(sSpinEdit1->cleanText()));
    checkMourning();
}

// Can only turn the switch on; an edit that moves the period away does not turn it off. If it is
// already on, setChecked changes nothing and emits no signal.
void TFrameTracksEvents::checkMourning()
{
    const int hours = ini() ? ini()->readInteger(kEvents, QStringLiteral("mourningDuration"), 24) : 24;
    if (mourning::shouldTurnOn(zsys::Clock::now(), AdvDateTimePicker1->dateTime(), hours, sSlider12->isChecked()))
        sSlider12->setChecked(true);  // stores mourning=1 through its change handler
}
