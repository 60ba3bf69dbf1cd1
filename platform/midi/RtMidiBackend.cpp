/*
 * Lists and opens MIDI ports through RtMidi. rtMidiBackend makes an RtBackend, whose name lists
 * come from short-lived probe objects, while each opened port owns an RtMidi client of its own.
 * Incoming bytes travel from RtMidi's thread through the static callback into the receiver given
 * to openInput. An RtMidiError becomes an EMidiError when opening or sending, and a log line when
 * listing.
 */
#include "platform/midi/Midi.h"

#include <QFileInfo>
#include <rtmidi/RtMidi.h>

namespace zmidi {
namespace {

// ALSA's client cannot be made without the sequencer device; RtMidi would then fail loudly.
const char* const kSequencer = "/dev/snd/seq";

RtMidi::Api rtApi(Api api) { return api == Api::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA; }

QString text(const RtMidiError& e) { return QString::fromStdString(e.getMessage()); }

class RtInPort : public InPort {
public:
    RtInPort(RtMidi::Api api, const QString& client, int index, Backend::Receiver receive)
        : in_(api, client.toStdString()), receive_(std::move(receive))
    {
        // Everything comes through; the caller decides what to ignore.
        in_.ignoreTypes(false, false, false);
        // Set before the port opens, so the first messages already go to the callback instead of
        // RtMidi's own queue.
        in_.setCallback(&RtInPort::callback, this);
        in_.openPort(unsigned(index), (client + QStringLiteral(" in")).toStdString());
    }
    ~RtInPort() override
    {
        // receive_ is declared after in_ and so is destroyed first; the port has to be closed
        // here, while a late message can still find its receiver. A destructor must not throw, so
        // errors end here.
        try {
            in_.closePort();
            in_.cancelCallback();
        } catch (...) {
        }
    }

private:
    static void callback(double, std::vector<unsigned char>* message, void* self)
    {
        // This runs on RtMidi's thread, and an exception leaving it would escape into the
        // library's code. Null and empty messages are dropped.
        try {
            if (message && !message->empty())
                static_cast<RtInPort*>(self)->receive_(std::vector<uint8_t>(message->begin(), message->end()));
        } catch (const std::exception& e) {
            log(QStringLiteral("MIDI input: ") + QString::fromUtf8(e.what()));
        } catch (...) {
        }
    }
    RtMidiIn in_;
    Backend::Receiver receive_;
};

class RtOutPort : public OutPort {
public:
    RtOutPort(RtMidi::Api api, const QString& client, int index) : out_(api, client.toStdString())
    {
        out_.openPort(unsigned(index), (client + QStringLiteral(" out")).toStdString());
    }
    ~RtOutPort() override
    {
        try {
            out_.closePort();
        } catch (...) {
        }
    }
    void send(const std::vector<uint8_t>& bytes) override
    {
        try {
            out_.sendMessage(bytes.data(), bytes.size());
        } catch (const RtMidiError& e) {
            throw EMidiError(text(e));
        }
    }

private:
    RtMidiOut out_;
};

class RtBackend : public Backend {
public:
    RtBackend(Api api, QString client) : api_(rtApi(api)), client_(std::move(client))
    {
        // Checked once, here: a text in problem_ makes both lists empty and both open calls throw.
        // JACK does not use this device, so it is not checked for it.
        if (api == Api::Alsa && !QFileInfo::exists(QString::fromLatin1(kSequencer)))
            problem_ = QStringLiteral("MIDI: нет %1 (секвенсор ALSA), устройств MIDI нет").arg(QString::fromLatin1(kSequencer));
    }
    QStringList inputNames() override { return names<RtMidiIn>(); }
    QStringList outputNames() override { return names<RtMidiOut>(); }
    std::unique_ptr<InPort> openInput(int index, Receiver receive) override
    {
        if (!problem_.isEmpty())
            throw EMidiError(problem_);
        try {
            return std::make_unique<RtInPort>(api_, client_, index, std::move(receive));
        } catch (const RtMidiError& e) {
            throw EMidiError(text(e));
        }
    }
    std::unique_ptr<OutPort> openOutput(int index) override
    {
        if (!problem_.isEmpty())
            throw EMidiError(problem_);
        try {
            return std::make_unique<RtOutPort>(api_, client_, index);
        } catch (const RtMidiError& e) {
            throw EMidiError(text(e));
        }
    }
    QString problem() const override { return problem_; }

private:
    template <class Probe>
    QStringList names()
    {
        // The position in the list is the port number that openInput and openOutput take. If
        // RtMidi throws midway, the names read so far are returned.
        QStringList list;
        if (!problem_.isEmpty())
            return list;
        try {
            Probe probe(api_, client_.toStdString());
            const unsigned n = probe.getPortCount();
            for (unsigned i = 0; i < n; ++i)
                list << QString::fromStdString(probe.getPortName(i));
        } catch (const RtMidiError& e) {
            log(QStringLiteral("MIDI: ") + text(e));
        }
        return list;
    }
    RtMidi::Api api_;
    QString client_;
    QString problem_;
};

}  // namespace

std::shared_ptr<Backend> rtMidiBackend(Api api, const QString& clientName)
{
    return std::make_shared<RtBackend>(api, clientName);
}

}  // namespace zmidi
