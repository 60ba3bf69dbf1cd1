#include "core/WebUnit.h"

#include "core/AppUnit.h"
#include "programming/ScheduleStore.h"

TWebDataModule* WebDataModule = nullptr;

TWebDataModule::TWebDataModule(QObject* parent) : QObject(parent) {}

TWebDataModule::~TWebDataModule() = default;

bool TWebDataModule::installUpdate()
{
    // No update is waiting until the update client is there.
    return false;
}

void TWebDataModule::createScheduleFor(const QString& format, int id)
{
    zsched::createScheduleFor(format, id);
}
