#include "settings/AudioDevicesDialogUnit.h"

TAudioDevicesDialogForm* AudioDevicesDialogForm = nullptr;

TAudioDevicesDialogForm::TAudioDevicesDialogForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AudioDevicesDialogForm"));
    setWindowTitle(QStringLiteral("Настройка звукового тракта"));
}
