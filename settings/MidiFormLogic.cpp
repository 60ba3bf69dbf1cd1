/*
 * Keeps the MIDI device lists and ticks in step with the device layer and passes incoming messages
 * on. refreshDevices() fills the lists, hooks OnMidiData and opens an input through inputTick();
 * messages then reach DoMidiInData(), which asks the router first and echoes to the ticked outputs
 * second. Devices are addressed by their list index, so a new listing starts with the devices
 * closed and the ticks cleared. changed() tells the owner to redraw.
 */
#include "settings/MidiFormLogic.h"

#include "platform/midi/Midi.h"

namespace zset {

namespace {
MidiKeyRouter::Ports withLog(MidiKeyRouter::Ports p, const std::function<void(const QString&)>& log)
{
    if (!p.log)
        p.log = log;
    return p;
}
}  // namespace

// router_ is built from ports_, which is declared before it and so is already filled.
MidiFormLogic::MidiFormLogic(TMidiInput& input, TMidiOutput& output, Ports ports)
    : input_(input), output_(output), ports_(std::move(ports)), router_(withLog(ports_.router, ports_.log))
{
}

// With devices "Pads" and "MIDI Keyboard", saved "Pads" gives 0; an empty or unknown name falls
// through to "key" and gives 1.
int MidiFormLogic::chooseInput(const QStringList& names, const QString& saved)
{
    const QString want = zmidi::withoutPortNumbers(saved);
    if (!want.isEmpty())
        for (int i = 0; i < names.size(); ++i)
            if (zmidi::withoutPortNumbers(names[i]) == want)
                return i;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].contains(QStringLiteral("key"), Qt::CaseInsensitive))
            return i;
    return -1;
}

void MidiFormLogic::FormCreate()
{
    // While this is false, opening the saved input does not save its name again, and arriving
    // messages are dropped.
    inited = false;
    refreshDevices();
    inited = true;
}

void MidiFormLogic::refreshDevices()
{
    input_.CloseAll();
    input_.Enumerate();
    output_.CloseAll();
    output_.Enumerate();
    const QString problem = input_.backend().problem();
    // Repeated refreshes log a lasting problem once; it is logged again if it went away in
    // between.
    if (!problem.isEmpty() && problem != lastProblem_)
        log(problem);
    lastProblem_ = problem;
    inputs = input_.Devices();
    outputs = output_.Devices();
    inputTicks = QVector<bool>(inputs.size(), false);
    outputTicks = QVector<bool>(outputs.size(), false);
    selectedInput = -1;
    input_.OnMidiData = [this](int i, uint8_t s, uint8_t d1, uint8_t d2) { DoMidiInData(i, s, d1, d2); };
    const int chosen = chooseInput(inputs, ports_.savedInput ? ports_.savedInput() : QString());
    if (chosen >= 0) {
        selectedInput = chosen;
        try {
            inputTick(chosen, true);
        } catch (const std::exception& e) {
            // Keys on the other devices still work; "обновить" tries again.
            log(QStringLiteral("MidiForm: не открывается вход ") + inputs[chosen] + QStringLiteral(": ") +
                QString::fromUtf8(e.what()));
        }
    }
    if (changed)
        changed();
}

void MidiFormLogic::inputTick(int index, bool on)
{
    if (index < 0 || index >= inputs.size())
        return;
    if (!on) {
        inputTicks[index] = false;
        input_.Close(index);
        if (changed)
            changed();
        return;
    }
    inputTicks[index] = true;
    try {
        input_.Open(index);
    } catch (...) {
        // The owner shows the tick taken back before the error reaches the caller.
        inputTicks[index] = false;
        if (changed)
            changed();
        throw;
    }
    if (inited && ports_.saveInput)
        ports_.saveInput(zmidi::withoutPortNumbers(inputs[index]));
    if (changed)
        changed();
}

void MidiFormLogic::outputTick(int index, bool on)
{
    if (index < 0 || index >= outputs.size())
        return;
    outputTicks[index] = on;
    try {
        if (on)
            output_.Open(index);
        else
            output_.Close(index);
    } catch (...) {
        outputTicks[index] = false;
        if (changed)
            changed();
        throw;
    }
    if (changed)
        changed();
}

void MidiFormLogic::DoMidiInData(int, uint8_t aStatus, uint8_t aData1, uint8_t aData2)
{
    if (!inited)
        return;
    // The router gets messages with the window hidden too; the echo and the code log below need it
    // shown.
    if (!router_.route(aStatus, aData1, visible && preListen))
        return;
    if (!visible)
        return;
    try {
        for (int i = int(outputTicks.size()) - 1; i >= 0; --i)
            if (outputTicks[i])
                output_.Send(i, aStatus, aData1, aData2);
    } catch (const std::exception& e) {
        // The first failing output ends the echo, but the code is still logged.
        log(QStringLiteral("midi err ") + QString::fromUtf8(e.what()));
    }
    memLog.prepend(router_.lastCode);
    if (memLog.size() > 1000)
        memLog.removeLast();
    if (codeLogged)
        codeLogged(router_.lastCode);
}

}  // namespace zset
