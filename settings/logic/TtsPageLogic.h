#pragma once
// The rules of the speech voices page that need no widget. QtCore only.
#include "platform/speech/SpeechEngine.h"

#include <QString>

namespace zset {

// A voice's language as the list shows it: Russian voices "Русский", English ones "Английский",
// any other as the engine names it.
QString voiceLanguageCaption(const QString& language);
// "name + blank + language" as the voice list shows a voice.
QString voiceEntry(const zspeech::Voice& voice);

// The text "Прослушать пример" speaks: every "<silence>" a pause of one second, after the English
// prefix. The tags are the announcements' own markup.
QString ttsSampleText(const QString& typed);

}  // namespace zset
