/*
 * Checks that text can be read on its background, first for the colour functions alone and then
 * for the two grids of the open window. addRow() and addTrack() fill the tables before open(),
 * then both themes are applied in turn and worstContrast() measures a picture of each grid. The
 * limit is 4.5 throughout, the ratio WCAG asks for normal text.
 */
#include "MainWindowFixture.h"
#include "controls/UnitZdkComponents.h"
#include "controls/ZdColor.h"
#include "mainwindow/TrackTable.h"

#include <QHash>

namespace {

// Black on white gives the top of the scale, 21, and equal colours the bottom, 1. The two greys
// sit on either side of the 4.5 limit: 0x77 on white just misses it with 4.48, 0x76 just passes
// with 4.54. The order of the arguments must not matter.
TEST(ContrastRatio, MatchesTheKnownPairs)
{
    const struct {
        QColor a, b;
        double ratio;
    } cases[] = {{Qt::black, Qt::white, 21.0}, {Qt::white, Qt::white, 1.0}, {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
                 {QColor(0x76, 0x76, 0x76), Qt::white, 4.54}, {Qt::black, QColor(0xFF, 0x44, 0x44), 6.16}};
    for (const auto& c : cases) {
        EXPECT_NEAR(zctl::contrastRatio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString() << " " << c.b.name().toStdString();
        EXPECT_DOUBLE_EQ(zctl::contrastRatio(c.a, c.b), zctl::contrastRatio(c.b, c.a));
    }
}

// Crosses 8 grounds with 8 inks. White on white has a ratio of 1 and has to be changed; white on
// black has 21 and must come back exactly as it went in.
TEST(ContrastRatio, ReadableOnKeepsAReadableColourAndMovesAnUnreadableOneJustEnough)
{
    const QColor grounds[] = {Qt::black, Qt::white, QColor(0x30, 0x30, 0x30), QColor(0x80, 0x80, 0x80), QColor(0x1D, 0x61, 0x1D),
                              QColor(0xFF, 0x44, 0x44), QColor(0x84, 0xC0, 0xFF), QColor(0x77, 0x77, 0x77)};
    const QColor inks[] = {Qt::black, Qt::white, Qt::gray, QColor(0x99, 0x33, 0x33), QColor(0xFF, 0xFF, 0x00),
                           QColor(0x00, 0x80, 0x00), QColor(0xCC, 0xCC, 0xCC), QColor(0x80, 0x80, 0xFF)};
    for (const QColor& bg : grounds)
        for (const QColor& fg : inks) {
            const QColor out = zctl::readableOn(fg, bg);
            EXPECT_GE(zctl::contrastRatio(out, bg), 4.5) << fg.name().toStdString() << " on " << bg.name().toStdString();
            if (zctl::contrastRatio(fg, bg) >= 4.5)
                EXPECT_EQ(out, fg);
        }
}

// The grids as a station sees them, in both themes: every text of every row against what it
// stands on, measured in the grabbed picture.
class RowContrastTest : public MainWindowFixture {
protected:
    // minutes is the start relative to now, negative for the past; dividing by 1440 turns it into
    // the days that startdatetime holds.
    void addRow(const QString& title, int type, double minutes, int prot, int hidden, int onAir, double deviation,
                const QString& speech, int rebuildTTS)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into playlist (title,type,startdatetime,protected,hidden,onAir,duration,deviation,speech,rebuildTTS,format) "
            "values (?,?,?,?,?,?,1800,?,?,?,'ДЖ')");
        // Placeholders count from 1, and the literal 1800 for duration uses none, so number 7 is
        // deviation.
        q.bind(1, title).bind(2, type).bind(3, zsys::Clock::nowDays() + minutes / 1440.0).bind(4, prot).bind(5, hidden);
        q.bind(6, onAir).bind(7, deviation).bind(8, speech).bind(9, rebuildTTS);
        q.exec();
    }
    void addTrack(const QString& title, int type, const QString& speech, int hidden)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into tracks (title,type,duration,speech,rebuildTTS,hidden,bpm,format) values (?,?,1800,?,0,?,120,'ДЖ')");
        q.bind(1, title).bind(2, type).bind(3, speech).bind(4, hidden);
        q.exec();
    }
    // The lowest contrast of the texts in each row: for every band of the row where something is
    // drawn, the strongest pixel against the band's most common colour (its ground).
    static double worstContrast(TzdGrid* grid, const QList<QPair<int, int>>& bands, QString* where)
    {
        const QImage img = grid->grab().toImage();
        double worst = 21;
        for (int slot = 0; slot < grid->PanelRows(); ++slot) {
            const QRect row = grid->GetSlotRect(slot);
            // A negative edge counts from the right side of the row: in a row 600 wide, {-184,
            // -76} covers x 416 up to, but not including, 524. This keeps the right-hand columns
            // in place at any grid width.
            for (const auto& [from, to] : bands) {
                const int left = from >= 0 ? from : row.width() + from;
                const int right = to >= 0 ? to : row.width() + to;
                QHash<QRgb, int> count;
                // Leaves out the first line of the row and the last few, so that what is drawn
                // along its edges is not measured as text.
                for (int y = row.top() + 1; y < row.bottom() - 3; ++y)
                    for (int x = left; x < right; ++x)
                        ++count[img.pixel(x, y)];
                QRgb ground = 0;
                int most = -1;
                // Takes the colour with the most pixels as the ground, which holds as long as the
                // writing covers less of the band than its background.
                for (auto it = count.cbegin(); it != count.cend(); ++it)
                    if (it.value() > most) {
                        most = it.value();
                        ground = it.key();
                    }
                // Smoothed text brings blended shades along with ink and ground, so one or two
                // colours mean a plain area.
                if (count.size() < 3)
                    continue;  // nothing written in this band
                // Smoothed edges fade into the ground and would score low even for good text, so
                // the strongest pixel speaks for the ink.
                double best = 1;
                for (auto it = count.cbegin(); it != count.cend(); ++it)
                    best = std::max(best, zctl::contrastRatio(QColor(it.key()), QColor(ground)));
                // where is written only when a lower ratio turns up, so it names the worst band;
                // with nothing drawn the result stays at 21.
                if (best < worst) {
                    worst = best;
                    *where = QString("%1 row %2, x %3..%4 on %5").arg(grid->objectName()).arg(slot).arg(left).arg(right).arg(QColor(ground).name());
                }
            }
        }
        return worst;
    }
};

TEST_F(RowContrastTest, EveryRowsTextReadsInBothThemes)
{
    // The rows differ in type, protection, hidden and on-air flags, deviation and speech, so that
    // differently coloured rows get measured.
    addRow("Отыгравшая песня", 1, -30, 10, 0, 0, 1, "", 0);
    addRow("Песня в эфире", 1, -1, 0, 0, 1, 1, "Привет", 1);
    addRow("Джингл точно", 2, 3, 0, 0, 0, 0, "Сейчас", 0);
    addRow("Реклама около", 3, 6, 0, 0, 0, 0.0002, "", 0);
    addRow("Передача", 4, 9, 0, 0, 0, 0.01, "", 0);
    addRow("Спецтрек", 5, 12, 0, 0, 0, 1, "", 0);
    addRow("Скрытая песня", 1, 15, 0, 1, 0, 1, "", 0);
    addRow("Личное", 7, 18, 0, 0, 0, 1, "", 0);
    // Exactly one day ahead, so the row falls on tomorrow's date at whatever hour the test runs.
    addRow("Песня за полночь", 1, 24 * 60, 0, 0, 0, 1, "", 0);
    // Odd numbers get a speech text, and number 3 is hidden as well.
    for (int i = 0; i < 6; ++i)
        addTrack(QString("Песня библиотеки %1").arg(i), 1, i % 2 ? "Диктор" : "", i == 3);
    open();
    form->resize(1366, 768);
    for (bool dark : {true, false}) {
        // The key is written first because updatePrefsUI() takes the theme from the ini.
        App->Ini->writeBool("ui", "dark", dark);
        form->updatePrefsUI();
        form->refreshTracks("all");
        form->FDTablePlaylist->First();
        QString where;
        // Time, title, length, tag and speech mark of the playlist; title, length, tempo and
        // format words, speech mark of the library.
        const double playlist = worstContrast(form->zdGridPlaylist, {{49, 139}, {144, 400}, {-184, -76}, {-72, -26}}, &where);
        EXPECT_GE(playlist, 4.5) << (dark ? "dark: " : "light: ") << where.toStdString();
        const double library = worstContrast(form->zdGridTracks, {{5, 300}, {-352, -286}, {-283, -246}, {-245, -135}, {-39, -1}}, &where);
        EXPECT_GE(library, 4.5) << (dark ? "dark: " : "light: ") << where.toStdString();
    }
}

}  // namespace
