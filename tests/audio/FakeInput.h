#pragma once
// A capture device fed by the test: start() hands the library's sink to the test.
#include "platform/audio/AudioLib.h"

#include <functional>

namespace zaudio::test {

class FakeInput : public CaptureDevice {
public:
    explicit FakeInput(std::function<void(const float*, int)>* sink) : sink_(sink) {}
    bool start(std::function<void(const float*, int)> sink) override
    {
        *sink_ = std::move(sink);
        return true;
    }
    void stop() override { *sink_ = nullptr; }

private:
    std::function<void(const float*, int)>* sink_;
};

}  // namespace zaudio::test
