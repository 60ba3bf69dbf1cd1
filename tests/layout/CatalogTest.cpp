/*
 * Reads the sources as text and collects the class names that two patterns recognise as windows,
 * then reports those the window catalog does not list. A class is found by its base or by a
 * constructor that passes a window flag to QWidget.
 */
#include "mainwindow/WindowCatalog.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// A new dialog or window class cannot be missed by the layout walk: every class the sources
// make a top-level window of is in the catalog.
TEST(WindowCatalog, HoldsEveryWindowClassOfTheSources)
{
    QSet<QString> listed;
    for (const zwin::WindowEntry& e : zwin::windowCatalog())
        listed << e.className;
    const QRegularExpression dialog(QStringLiteral(R"(class\s+(\w+)\s*:\s*public\s+(QDialog|QMainWindow|TMenuFrame)\b)"));
    // The \1 demands the same name on both sides of the colons, which makes it a constructor.
    const QRegularExpression window(QStringLiteral(R"((\w+)::\1\([^)]*\)\s*:\s*QWidget\(\s*\w+\s*,\s*Qt::(Window|Tool)\b)"));
    QStringList missing;
    for (const char* folder : {"core", "mainwindow", "programming", "settings", "controls"}) {
        // Without the Subdirectories flag the iterator stays in the folder itself.
        QDirIterator it(QStringLiteral(ZRV_SOURCE_DIR "/") + QString::fromUtf8(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")});
        while (it.hasNext()) {
            QFile f(it.next());
            // An unreadable file ends the test instead of passing as one without windows.
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            for (const QRegularExpression* re : {&dialog, &window}) {
                auto m = re->globalMatch(text);
                while (m.hasNext()) {
                    const QString cls = m.next().captured(1);
                    if (!listed.contains(cls) && !missing.contains(cls))
                        missing << cls;
                }
            }
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << "not in the window catalog: " << missing.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
