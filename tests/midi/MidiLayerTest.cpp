/*
 * Drives TMidiInput and TMidiOutput directly on a fake backend, without the program or its window.
 * The output tests call Open, Send or SendSysEx and compare the bytes the backend recorded; the
 * input test plays messages from another thread and runs the event loop until they reach the
 * handlers. One test uses the real ALSA backend, and only on a machine that has no sequencer. The
 * text helpers for sysex and port names are checked with plain values.
 */
#include "support/Hung.h"

#include "FakeMidi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

namespace {

// Messages from another thread wait in the event loop, so it has to run here for the condition to
// become true.
bool waitFor(const std::function<bool()>& cond, int ms = kHungMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

// The position of a name in its list is the device index the tests use.
std::shared_ptr<FakeMidiBackend> fake(QStringList ins, QStringList outs)
{
    auto b = std::make_shared<FakeMidiBackend>();
    b->ins = std::move(ins);
    b->outs = std::move(outs);
    return b;
}

}  // namespace

// Having no sequencer is not an error for the callers: the lists are empty, CloseAll does nothing,
// and only problem() tells why.
TEST(MidiLayer, WithoutTheSequencerDeviceTheListsAreEmptyAndTheReasonNamesIt)
{
    if (QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    auto alsa = zmidi::rtMidiBackend(zmidi::Api::Alsa);
    TMidiInput in(alsa);
    TMidiOutput out(alsa);
    EXPECT_TRUE(in.Devices().isEmpty());
    EXPECT_TRUE(out.Devices().isEmpty());
    EXPECT_NO_THROW(in.CloseAll());
    EXPECT_TRUE(alsa->problem().contains(QStringLiteral("/dev/snd/seq"))) << alsa->problem().toStdString();
}

// There is one input and three outputs, so Close(1) and Open(3) are each one past the end and -1
// is below the start. Send checks its index as well, before it would open the device.
TEST(MidiLayer, AnIndexOutsideTheListNamesTheClassAndTheIndex)
{
    auto b = fake({"Keys"}, {"Synth A", "Synth B", "Synth C"});
    TMidiInput in(b);
    TMidiOutput out(b);
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { in.Open(-1); }, "TMidiInput: Device index out of bounds! (-1)"},
        {[&] { in.Close(1); }, "TMidiInput: Device index out of bounds! (1)"},
        {[&] { out.Open(3); }, "TMidiOutput: Device index out of bounds! (3)"},
        {[&] { out.Send(-1, 0x90, 1, 2); }, "TMidiOutput: Device index out of bounds! (-1)"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached only when the call did not throw; without it a missing check would pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const zmidi::EMidiError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The backend's counters show what IsOpen cannot: two calls to Open, or two to Send, reach the
// backend once. Send opens a closed device by itself.
TEST(MidiLayer, OpenAndCloseAreIdempotentAndSendOpensOnce)
{
    auto b = fake({"Keys"}, {"Synth"});
    TMidiInput in(b);
    in.Open(0);
    in.Open(0);
    EXPECT_EQ(b->inputOpens[0], 1);
    in.Close(0);
    EXPECT_NO_THROW(in.Close(0));
    EXPECT_FALSE(in.IsOpen(0));

    TMidiOutput out(b);
    EXPECT_FALSE(out.IsOpen(0));
    out.Send(0, 0x90, 0x3C, 0x64);
    out.Send(0, 0x80, 0x3C, 0x00);
    EXPECT_EQ(b->outputOpens[0], 1);
    EXPECT_TRUE(out.IsOpen(0));
}

// Both data bytes are passed every time and the status decides how many go out. 0xC0 to 0xDF, 0xF1
// and 0xF3 take one, 0xF6, 0xF8 and 0xFE take none, and the others listed take both.
TEST(MidiLayer, ShortMessagesGoOutAtTheirTrueLength)
{
    auto b = fake({}, {"Synth"});
    TMidiOutput out(b);
    const struct {
        uint8_t status;
        size_t bytes;
    } cases[] = {{0x90, 3}, {0x80, 3}, {0xB3, 3}, {0xC0, 2}, {0xCF, 2}, {0xD5, 2}, {0xE0, 3},
                 {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF8, 1}, {0xFE, 1}};
    for (const auto& c : cases) {
        // The record grows with each send, so it is emptied to make sent[0] belong to this case.
        b->sent.clear();
        out.Send(0, c.status, 0x11, 0x22);
        ASSERT_EQ(b->sent.size(), 1u);
        EXPECT_EQ(b->sent[0].size(), c.bytes) << std::hex << int(c.status);
        EXPECT_EQ(b->sent[0][0], c.status);
    }
}

TEST(MidiLayer, SysExGoesOnlyToAnOpenDeviceAndEveryHexPairIsConverted)
{
    EXPECT_EQ(HexToSysEx(QStringLiteral("f0 7e 7f 06 01 f7")), QByteArray::fromHex("f07e7f0601f7"));
    // A pair that is not hex still gives a byte, namely 00, so the length is kept.
    EXPECT_EQ(HexToSysEx(QStringLiteral("F0zz F7")), QByteArray::fromHex("f000f7"));
    // A single digit left at the end is dropped.
    EXPECT_EQ(HexToSysEx(QStringLiteral("f0 7")), QByteArray::fromHex("f0"));
    EXPECT_TRUE(HexToSysEx(QString()).isEmpty());

    auto b = fake({}, {"Synth"});
    TMidiOutput out(b);
    // Unlike Send, SendSysEx does not open the device and throws while it is closed.
    EXPECT_THROW(out.SendSysEx(0, QStringLiteral("f0 01 f7")), zmidi::EMidiError);
    out.Open(0);
    out.SendSysEx(0, QStringLiteral("f0 01 f7"));
    ASSERT_EQ(b->sent.size(), 1u);
    EXPECT_EQ(b->sent[0], (std::vector<uint8_t>{0xF0, 0x01, 0xF7}));
}

// 52 messages are played but got ends at 51, because the one that starts with 0xF0 goes to
// OnSysExData. The notes carry their number n as the first data byte, so a swap or a loss would
// show at its place.
TEST(MidiLayer, MessagesFromTheSystemThreadArriveOnTheMainThreadInOrder)
{
    auto b = fake({"A", "B", "Keys"}, {});
    TMidiInput in(b);
    std::vector<std::array<int, 4>> got;
    bool onMain = true;
    QByteArray sysEx;
    in.OnMidiData = [&](int i, uint8_t s, uint8_t d1, uint8_t d2) {
        onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        got.push_back({i, s, d1, d2});
    };
    in.OnSysExData = [&](int, const QByteArray& data) { sysEx = data; };
    in.Open(2);
    std::vector<std::vector<uint8_t>> messages;
    for (int n = 0; n < 50; ++n)
        messages.push_back({0x90, uint8_t(n), 0x64});
    messages.push_back({0xC0, 0x05});
    messages.push_back({0xF0, 0x7E, 0xF7});
    b->play(2, messages);
    ASSERT_TRUE(waitFor([&] { return got.size() == 51; }));
    EXPECT_TRUE(onMain);
    for (int n = 0; n < 50; ++n)
        EXPECT_EQ(got[size_t(n)], (std::array<int, 4>{2, 0x90, n, 0x64}));
    // A two-byte message reaches the handler with its missing second data byte as 0.
    EXPECT_EQ(got[50], (std::array<int, 4>{2, 0xC0, 5, 0}));
    // The sysex was played last, so it may still be on its way when the 51st short message is in.
    EXPECT_TRUE(waitFor([&] { return !sysEx.isEmpty(); }));
    EXPECT_EQ(sysEx, QByteArray::fromHex("f07ef7"));
}

// Only a number pair after the last space is cut: "MIDI 1 20:0" becomes "MIDI 1". The colon
// between client and port, the 0 in Port-0 and names without such a pair stay as they are.
TEST(MidiLayer, PortNumbersOfTheSequencerAreNotPartOfAName)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"USB MIDI Keyboard:USB MIDI Keyboard MIDI 1 20:0", "USB MIDI Keyboard:USB MIDI Keyboard MIDI 1"},
                 {"USB MIDI Keyboard:USB MIDI Keyboard MIDI 1 24:0", "USB MIDI Keyboard:USB MIDI Keyboard MIDI 1"},
                 {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
                 {"system:midi_capture_1", "system:midi_capture_1"},
                 {"Synth", "Synth"}};
    for (const auto& c : cases)
        EXPECT_EQ(zmidi::withoutPortNumbers(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
}
