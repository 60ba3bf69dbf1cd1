/*
 * Turns the announcement markup into one SSML document in a single pass from left to right. Text
 * between tags is escaped and copied, a silence becomes a break, and rate and pitch become prosody
 * elements. Open elements are kept on a stack, because the source tags may overlap while SSML
 * elements must nest.
 */
#include "core/SpeechMarkup.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

void appendEscaped(QString& out, QStringView text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
}

// The number of attribute `name` in a tag's attribute text; def when absent.
int attribute(const QString& attrs, const QString& name, int def)
{
    // Quotes around the number are optional. Only whole digits are taken, so "1.5" reads as 1, and
    // a number too large for int reads as 0 rather than def.
    static const QRegularExpression re(QStringLiteral("(\\w+)\\s*=\\s*[\"']?\\s*([-+]?\\d+)"));
    for (auto it = re.globalMatch(attrs); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1).compare(name, Qt::CaseInsensitive) == 0)
            return m.captured(2).toInt();
    }
    return def;
}

// The full opening element is kept so that it can be written again with the same value after an
// outer element closes.
struct Open {
    QString name;  // "rate" or "pitch"
    QString ssml;  // its opening element
};

}  // namespace

QString speechToSsml(const QString& text)
{
    static const QRegularExpression tag(QStringLiteral("<\\s*(/?)\\s*(silence|rate|pitch)\\b([^<>]*?)(/?)\\s*>"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString out = QStringLiteral("<speak>");
    std::vector<Open> open;
    qsizetype pos = 0;
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Copies the text between the previous tag and this one; pos then skips the tag itself.
        appendEscaped(out, QStringView(text).mid(pos, m.capturedStart() - pos));
        pos = m.capturedEnd();
        const bool closing = !m.captured(1).isEmpty();
        const QString name = m.captured(2).toLower();
        const QString attrs = m.captured(3);
        if (name == QLatin1String("silence")) {
            if (closing)
                continue;
            // A pause is held to 0..60000 ms, so msec="90000" gives one minute.
            const int ms = std::clamp(attribute(attrs, QStringLiteral("msec"), 1000), 0, 60000);
            out += QStringLiteral("<break time=\"%1ms\"/>").arg(ms);
            continue;
        }
        if (closing) {
            // Searched from the top of the stack, so a closing tag ends the innermost element of
            // its name.
            const auto found = std::find_if(open.rbegin(), open.rend(), [&](const Open& o) { return o.name == name; });
            if (found == open.rend()) {
                // A closing tag with nothing to close is kept as visible text.
                appendEscaped(out, m.captured(0));
                continue;
            }
            // SSML nests strictly: close down to it, then reopen the ones inside it
            const size_t at = size_t(std::distance(found, open.rend())) - 1;
            // For rate, pitch, then </rate>, at is 0: both elements are closed, rate is removed
            // and pitch is opened again.
            for (size_t i = open.size(); i > at; --i)
                out += QLatin1String("</prosody>");
            open.erase(open.begin() + qsizetype(at));
            for (size_t i = at; i < open.size(); ++i)
                out += open[i].ssml;
            continue;
        }
        QString ssml;
        if (name == QLatin1String("rate")) {
            // speed 10 is three times as fast, -10 a third
            const int speed = std::clamp(attribute(attrs, QStringLiteral("speed"), 0), -10, 10);
            // Speed 5 gives 100 * 3^0.5, that is 173%; 0 gives 100%.
            ssml = QStringLiteral("<prosody rate=\"%1%\">").arg(qRound(100 * std::pow(3.0, speed / 10.0)));
        } else {
            // Each step is 5 percent: -3 gives "-15%", and the limits are -50% and +50%.
            const int middle = std::clamp(attribute(attrs, QStringLiteral("middle"), 0), -10, 10);
            ssml = QStringLiteral("<prosody pitch=\"%1%2%\">").arg(middle < 0 ? QStringLiteral("-") : QStringLiteral("+")).arg(std::abs(middle) * 5);
        }
        out += ssml;
        open.push_back({name, ssml});
    }
    appendEscaped(out, QStringView(text).mid(pos));
    // Tags left open end with the text; each stack entry has exactly one unclosed element.
    for (size_t i = 0; i < open.size(); ++i)
        out += QLatin1String("</prosody>");
    out += QStringLiteral("</speak>");
    return out;
}
