#pragma once

#include <QDialog>

// The audio device dialog: on-air output, preview output and line-in devices.
// It writes the device settings itself; callers look at no result.
class TAudioDevicesDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TAudioDevicesDialogForm(QWidget* parent = nullptr);
};

extern TAudioDevicesDialogForm* AudioDevicesDialogForm;
