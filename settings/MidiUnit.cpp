#include "settings/MidiUnit.h"

TMidiForm::TMidiForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MidiForm"));
    setWindowTitle(QStringLiteral("MIDI"));
}
