#pragma once

#include <QString>
#include <vector>

namespace zsys {

// The call stack here, one frame a line; skip leaves out the innermost frames.
QString currentTrace(int skip = 0);

// Base of our own error classes: the stack is taken where the error is thrown (cheap: raw
// frame addresses), and turned into text only when someone asks for it.
class TracedError {
public:
    virtual ~TracedError() = default;
    QString trace() const;

protected:
    TracedError();

private:
    std::vector<const void*> frames_;
};

}  // namespace zsys
