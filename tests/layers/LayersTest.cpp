// The program's layers as its folders draw them (cmake/ZrvApp.cmake): a file includes headers of
// its own layer and the layers below only, and the logic includes no Qt module but QtCore.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct Layer {
    const char* folder;  // with its slash; the longest match names a file's layer
    int rank;            // a file includes from its rank and below
    bool logic;          // QtCore only
};

// Folders of one rank may include each other (the logic is one library, the windows another),
// except that nothing below the main window includes it: the pages and the web module reach it
// through core/MainFormPorts.h.
const Layer kLayers[] = {
    {"platform/", 0, false},         {"xls/", 0, true},
    {"core/", 1, true},              {"air/", 2, true},
    {"programme/", 2, true},         {"mainwindow/logic/", 2, true},
    {"settings/logic/", 2, true},    {"programming/logic/", 2, true},
    {"controls/", 3, false},         {"pagekit/", 4, false},
    {"web/", 5, false},              {"settings/", 5, false},
    {"programming/", 5, false},      {"mainwindow/", 6, false},
    {"app/", 7, false},
};

const Layer* layerOf(const QString& path)
{
    const Layer* best = nullptr;
    for (const Layer& l : kLayers)
        if (path.startsWith(QLatin1String(l.folder)) && (!best || qstrlen(l.folder) > qstrlen(best->folder)))
            best = &l;
    return best;
}

struct Include {
    QString file;
    int line;
    QString header;
    bool quoted;
};

std::vector<Include> includesUnder(const QString& root)
{
    static const QRegularExpression re(QStringLiteral("^\\s*#\\s*include\\s*([<\"])([^>\"]+)[>\"]"));
    std::vector<Include> out;
    for (const Layer& l : kLayers) {
        const QString dir = root + QLatin1Char('/') + QLatin1String(l.folder);
        QDirIterator it(dir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(root).relativeFilePath(path);
            if (layerOf(rel) != &l)
                continue;  // a subfolder with a layer of its own
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            int n = 0;
            while (!f.atEnd()) {
                ++n;
                const auto m = re.match(QString::fromUtf8(f.readLine()));
                if (m.hasMatch())
                    out.push_back({rel, n, m.captured(2), m.captured(1) == QLatin1String("\"")});
            }
        }
    }
    return out;
}

class Layers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { includes_ = new std::vector<Include>(includesUnder(QStringLiteral(ZRV_SOURCE_DIR))); }
    static void TearDownTestSuite() { delete includes_; }
    static std::vector<Include>* includes_;
};
std::vector<Include>* Layers::includes_ = nullptr;

TEST_F(Layers, TheSourceTreeIsRead)
{
    // A wrong root would make every other test pass on nothing.
    EXPECT_GT(includes_->size(), 1000u);
}

TEST_F(Layers, NoFileIncludesAHeaderOfAHigherLayerOrTheMainWindowFromBelowIt)
{
    QStringList wrong;
    for (const Include& inc : *includes_) {
        if (!inc.quoted)
            continue;
        const Layer* from = layerOf(inc.file);
        const Layer* to = layerOf(inc.header);
        if (!from || !to || from == to)
            continue;
        if (to->rank > from->rank)
            wrong << inc.file + QLatin1Char(':') + QString::number(inc.line) + QStringLiteral(" -> ") + inc.header;
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Layers, ControlsKnowNothingOfTheProgram)
{
    // The controls' only header from the logic is the data source their grids read.
    QStringList wrong;
    for (const Include& inc : *includes_)
        if (inc.quoted && inc.file.startsWith(QLatin1String("controls/")) && !inc.header.startsWith(QLatin1String("controls/")) &&
            inc.header != QLatin1String("core/ZdDataSource.h"))
            wrong << inc.file + QStringLiteral(" -> ") + inc.header;
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Layers, TheLogicIncludesNoQtModuleButQtCore)
{
    const QString qtHeaders = QLibraryInfo::path(QLibraryInfo::HeadersPath);
    ASSERT_TRUE(QFileInfo::exists(qtHeaders + QStringLiteral("/QtCore/QString")));
    QStringList wrong;
    for (const Include& inc : *includes_) {
        const Layer* from = layerOf(inc.file);
        if (inc.quoted || !from || !from->logic || !inc.header.startsWith(QLatin1Char('Q')))
            continue;
        const QString h = inc.header;
        const bool core = h.contains(QLatin1Char('/')) ? h.startsWith(QLatin1String("QtCore/"))
                                                      : QFileInfo::exists(qtHeaders + QStringLiteral("/QtCore/") + h);
        if (!core)
            wrong << inc.file + QLatin1Char(':') + QString::number(inc.line) + QStringLiteral(" <") + h + QLatin1Char('>');
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
