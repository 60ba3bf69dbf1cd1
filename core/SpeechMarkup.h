#pragma once
#include <QString>

// The announcement texts' own markup as SSML for the speech engine: "<silence>" (a 1 s pause, or
// msec="N"), <rate speed="N"> and <pitch middle="N"> (-10..10, closed by </rate>, </pitch> or the end
// of the text). Any other "&", "<" and ">" is text and is escaped.
QString speechToSsml(const QString& text);
