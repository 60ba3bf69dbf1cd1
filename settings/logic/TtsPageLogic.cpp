/*
 * Builds the captions of the voice list and the text of the spoken sample from their arguments
 * alone.
 */
#include "settings/logic/TtsPageLogic.h"

namespace zset {

QString voiceLanguageCaption(const QString& language)
{
    if (zspeech::isRussian(language))
        return QStringLiteral("Русский");
    // The hyphen keeps longer codes out: en-US gets the English caption, enm comes back as it is.
    if (language == QLatin1String("en") || language.startsWith(QLatin1String("en-")))
        return QStringLiteral("Английский");
    return language;
}

QString voiceEntry(const zspeech::Voice& voice)
{
    return voice.name + QLatin1Char(' ') + voiceLanguageCaption(voice.language);
}

QString ttsSampleText(const QString& typed)
{
    QString text = typed;
    text.replace(QStringLiteral("<silence>"), QStringLiteral("<silence msec=\"1000\"/>"));
    return QStringLiteral("Broadcasting voice test. ") + text;
}

}  // namespace zset
