#pragma once

#include "core/ZdDataSource.h"
#include "air/AirPorts.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The jingle machine and the bed player without a window: effect pads on player 5, a bed on
// player 6 that repeats under silence rows, the bed list, and the layout rules of the window.
// Threads: main thread only; the three short waits go on the step scheduler.

namespace zfx {

struct TileSize {
    int w = 30;
    int h = 30;
};
// Tiles for n pads in an area: a square-ish grid, never smaller than 30 pixels a side.
TileSize computeTileSize(int n, int areaW, int areaH);

struct PanelLayout {
    int minHeight = 100;
    int padHeight = 0;  // the pad section with its header
    int bedHeight = 0;  // the bed section with its header
};
// Section heights for a window height; a collapsed section keeps its header height.
PanelLayout layoutPanels(int windowHeight, bool padCollapsed, bool bedCollapsed, int padCollapsedHeight,
                         int bedCollapsedHeight);

// The pad picture's size: its longer side 0.35 of the tile's side in that direction.
QSize glyphSize(QSize picture, TileSize tile);

// The bed list's filter; deejay is written where the presenter's id goes (a value or a parameter name).
QString bedFilter(bool personal, bool special, bool music, const QString& deejay);

// The byte position of a seek to per cent of a stream, on a whole sample frame.
qint64 frameAlignedPosition(qint64 lengthBytes, int percent, int frameBytes);

// The section name a track type is deleted in ("песня" for 1, ...; empty for others).
QString trashTypeName(int type);

}  // namespace zfx

// The player calls the jingle machine makes.
class IFxEngine {
public:
    virtual ~IFxEngine() = default;
    virtual QString bassPlay(int player, const QString& filename, int id) = 0;  // the player's error
    virtual void bassStop(int player, int fadeOutMs) = 0;
    virtual void bassSetVol(int player, double volume, int fadeInMs) = 0;
    virtual bool bassIsPlay(int player) = 0;
    virtual bool playsSilence(int player) = 0;  // a silence row's placeholder
    virtual int playerId(int player) = 0;       // the id the player was started with
    // Length and position of the player's stream in bytes; false without a stream.
    virtual bool streamBytes(int player, qint64& length, qint64& position) = 0;
    virtual double bytesToSeconds(int player, qint64 bytes) = 0;
    virtual int frameBytes(int player) = 0;  // bytes of one sample frame of the stream
    virtual bool seekBytes(int player, qint64 bytes) = 0;
    // What is heard of the player now: low word left, high word right, 0..32768 each.
    virtual quint32 level(int player) = 0;
};
std::unique_ptr<IFxEngine> createAppFxEngine();

// The main window's air as the bed player reads it.
struct FxAir {
    std::function<int()> currentPlayerNo;  // the on-air deck, 0 before the first start
    std::function<bool()> playedOnce;
};

struct FxPad {
    QString name;      // "btn0", "btn1", ...
    QString caption;   // the file-name part of the title
    QString filename;  // also the hint
    QByteArray avatara;
};

// What the window shows; the widgets draw it and never read state back from themselves.
struct FxDisplay {
    std::vector<FxPad> pads;
    int padsSerial = 0;  // counts rebuilds of the pads
    QString padsCaption;  // "Эффекты не найдены, добавьте новые" without pads
    QString bedCaption = QStringLiteral("Бесконечный плеер подложек");
    int playTag = 0;  // 1 while the bed plays: the button is down and the cassette turns
    QString cassetteLabel;
    int position = 0;  // position bar 0..100
    bool dragging = false;
    int levelLeft = 0, levelRight = 0;  // 0..32768
    int volumeBar = 100;                 // 0..200
    bool repeat = true, autostart = false;
    bool tracks1 = false, tracks5 = false, tracks7 = false;
    int ID = 0;         // the bed chosen for the air
    int previewID = 0;  // the row pre-listened
    int phase = 0;      // the pre-listen hatch's direction, flips with the clock
    bool clockOn = false;
};

// The window's side.
class IFxUi {
public:
    virtual ~IFxUi() = default;
    virtual void fxChanged(const FxDisplay& d) = 0;
    virtual QSize padArea() = 0;
    virtual void hint(const QString& text) = 0;  // at the mouse
    virtual void padHint(int pad, const QString& text) = 0;
    virtual void errorBox(const QString& text, const QString& caption) = 0;
    virtual void openTrackProperties(int id, const QString& table) = 0;
};

// The bed list: tracks rows of the filter, by id; the grid paints from it.
class TFxBedList : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, TypeRole };
    struct Row {
        int id = 0;
        QString title;
        int type = 0;
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Row* at(int recNo) const;  // 1-based, nullptr out of range
    void reload(const QString& filter, int deejayId);

private:
    std::vector<Row> rows_;
};

class TFxCore {
public:
    TFxCore(IFxUi& ui, IFxEngine& engine, IStepScheduler& scheduler, FxAir air);
    ~TFxCore();

    FxDisplay display;
    TFxBedList bedList;
    TzdModelSource bedSource;

    int tileW = 30, tileH = 30;
    int ID = 0;
    int previewID = 0;
    bool inited = false;
    qint64 waveTotalLen = 0, waveCursorPlayPos = 0;
    QString filename, playerTrackTitle;
    double volume = 1.0;
    double thisTrackVolume = 1.0;
    bool dialogOpen = false;  // the add-file dialog

    void FormCreate();
    void FormShow();
    void FormClose();

    // Pads.
    void rebuildPads();
    void padClick(int index);

    // Bed list.
    void applyFilter();
    void checkBoxClick(int tag, bool checked);
    void zdGridPlayerDblClick();
    void deleteKey();
    void enterKey();
    void togglePreview();
    // "+": the folder the dialog starts in, or nothing while it is already open.
    bool addFileBegin(QString& folder);
    void addFileEnd(const QStringList& files);

    // Bed player.
    void sSpeedButton2Click(bool sender);
    void startBedFromAir();  // the main window's start on a silence row: the chosen bed
    void TLClockGenRelaxedClock();
    bool restartIfRepeating();
    void trackBarMouseDown();
    void trackBarMouseUp(int percent);
    void volumeChange(int bar);
    void volumeChangeEnd();
    void volumeReset();
    void switchClick(bool repeat, bool autostart);

    void publish();

private:
    bool airFree();
    bool silenceOnAir();
    void stopBed();
    int failedStartId_ = 0;  // a bed the engine refused: the repeat rule leaves it
    int dragTicket_ = 0;

    IFxUi& ui_;
    IFxEngine& engine_;
    IStepScheduler& scheduler_;
    FxAir air_;
};
