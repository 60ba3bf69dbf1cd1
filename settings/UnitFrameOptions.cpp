/*
 * Builds the settings menu out of buttons that each carry a factory lambda, so a page object comes
 * into being when its factory runs and not while the menu is built. One button runs an action
 * instead of a factory, and it can be redirected through a callback. After the button list is
 * finished, a small round counter is laid over the log button. That counter belongs to no layout
 * here, so the resize handler has to place it again whenever the menu changes size. The destructor
 * ends the open page before the menu goes.
 */
#include "settings/UnitFrameOptions.h"

#include "core/AppUnit.h"
#include "settings/DevReader.h"
#include "settings/UnitFrameOptionsAudio.h"
#include "settings/UnitFrameOptionsDTMF.h"
#include "settings/UnitFrameOptionsKeys.h"
#include "settings/UnitFrameOptionsLog.h"
#include "settings/UnitFrameOptionsSystem.h"
#include "settings/UnitFrameOptionsTTS.h"
#include "settings/UnitFrameOptionsUI.h"
#include "settings/UnitFrameOptionsVideo.h"
#include "settings/UnitFrameOptionsWeb.h"
#include "pagekit/WorkFrame.h"

TFrameOptions::TFrameOptions(QWidget* parent) : TMenuFrame(parent)
{
    setObjectName(QStringLiteral("TFrameOptions"));
    setAccessibleName(QStringLiteral("Настройки"));
    // A page without a factory is not built yet and answers "soon".
    OptionsSpeedButtonUI = addPageButton(QStringLiteral("OptionsSpeedButtonUI"), QStringLiteral("Интерфейс, опции"), 61,
                                         QStringLiteral("TFrameOptionsUI"), [] { return new TFrameOptionsUI(); });
    OptionsSpeedButtonAudio = addPageButton(QStringLiteral("OptionsSpeedButtonAudio"), QStringLiteral("Аудио тракт"), 61,
                                            QStringLiteral("TFrameOptionsAudio"), [] { return new TFrameOptionsAudio(); });
    OptionsSpeedButtonDTMF = addPageButton(QStringLiteral("OptionsSpeedButtonDTMF"), QStringLiteral("Детектор DTMF"), 61,
                                           QStringLiteral("TFrameOptionsDTMF"), [] { return new TFrameOptionsDTMF(); });
    OptionsSpeedButtonKeys = addPageButton(QStringLiteral("OptionsSpeedButtonKeys"), QStringLiteral("FX, клавиши, педали"),
                                           61, QStringLiteral("TFrameOptionsKeys"), [] { return new TFrameOptionsKeys(); });
    OptionsSpeedButtonTTS = addPageButton(QStringLiteral("OptionsSpeedButtonTTS"), QStringLiteral("Цифровой диктор"), 61,
                                          QStringLiteral("TFrameOptionsTTS"), [] { return new TFrameOptionsTTS(); });
    OptionsSpeedButtonWeb = addPageButton(QStringLiteral("OptionsSpeedButtonWeb"), QStringLiteral("Удалённый доступ"), 61,
                                          QStringLiteral("TFrameOptionsWeb"), [] { return new TFrameOptionsWeb(); });
    OptionsSpeedButtonVideo = addPageButton(QStringLiteral("OptionsSpeedButtonVideo"), QStringLiteral("Видео"), 61,
                                            QStringLiteral("TFrameOptionsVideo"), [] { return new TFrameOptionsVideo(); });
    // Runs code rather than opening a page. The callback is tested at press time and not here, so
    // it can be assigned after the menu is built, and when set it fully replaces the tool window.
    OptionsSpeedButtonHID = addActionButton(QStringLiteral("OptionsSpeedButtonHID"), QStringLiteral("HID (разработка)"), 40,
                                            [this] {
                                                if (onHidClick) {
                                                    onHidClick();
                                                    return;
                                                }
                                                // Each press makes a window of its own, owned by this menu.
                                                auto* tool = new TDevReaderForm(this);
                                                tool->show();
                                                tool->Start();
                                            });
    // The pedal learning tool is for developers: only a debug start shows it.
    OptionsSpeedButtonHID->setVisible(App && App->debug_mode);
    OptionsSpeedButtonSystem = addPageButton(QStringLiteral("OptionsSpeedButtonSystem"),
                                             QStringLiteral("Система и обновления"), 61,
                                             QStringLiteral("TFrameOptionsSystem"), [] { return new TFrameOptionsSystem(); });
    OptionsSpeedButtonLog = addPageButton(QStringLiteral("OptionsSpeedButtonLog"), QStringLiteral("Логи, ошибки, отладка"),
                                          40, QStringLiteral("TFrameOptionsLog"), [] { return new TFrameOptionsLog(); });
    // Comes after the last button is added. The badge below is made afterwards as a plain child of
    // the menu, outside the set of menu buttons.
    finish();

    // Starts as a hidden "0"; the first positive count passed to setBugsBadgeBtn brings it up. Its
    // position is set only in resizeEvent, relative to the log button, so that button must already
    // exist.
    BugsBadgeBtn = new QPushButton(QStringLiteral("0"), this);
    BugsBadgeBtn->setObjectName(QStringLiteral("BugsBadgeBtn"));
    BugsBadgeBtn->setToolTip(QStringLiteral("В логе есть ошибки"));
    BugsBadgeBtn->setAccessibleName(QStringLiteral("В логе есть ошибки"));
    // Keeps the badge out of the Tab order, and a click on it doesn't take the keyboard focus from
    // the menu.
    BugsBadgeBtn->setFocusPolicy(Qt::NoFocus);
    BugsBadgeBtn->setProperty("badge", true);
    BugsBadgeBtn->setFixedSize(18, 18);
    BugsBadgeBtn->hide();
}

// The call sits in the destructor body, so this object's own members still exist while the page is
// being left. The string is the same as the object name set in the constructor; change both
// together.
TFrameOptions::~TFrameOptions() { leaveOpenPage(QStringLiteral("TFrameOptions")); }

// A count of 3 shows "3"; zero or less still updates the text but hides the badge. Raising it
// keeps it drawn above the log button it overlaps, as both are children in the same area.
void TFrameOptions::setBugsBadgeBtn(int count)
{
    BugsBadgeBtn->setText(QString::number(count));
    BugsBadgeBtn->setVisible(count > 0);
    BugsBadgeBtn->raise();
}

void TFrameOptions::resizeEvent(QResizeEvent* e)
{
    // The base class handles the resize first, then the badge follows the button. With the log
    // button at (10, 400) and an 18 by 18 badge, the corner goes to (10 + 15 - 9, 400 + 20 - 9) =
    // (16, 411), which puts the badge's centre at (25, 420).
    TMenuFrame::resizeEvent(e);
    // Attached to the log button's top left corner.
    BugsBadgeBtn->move(OptionsSpeedButtonLog->x() + 15 - BugsBadgeBtn->width() / 2,
                       OptionsSpeedButtonLog->y() + 20 - BugsBadgeBtn->height() / 2);
}
