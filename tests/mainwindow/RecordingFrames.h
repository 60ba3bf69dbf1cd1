#pragma once

#include "pagekit/WorkFrame.h"

#include <QStringList>

// Work frames that write their calls into a shared list: "A.init", "A.Inout", "A.freed".
inline QStringList& frameCalls()
{
    static QStringList calls;
    return calls;
}

class RecordingFrame : public TWorkFrame {
public:
    explicit RecordingFrame(const QString& name) : name_(name) {}
    ~RecordingFrame() override { frameCalls() << name_ + QStringLiteral(".freed"); }
    void init() override
    {
        frameCalls() << name_ + QStringLiteral(".init");
        TWorkFrame::init();
    }
    void Inout() override
    {
        frameCalls() << name_ + QStringLiteral(".Inout");
        TWorkFrame::Inout();
    }

private:
    QString name_;
};

// Two page classes: the work area tells pages apart by their class.
class RecFrameA : public RecordingFrame {
    Q_OBJECT
public:
    RecFrameA() : RecordingFrame(QStringLiteral("A")) {}
};

class RecFrameB : public RecordingFrame {
    Q_OBJECT
public:
    RecFrameB() : RecordingFrame(QStringLiteral("B")) {}
};
