#pragma once

#include "settings/FxLibrary.h"
#include "settings/FxTableModel.h"
#include "settings/MidiFormLogic.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <memory>

// The MIDI window: hidden, it listens to the chosen MIDI input and plays the effect bound to a
// struck key; shown, it is the tool that binds keys to effects. Closing only hides it.
class TApp;

class TMidiForm : public QWidget {
    Q_OBJECT
public:
    // Makes the window at the end of the program's start when the effects or the MIDI keys are on.
    static void startWithProgram(TApp& app);
    explicit TMidiForm(QWidget* parent = nullptr);
    ~TMidiForm() override;
    // The one window while it exists (the core makes it hidden at start or on ShowMidi).
    static TMidiForm* instance() { return instance_; }

    // The effect table rebuilt from the effect folder (every row, binding and picture goes).
    void recreateAllFx();
    void DoMidiInData(int aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2);
    zset::MidiFormLogic& logic() { return *logic_; }
    zset::FxTableModel& fxModel() { return *model_; }
    bool inited() const { return logic_->inited; }
    QString lastCode() const { return logic_->lastCode(); }

    QListWidget* lbxInputDevices;
    QPushButton* sBitBtn1;
    QListWidget* lbxOutputDevices;
    QCheckBox* sCheckBox1;
    QPlainTextEdit* memLog;
    QTableView* sDBCtrlGridFx;
    QPushButton* sSpeedButton3;

    void FormCreate();
    void FormDestroy();
    void lbxInputDevicesClickCheck(QListWidgetItem* item);
    void lbxOutputDevicesClickCheck(QListWidgetItem* item);
    void sBitBtn1Click();
    void sSpeedButton3Click();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void showDevices();
    void tickError(const std::exception& e);
    std::unique_ptr<zset::FxLibrary> library_;
    std::unique_ptr<zset::MidiFormLogic> logic_;
    zset::FxTableModel* model_;
    bool filling_ = false;
    static inline TMidiForm* instance_ = nullptr;
};

namespace zset {
// The effect library of the core's fx connection, its program folder and logo.
std::unique_ptr<FxLibrary> appFxLibrary();
}  // namespace zset
