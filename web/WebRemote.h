#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

// One active row of table fx as the remote control lists it.
struct TWebFxRow {
    QString filename;
    QString title;
    QByteArray avatara;  // picture BLOB, may be empty
};

// What the remote-control server asks of the main window, the engine and the effects database.
// Called on the main thread only (the server hands every call over and waits).
class IWebRemote {
public:
    virtual ~IWebRemote() = default;
    // Starts the next playlist row on air; false when refused.
    virtual bool PlayButtonClick(int fromId, bool manually) = 0;
    virtual void mytoast(const QString& text) = 0;
    virtual void bassPlay(int player, const QString& filename, int id) = 0;
    virtual void bassSetVol(int player, float volume, int fadeMs) = 0;
    // "select * from fx where active=1", in the order returned.
    virtual std::vector<TWebFxRow> activeFx() = 0;
};

// The real one: the main window, App's players and App's effects database.
std::unique_ptr<IWebRemote> createAppWebRemote();
