#pragma once

#include "controls/ControlHooks.h"

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <array>

// What the data module keeps for the program's windows (its window side): made by
// TApp::attachWindows or by the first use of a window-side member, owned by App.
struct TAppWindowSide {
    QMap<int, QCursor> cursors;
    bool cursorsLoaded = false;
    std::array<QColor, 10> colors;  // track types -1..8
    bool colorsFilled = false;
    QList<QImage> logos;
    // The main window's work area.
    QPointer<QWidget> panelMain;
    QPointer<QWidget> container;
    // The FX/MIDI window (made on demand, freed with the module).
    QPointer<QWidget> midiForm;
    bool hooksSet = false;
    bool splashFollowed = false;  // the about box shows the splash lines
    // The controls lose the program's cursors and log with it.
    ~TAppWindowSide() { zctl::setControlHooks({}); }
};

// The drawn drag cursor of the questionnaire's category panels (App->cursors() -23).
QCursor categoryDragCursor();
