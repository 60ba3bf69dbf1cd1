/*
 * Lists MIDI inputs and outputs through a replaceable backend and moves messages between its ports
 * and the program. Input arrives on the backend's thread, is queued to the thread of receiver_ and
 * there reaches OnMidiData, or OnSysExData once a SysEx message is complete. Output goes straight
 * to the port, cut to the length its status byte calls for. The default backend and the logger are
 * shared by the process under one mutex; the device objects have no lock of their own.
 */
#include "platform/midi/Midi.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QRegularExpression>

namespace zmidi {
namespace {
QMutex g_mutex;
std::shared_ptr<Backend> g_backend;
std::function<void(const QString&)> g_log;
}  // namespace

std::shared_ptr<Backend> defaultBackend()
{
    // Creation happens under the lock, so two first callers get the same backend. After
    // setDefaultBackend(nullptr) the next call makes a new one.
    QMutexLocker lock(&g_mutex);
    if (!g_backend)
        g_backend = rtMidiBackend(Api::Alsa);
    return g_backend;
}

void setDefaultBackend(std::shared_ptr<Backend> backend)
{
    QMutexLocker lock(&g_mutex);
    g_backend = std::move(backend);
}

void setLogger(std::function<void(const QString&)> log)
{
    QMutexLocker lock(&g_mutex);
    g_log = std::move(log);
}

void log(const QString& line)
{
    // The logger is copied out and called without the lock, so it may itself call log() or
    // setLogger() without a deadlock.
    std::function<void(const QString&)> f;
    {
        QMutexLocker lock(&g_mutex);
        f = g_log;
    }
    if (f)
        f(line);
}

int shortMessageLength(uint8_t status)
{
    // The mask drops the channel and the lowest type bit, so 0xC5 and 0xD3 both give 0xC0 and
    // length 2, while 0x92 gives 0x80 and length 3.
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 2 : 3;  // program change and channel pressure: one data byte
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

QString withoutPortNumbers(const QString& name)
{
    // Cuts only a tail set off by white space: "Synth 20:0" becomes "Synth", while a bare "20:0"
    // stays as it is.
    static const QRegularExpression tail(QStringLiteral("\\s+\\d+:\\d+$"));
    return QString(name).remove(tail);
}

}  // namespace zmidi

// ---- device lists ----

TMidiDevices::TMidiDevices(std::shared_ptr<zmidi::Backend> backend)
    : backend_(backend ? std::move(backend) : zmidi::defaultBackend())
{
}

void TMidiDevices::checkIndex(int aDeviceIndex) const
{
    if (aDeviceIndex < 0 || aDeviceIndex >= fDevices.size())
        throw zmidi::EMidiError(QStringLiteral("%1: Device index out of bounds! (%2)")
                                    .arg(QString::fromLatin1(className()))
                                    .arg(aDeviceIndex));
}

void TMidiDevices::CloseAll()
{
    for (int i = 0; i < fDevices.size(); ++i)
        Close(i);
}

void TMidiDevices::UseBackend(std::shared_ptr<zmidi::Backend> backend)
{
    // The old ports are closed while their backend is still held; only then is it replaced and the
    // list read anew.
    CloseAll();
    backend_ = backend ? std::move(backend) : zmidi::defaultBackend();
    Enumerate();
}

// ---- input ----

TMidiInput::TMidiInput(std::shared_ptr<zmidi::Backend> backend)
    : TMidiDevices(std::move(backend)), receiver_(std::make_unique<QObject>())
{
    Enumerate();
}

TMidiInput::~TMidiInput()
{
    // Closing has to happen here, while this class's ports_ still exists.
    CloseAll();
}

void TMidiInput::Enumerate()
{
    // Comes before the list changes, because Close() checks its index against the old fDevices.
    CloseAll();
    fDevices = backend_->inputNames();
    ports_.clear();
    ports_.resize(size_t(fDevices.size()));
    // Device index i keeps its buffer across reloads.
    if (sysEx_.size() < size_t(fDevices.size()))
        sysEx_.resize(size_t(fDevices.size()));
}

bool TMidiInput::IsOpen(int aDeviceIndex) const
{
    return aDeviceIndex >= 0 && size_t(aDeviceIndex) < ports_.size() && ports_[size_t(aDeviceIndex)];
}

void TMidiInput::Open(int aDeviceIndex)
{
    checkIndex(aDeviceIndex);
    if (IsOpen(aDeviceIndex))
        return;
    // Queued calls run on the thread that created receiver_, which needs an event loop. Calls
    // still queued when receiver_ is destroyed are dropped, so they do not reach a dead
    // TMidiInput.
    QPointer<QObject> receiver(receiver_.get());
    ports_[size_t(aDeviceIndex)] =
        backend_->openInput(aDeviceIndex, [this, receiver, aDeviceIndex](const std::vector<uint8_t>& message) {
            // The backend's thread: only hand over, in order.
            if (!receiver)
                return;
            QMetaObject::invokeMethod(
                receiver.data(),
                [this, aDeviceIndex, message] {
                    // An exception from a handler must not escape into Qt's event loop, so it ends
                    // in the log.
                    try {
                        deliver(aDeviceIndex, message);
                    } catch (const std::exception& e) {
                        zmidi::log(QStringLiteral("MIDI input handler: ") + QString::fromUtf8(e.what()));
                    } catch (...) {
                        zmidi::log(QStringLiteral("MIDI input handler: unknown error"));
                    }
                },
                Qt::QueuedConnection);
        });
}

void TMidiInput::Close(int aDeviceIndex)
{
    // A bad index throws, while closing a closed port does nothing. Messages queued before the
    // close are still delivered.
    checkIndex(aDeviceIndex);
    try {
        ports_[size_t(aDeviceIndex)].reset();
    } catch (const std::exception& e) {
        zmidi::log(QStringLiteral("TMidiInput.Close ERr ") + QString::fromUtf8(e.what()));
    }
}

void TMidiInput::deliver(int index, const std::vector<uint8_t>& message)
{
    if (message.empty())
        return;
    // SysEx may come in pieces: F0 7E 7F starts the buffer, 09 01 F7 is added because the buffer
    // is not empty, and the final F7 hands over all six bytes. A new F0 discards an unfinished
    // message.
    const bool sysExStart = message.front() == 0xF0;
    if (sysExStart || (index >= 0 && size_t(index) < sysEx_.size() && !sysEx_[size_t(index)].isEmpty())) {
        if (index < 0 || size_t(index) >= sysEx_.size())
            return;
        QByteArray& buffer = sysEx_[size_t(index)];
        if (sysExStart)
            buffer.clear();
        buffer.append(reinterpret_cast<const char*>(message.data()), qsizetype(message.size()));
        if (message.back() == 0xF7) {
            // Copied and cleared before the callback, so the buffer is ready for the next message
            // even if the handler throws.
            const QByteArray done = buffer;
            buffer.clear();
            if (OnSysExData)
                OnSysExData(index, done);
        }
        return;
    }
    // Missing data bytes are passed as 0: C0 05 arrives as 0xC0, 5, 0.
    if (OnMidiData)
        OnMidiData(index, message[0], message.size() > 1 ? message[1] : 0, message.size() > 2 ? message[2] : 0);
}

// ---- output ----

TMidiOutput::TMidiOutput(std::shared_ptr<zmidi::Backend> backend) : TMidiDevices(std::move(backend))
{
    Enumerate();
}

TMidiOutput::~TMidiOutput()
{
    CloseAll();
}

void TMidiOutput::Enumerate()
{
    CloseAll();
    fDevices = backend_->outputNames();
    ports_.clear();
    ports_.resize(size_t(fDevices.size()));
}

bool TMidiOutput::IsOpen(int aDeviceIndex) const
{
    return aDeviceIndex >= 0 && size_t(aDeviceIndex) < ports_.size() && ports_[size_t(aDeviceIndex)];
}

void TMidiOutput::Open(int aDeviceIndex)
{
    checkIndex(aDeviceIndex);
    // If the backend throws, the slot stays empty and the next call tries again.
    if (!IsOpen(aDeviceIndex))
        ports_[size_t(aDeviceIndex)] = backend_->openOutput(aDeviceIndex);
}

void TMidiOutput::Close(int aDeviceIndex)
{
    checkIndex(aDeviceIndex);
    try {
        ports_[size_t(aDeviceIndex)].reset();
    } catch (const std::exception& e) {
        zmidi::log(QStringLiteral("TMidiOutput.Close ERr ") + QString::fromUtf8(e.what()));
    }
}

void TMidiOutput::Send(int aDeviceINdex, uint8_t aStatus, uint8_t aData1, uint8_t aData2)
{
    // Opens the port on first use, unlike SendSysEx(), which throws when it is closed. The bytes
    // are then cut to length: 0xC1, 5, 0 goes out as C1 05.
    Open(aDeviceINdex);
    std::vector<uint8_t> bytes{aStatus, aData1, aData2};
    bytes.resize(size_t(zmidi::shortMessageLength(aStatus)));
    ports_[size_t(aDeviceINdex)]->send(bytes);
}

void TMidiOutput::SendSysEx(int aDeviceIndex, const QByteArray& aStream)
{
    checkIndex(aDeviceIndex);
    if (!IsOpen(aDeviceIndex))
        throw zmidi::EMidiError(QStringLiteral("TMidiOutput: device %1 is not open").arg(aDeviceIndex));
    // The bytes go out as given; a leading F0 and a closing F7 are the caller's part.
    ports_[size_t(aDeviceIndex)]->send(std::vector<uint8_t>(aStream.begin(), aStream.end()));
}

void TMidiOutput::SendSysEx(int aDeviceIndex, const QString& aString)
{
    SendSysEx(aDeviceIndex, HexToSysEx(aString));
}

QByteArray HexToSysEx(const QString& text)
{
    // Only spaces are removed. Another character that is not a hex digit counts as 0, so "G1"
    // gives 01, and an odd last digit is left out: "F0 7" gives just F0.
    const QString digits = text.toUpper().remove(QLatin1Char(' '));
    const auto nibble = [](QChar c) -> int {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return c.unicode() - '0';
        if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            return c.unicode() - 'A' + 10;
        return 0;
    };
    QByteArray out;
    out.reserve(digits.size() / 2);
    for (int i = 0; i + 1 < digits.size(); i += 2)
        out.append(char(nibble(digits[i]) * 16 + nibble(digits[i + 1])));
    return out;
}

// ---- process-wide instances ----

namespace {
std::unique_ptr<TMidiInput> g_input;
std::unique_ptr<TMidiOutput> g_output;
}  // namespace

TMidiInput& MidiInput()
{
    // Made on first use and without a lock, so calls belong on one thread; that thread is also
    // where the input handlers run.
    if (!g_input)
        g_input = std::make_unique<TMidiInput>(nullptr);
    return *g_input;
}

TMidiOutput& MidiOutput()
{
    if (!g_output)
        g_output = std::make_unique<TMidiOutput>(nullptr);
    return *g_output;
}

void FreeMidiDevices()
{
    // References returned earlier are invalid after this; the next MidiInput() or MidiOutput()
    // makes a new object.
    g_input.reset();
    g_output.reset();
}
