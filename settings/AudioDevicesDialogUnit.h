#pragma once

#include "settings/logic/AudioDevicesLogic.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

// "Настройка звукового тракта": the on-air output, the preview output and the line input. A
// confirmed change is stored (number and name) and the audio engine starts anew at once; closing
// the dialog stores nothing. The caller reads `changed` afterwards.
class TAudioDevicesDialogForm : public QDialog {
    Q_OBJECT
public:
    // lists: the devices to offer (tests give their own); none: what the audio library reports.
    explicit TAudioDevicesDialogForm(QWidget* parent = nullptr, std::optional<zset::DeviceLists> lists = {});

    bool inited = false;
    bool changed = false;

    QListWidget* ListBoxAir;
    QListWidget* ListBoxPreview;
    QListWidget* ListBoxLineIn;
    QLabel* WarningLabel;
    QPushButton* SaveButton;

    void SaveButtonClick();
    void ListBoxClick();

    // The engine's new start after a stored change (tests count it); none: the core's bassInit(255).
    std::function<void()> reinit;

private:
    QListWidget* addList(const QString& name, QLabel* heading, const QStringList& items, int selected);
    zset::DeviceLists lists_;
};

// The dialog made last; each caller makes a new one.
extern TAudioDevicesDialogForm* AudioDevicesDialogForm;

// Shows the dialog modally over parent; true when a device was changed.
bool showAudioDevicesDialog(QWidget* parent);
