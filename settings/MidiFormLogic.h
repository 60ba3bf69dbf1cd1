#pragma once

#include "settings/FxLibrary.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class TMidiInput;
class TMidiOutput;

namespace zset {

// The MIDI window's logic without the window: the device lists with their ticks, the key router
// and the echo, the code log and the binding of the last code.
//
// Threads: main thread; incoming messages arrive here through the device layer's queued call.
class MidiFormLogic {
public:
    struct Ports {
        std::function<void(const QString&)> log;
        std::function<QString()> savedInput;                  // [ui] midiInput
        std::function<void(const QString&)> saveInput;
        MidiKeyRouter::Ports router;  // its log is filled from log when empty
    };
    MidiFormLogic(TMidiInput& input, TMidiOutput& output, Ports ports);

    // The device to open among names for the saved name (both without ALSA's port numbers):
    // the exact name, else the first containing "key" in any case, else -1.
    static int chooseInput(const QStringList& names, const QString& saved);

    // Start-up: the device lists and the saved input; a device that fails to open is logged and
    // left closed, and the start still finishes.
    void FormCreate();
    void FormDestroy() { inited = false; }
    // Closes every input, lists both kinds again (no tick survives) and opens the chosen input.
    void refreshDevices();
    // A tick opens (and, once started, saves the input's name); an untick closes. Throws the
    // device layer's error; the tick is then taken back.
    void inputTick(int index, bool on);
    void outputTick(int index, bool on);
    void DoMidiInData(int aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2);

    bool inited = false;
    bool visible = false;    // the window is shown
    bool preListen = true;   // "Предпрослушка эффектов"
    QString lastCode() const { return router_.lastCode; }
    QStringList inputs, outputs;
    QVector<bool> inputTicks, outputTicks;
    int selectedInput = -1;
    QStringList memLog;  // newest first
    std::function<void()> changed;  // lists or ticks changed
    std::function<void(const QString& code)> codeLogged;

private:
    void log(const QString& s) const
    {
        if (ports_.log)
            ports_.log(s);
    }
    TMidiInput& input_;
    TMidiOutput& output_;
    Ports ports_;
    MidiKeyRouter router_;
    QString lastProblem_;
};

}  // namespace zset
