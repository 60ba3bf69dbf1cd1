#pragma once
// A MIDI backend with named ports that counts opens and records what was sent; a test plays
// messages into an open input from a thread of its own, as the system would.
#include "platform/midi/Midi.h"

#include <map>
#include <mutex>
#include <thread>

class FakeMidiBackend : public zmidi::Backend {
public:
    QStringList ins, outs;
    std::map<int, int> inputOpens, outputOpens;
    std::vector<std::vector<uint8_t>> sent;
    QStringList failingInputs;  // names whose open fails

    QStringList inputNames() override { return ins; }
    QStringList outputNames() override { return outs; }
    std::unique_ptr<zmidi::InPort> openInput(int index, Receiver receive) override
    {
        if (failingInputs.contains(ins.value(index)))
            throw zmidi::EMidiError(QStringLiteral("device busy"));
        ++inputOpens[index];
        auto port = std::make_unique<Port>(this, index);
        std::lock_guard lock(mutex);
        receivers[index] = std::move(receive);
        return port;
    }
    std::unique_ptr<zmidi::OutPort> openOutput(int index) override
    {
        ++outputOpens[index];
        return std::make_unique<Out>(this);
    }
    // Plays messages into input index from another thread, as the system's callback thread would.
    void play(int index, const std::vector<std::vector<uint8_t>>& messages)
    {
        std::thread t([&] {
            Receiver r;
            {
                std::lock_guard lock(mutex);
                r = receivers[index];
            }
            if (r)
                for (const auto& m : messages)
                    r(m);
        });
        t.join();
    }
    bool isOpenInput(int index)
    {
        std::lock_guard lock(mutex);
        return receivers.count(index) && receivers[index];
    }

private:
    struct Port : zmidi::InPort {
        Port(FakeMidiBackend* b, int i) : b(b), i(i) {}
        ~Port() override
        {
            std::lock_guard lock(b->mutex);
            b->receivers[i] = nullptr;
        }
        FakeMidiBackend* b;
        int i;
    };
    struct Out : zmidi::OutPort {
        explicit Out(FakeMidiBackend* b) : b(b) {}
        void send(const std::vector<uint8_t>& bytes) override { b->sent.push_back(bytes); }
        FakeMidiBackend* b;
    };
    std::mutex mutex;
    std::map<int, Receiver> receivers;
};
