#pragma once

#include <functional>

#include <QCursor>
#include <QString>

// What the controls take from the program that hosts them, set once at its start. The controls
// know nothing of the program itself; a hook left empty falls back to the standard behaviour.
namespace zctl {

struct ControlHooks {
    // The program's own cursor by its number; a cursor without a pixmap means the standard one.
    std::function<QCursor(int cursorNo)> cursor;
    // A line for the program's log; empty: the line goes to stderr.
    std::function<void(const QString& line)> log;
};

void setControlHooks(ControlHooks hooks);
const ControlHooks& controlHooks();

}  // namespace zctl
