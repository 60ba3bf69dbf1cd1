#pragma once

#include "air/AirPorts.h"

#include <QList>
#include <QString>
#include <QVector>
#include <optional>

class TMainActivityCore;

// The operator's direct commands on the air without a window: play a row next or at once, pause
// and stop through the silence track, the hour-fill mode, the panic flag and the MUTE buttons.
// The commands change playlist rows and hand starts to the transport; they play nothing themselves.
//
// Threads: main thread only; delayed steps go through the core's scheduler.
class TAirCommands {
public:
    // The pause and stop items. "Row" items act after the playlist's current row, "Air" items
    // (the stop menu of the "стоп" button) after the row on air.
    enum class StopItem {
        PauseAfterRow,   // N4
        PauseNowRow,     // Y1
        StopAfterRow,    // N26
        StopNowRow,      // N27
        PauseAfterAir,   // MenuItem13
        PauseNowAir,     // MenuItem12
        StopAfterAir,    // MenuItem27
        StopNowAir,      // MenuItem26
    };
    enum class MuteButton { Preview, Master };

    struct FillItem {
        int tag;
        QString caption;
    };
    struct Bed {
        int id;
        QString title;
    };

    TAirCommands(TMainActivityCore& core, IAirUi& ui, IAirEngine& engine, IStepScheduler& scheduler);

    // tablename: the grid the row menu was opened on ("playlist" or "tracks").
    // selectedIds: the library's selected rows with an id, in selection order.
    void B1Click(const QString& tablename, int selectedCount, const QList<int>& selectedIds, int libraryCurrentId);
    void B2Click(const QString& tablename, int libraryCurrentId);
    void N4Click(StopItem item);
    // The jingle option of the way into a silence; the new value.
    bool x1Click();
    void N1Click(const QString& tablename);
    void AlarmBitBtnClick();

    // Hour-fill mode. tag: the chosen menu item's tag; none: only show the stored mode.
    void N10Click(std::optional<int> tag);
    void N15Click(int tag);
    void fillBedsMenu();
    static QString fillModeCaption(int mode, const QVector<Bed>& beds);
    static const QVector<FillItem>& fillItems();  // the top-level radio items
    static const QVector<FillItem>& fillLimitItems();
    int fillMode() const;
    int fillLimit() const;
    const QVector<Bed>& beds() const { return beds_; }
    QString caption() const { return caption_; }
    bool rebuildOnFillMode = true;  // "Сразу переделать плейлист", on after each start

    // Panic: the keeper and the track check hold off until 3 s after the last press; the speech
    // on air stops. The window closes its panels in between.
    void SpeedButton2Click();
    // System-wide keys: 1 Tab (only while ui/tabCtrl is off), 2 Ctrl+Tab, 3 Esc.
    void OnHotKey(int id);
    // The play button of a playlist row: a press that began on it and ends on its left half
    // starts the row (the next one when the row is on air); true: the row menu opens instead.
    void zdDBSpeedButtonPlayMouseDown() { playButtonTag_ = 1; }
    bool zdDBSpeedButtonPlayMouseUp(int x, int buttonWidth);
    void sSpeedButtonMutePreviewClick(MuteButton button);

private:
    int rowAfterAir();
    void clearExactExit(const QString& tablename, int id);
    void startLater(int rowId, const char* who);

    TMainActivityCore& core_;
    IAirUi& ui_;
    IAirEngine& engine_;
    IStepScheduler& scheduler_;
    QVector<Bed> beds_;
    QString caption_;
    int panicPresses_ = 0;
    int playButtonTag_ = 0;
};
