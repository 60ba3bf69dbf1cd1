/*
 * Answers getHumanTime by handing its argument unchanged to humanTimePhrase.
 */
#include "web/WebUnit.h"
#include "core/WebModulePort.h"

#include "platform/sys/Clock.h"

QString TWebDataModule::getHumanTime(int casse) { return humanTimePhrase(casse); }
