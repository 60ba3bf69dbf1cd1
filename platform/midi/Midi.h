#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// MIDI input and output devices.
//
// Threads: the device classes are used on the main thread only. A backend delivers incoming
// messages on its own thread; TMidiInput hands each one to the main thread by a queued call, in
// arrival order, and the handlers run there.
namespace zmidi {

// A device error; the text is the backend's own message.
class EMidiError : public std::runtime_error {
public:
    explicit EMidiError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class InPort {
public:
    virtual ~InPort() = default;  // closing the port stops its callbacks before it returns
};

class OutPort {
public:
    virtual ~OutPort() = default;
    virtual void send(const std::vector<uint8_t>& bytes) = 0;  // throws EMidiError
};

// The system's MIDI ports.
class Backend {
public:
    using Receiver = std::function<void(const std::vector<uint8_t>& message)>;
    virtual ~Backend() = default;
    virtual QStringList inputNames() = 0;
    virtual QStringList outputNames() = 0;
    // Both throw EMidiError. receive runs on the backend's thread.
    virtual std::unique_ptr<InPort> openInput(int index, Receiver receive) = 0;
    virtual std::unique_ptr<OutPort> openOutput(int index) = 0;
    // Why the lists are empty when the system gives no MIDI at all; empty otherwise.
    virtual QString problem() const { return {}; }
};

enum class Api { Alsa, Jack };
// RtMidi over the ALSA sequencer (the program's) or JACK; clientName names our client.
std::shared_ptr<Backend> rtMidiBackend(Api api, const QString& clientName = QStringLiteral("Zorvane"));

// The backend the process-wide instances start with (ALSA unless a test set another).
std::shared_ptr<Backend> defaultBackend();
void setDefaultBackend(std::shared_ptr<Backend> backend);

// Where the layer reports what it swallows (callbacks that threw); empty: nowhere.
void setLogger(std::function<void(const QString&)> log);
void log(const QString& line);

// Bytes a short message with this status byte has, status included.
int shortMessageLength(uint8_t status);
// ALSA port names end in "client:port" numbers that change on re-plug; the name without them.
QString withoutPortNumbers(const QString& name);

}  // namespace zmidi

// The device lists of the system; line index = device index.
class TMidiDevices {
public:
    explicit TMidiDevices(std::shared_ptr<zmidi::Backend> backend);
    virtual ~TMidiDevices() = default;
    TMidiDevices(const TMidiDevices&) = delete;
    TMidiDevices& operator=(const TMidiDevices&) = delete;

    const QStringList& Devices() const { return fDevices; }
    // Idempotent; an index outside the list raises "<class>: Device index out of bounds! (<i>)".
    virtual void Open(int aDeviceIndex) = 0;
    virtual void Close(int aDeviceIndex) = 0;
    void CloseAll();
    virtual bool IsOpen(int aDeviceIndex) const = 0;
    // Lists the system's devices again; every device must be closed first.
    virtual void Enumerate() = 0;
    // Closes everything and lists the devices of another backend.
    void UseBackend(std::shared_ptr<zmidi::Backend> backend);
    zmidi::Backend& backend() const { return *backend_; }

protected:
    void checkIndex(int aDeviceIndex) const;
    virtual const char* className() const = 0;
    QStringList fDevices;
    std::shared_ptr<zmidi::Backend> backend_;
};

class TMidiInput : public TMidiDevices {
public:
    using TOnMidiInData = std::function<void(int aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2)>;
    using TOnSysExData = std::function<void(int aDeviceIndex, const QByteArray& aStream)>;

    explicit TMidiInput(std::shared_ptr<zmidi::Backend> backend);
    ~TMidiInput() override;
    void Open(int aDeviceIndex) override;
    void Close(int aDeviceIndex) override;
    bool IsOpen(int aDeviceIndex) const override;
    void Enumerate() override;

    TOnMidiInData OnMidiData;
    TOnSysExData OnSysExData;

protected:
    const char* className() const override { return "TMidiInput"; }

private:
    void deliver(int index, const std::vector<uint8_t>& message);
    std::vector<std::unique_ptr<zmidi::InPort>> ports_;
    std::vector<QByteArray> sysEx_;  // per device: a system-exclusive message being collected
    std::unique_ptr<QObject> receiver_;  // queued deliveries die with it
};

class TMidiOutput : public TMidiDevices {
public:
    explicit TMidiOutput(std::shared_ptr<zmidi::Backend> backend);
    ~TMidiOutput() override;
    void Open(int aDeviceIndex) override;
    void Close(int aDeviceIndex) override;
    bool IsOpen(int aDeviceIndex) const override;
    void Enumerate() override;
    // Opens a closed device first; sends the message at its true length.
    void Send(int aDeviceINdex, uint8_t aStatus, uint8_t aData1, uint8_t aData2);
    // The device must be open.
    void SendSysEx(int aDeviceIndex, const QByteArray& aStream);
    void SendSysEx(int aDeviceIndex, const QString& aString);

protected:
    const char* className() const override { return "TMidiOutput"; }

private:
    std::vector<std::unique_ptr<zmidi::OutPort>> ports_;
};

// Hex text to bytes: upper-cased, blanks removed, every pair one byte (a character that is not a
// hex digit counts as 0); an odd last digit is dropped.
QByteArray HexToSysEx(const QString& text);

// The process-wide instances, made on first use with the default backend.
TMidiInput& MidiInput();
TMidiOutput& MidiOutput();
// Frees both (the input closes its devices first); the next use makes them anew.
void FreeMidiDevices();
