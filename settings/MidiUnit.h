#pragma once

#include <QWidget>

// The MIDI window with the effect-key settings. Created hidden at start when effects or MIDI
// are wanted; MIDI input keeps working while it is hidden.
class TMidiForm : public QWidget {
    Q_OBJECT
public:
    explicit TMidiForm(QWidget* parent = nullptr);
};
