#pragma once

#include <QString>

// What the core asks of the web module (WebDataModule), which registers itself when it is made
// and leaves when it goes; the core never needs the module's own header.
class IWebModule {
public:
    virtual ~IWebModule() = default;
    // The start's update step: true when a downloaded update is being installed (the start stops).
    virtual bool installUpdate() = 0;
};

// The web module once made, null before and after; any thread.
IWebModule* webModule();
void setWebModule(IWebModule* module);

// The spoken name of an hour (0..23); -1: of the present hour near its top ("начало часа" otherwise).
QString humanTimePhrase(int casse);
