/*
 * Runs ImportLogic on real .xls files without any window. The calls have an order: readXLS loads
 * the cells, listing finds the time column, start column and day row and asks for the calendar,
 * and pickStartDate then turns the marks into dated airings. What the operator would see comes out
 * in two fields, hint for the status line and list for the airings, so the tests compare those
 * texts exactly. Files that cannot be read, or only in part, must explain themselves through the
 * same two fields.
 */
#include "programming/logic/ScheduleXLSparser_logic.h"
#include "xls/XLSFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

using namespace mediaplan;

namespace {

QString fixture(const char* name) { return QStringLiteral(ZRV_FIXTURES "/xls/") + QString::fromUtf8(name); }

}  // namespace

// Plans written by independent programs: text times and day numbers (python's xlwt), numeric
// "hh:mm" times and day texts with month names (LibreOffice).
TEST(MediaPlanFiles, PlansFromOtherWritersGivePositionsAndAirings)
{
    // The positions count from 0. The first case starts on the 20th, yet days 1 and 2 stay in
    // November, so the picked date gives plain day numbers their month and is no lower limit. In
    // the second case the day texts name their months, and the airings run on into December.
    struct {
        const char* file;
        int cols, rows;
        int blocksCol, startCol, dayRow;
        QDate start;
        QStringList airings;
    } const cases[] = {
        {"mp_xlwt.xls", 256, 65536, 1, 2, 3, QDate(2026, 11, 20),
         {QStringLiteral("01.11.2026 07:20:00"), QStringLiteral("01.11.2026 08:20:00"), QStringLiteral("01.11.2026 09:20:00"),
          QStringLiteral("02.11.2026 18:05:00"), QStringLiteral("30.11.2026 07:20:00"),
          QStringLiteral("30.11.2026 12:35:00")}},
        {"mp_lo.xls", 7, 6, 1, 2, 2, QDate(2026, 11, 1),
         {QStringLiteral("28.11.2026 06:40:00"), QStringLiteral("28.11.2026 08:45:00"), QStringLiteral("29.11.2026 07:15:00"),
          QStringLiteral("30.11.2026 08:45:00"), QStringLiteral("01.12.2026 06:40:00"),
          QStringLiteral("01.12.2026 07:15:00"), QStringLiteral("02.12.2026 08:45:00")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ImportLogic p;
        QStringList logged;
        p.log = [&logged](const QString& l) { logged << l; };
        ASSERT_TRUE(p.readXLS(fixture(c.file)));
        EXPECT_EQ(p.cells.cols, c.cols);
        EXPECT_EQ(p.cells.rows, c.rows);
        // The first sheet spans 256 by 65536 positions, over 16 million; the low count shows that
        // just the filled cells are kept.
        EXPECT_LT(p.cells.count(), 300);
        EXPECT_TRUE(logged.contains(QStringLiteral("parse: colAmount=%1, rowAmount=%2").arg(c.cols).arg(c.rows)));
        EXPECT_EQ(p.hint, QStringLiteral("Открываем ") + QString::fromUtf8(c.file));
        // Positions are set by this call, so it has to come before they are compared and before a
        // date is picked.
        EXPECT_EQ(p.listing(), Step::OpenCalendar);
        EXPECT_EQ(p.blocksCol, c.blocksCol);
        EXPECT_EQ(p.startCol, c.startCol);
        EXPECT_EQ(p.dayRow, c.dayRow);
        EXPECT_EQ(p.pickStartDate(c.start), Step::Recognised);
        EXPECT_EQ(p.hint, QStringLiteral("Распознано. Проверьте список выходов"));
        ASSERT_FALSE(p.list.isEmpty());
        EXPECT_EQ(p.list.first(), QStringLiteral("// ") + QString::fromUtf8(c.file));
        // The first line is a comment with the file's name; the airings follow in time order.
        EXPECT_EQ(p.list.mid(1), c.airings);
    }
}

// A failed read returns false, leaves no cells and names the file without its folder. The same
// object is used twice, so a failure must not spoil the next attempt's hint.
TEST(MediaPlanFiles, AFileTheLibraryCannotReadSaysSo)
{
    ImportLogic p;
    EXPECT_FALSE(p.readXLS(QStringLiteral(ZRV_FIXTURES "/xls/make_fixtures.sh")));
    EXPECT_EQ(p.hint, QStringLiteral("Не могу прочитать make_fixtures.sh"));
    EXPECT_EQ(p.cells.count(), 0);
    EXPECT_FALSE(p.readXLS(QStringLiteral("/nonexistent/plan.xls")));
    EXPECT_EQ(p.hint, QStringLiteral("Не могу прочитать plan.xls"));
}

TEST(MediaPlanFiles, AnXlsxOrAFileWithAPasswordSaysWhatToDo)
{
    QTemporaryDir dir;
    const QString renamed = dir.filePath(QStringLiteral("план.xls"));
    {
        QFile f(renamed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length 8 is needed because the bytes contain zeros; without it QByteArray would stop
        // at the first one. The name ends in .xls, so the format has to be recognised from the
        // content.
        f.write(QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + QByteArray(600, '\0'));  // a zip, as .xlsx files are
    }
    ImportLogic p;
    EXPECT_FALSE(p.readXLS(renamed));
    EXPECT_EQ(p.hint, QStringLiteral("Не могу прочитать план.xls: это файл .xlsx, сохраните его в Excel как "
                                     "«Книга Excel 97-2003» (.xls)"));
    EXPECT_FALSE(p.readXLS(QStringLiteral(ZRV_FIXTURES "/xls/lo_encrypted.xls")));
    EXPECT_EQ(p.hint, QStringLiteral("Не могу прочитать lo_encrypted.xls: файл защищён паролем, снимите пароль в Excel "
                                     "и сохраните файл заново"));
    EXPECT_EQ(p.cells.count(), 0);
}

// A plan whose file holds a cell the library cannot take (a column past the last one): the list
// says how many cells could not be read, and the airings that could are there.
TEST(MediaPlanFiles, APlanWithDamagedCellsSaysHowManyCouldNotBeRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.xls"));
    const double marker = 98765.4321;
    {
        TXLSFile f;
        TCells& cells = f.Workbook().Sheets().Item(0).Cells();
        // Days 1 to 3 stand in row 2, columns 2 to 4, and the times 7:20, 8:20 and 9:20 below them
        // in column 1. The marks are all in column 2, so the three airings fall on day 1.
        for (int d = 1; d <= 3; ++d)
            cells.Cell(2, 1 + d)->SetValue(std::int64_t(d));
        for (int t = 0; t < 3; ++t) {
            cells.Cell(4 + t, 1)->SetValue(QStringLiteral("%1:20").arg(7 + t).toStdU16String());
            cells.Cell(4 + t, 2)->SetValue(std::u16string(u"x"));
        }
        // This cell lies away from the plan, so losing it costs no airing. Its value needs a full
        // eight-byte double, which makes it findable in the saved bytes.
        cells.Cell(8, 5)->SetValue(marker);
        f.SaveAs(QFile::encodeName(path).toStdString());
    }
    {
        // The number record's column (just before its format index and value) made 300.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const int at = bytes.indexOf(QByteArray(reinterpret_cast<const char*>(&marker), sizeof marker));
        // Also catches -1, when the value is not found, before the bytes ahead of it are touched.
        ASSERT_GT(at, 4);
        // The column is stored low byte first: 300 is 44 plus 1 times 256. An .xls sheet has
        // columns 0 to 255, so 300 is out of range.
        bytes[at - 4] = char(300 & 0xff);
        bytes[at - 3] = char(300 >> 8);
        // readAll left the position at the end; without going back, the write would append a
        // second copy. The size is unchanged, so the old content is fully overwritten.
        f.seek(0);
        f.write(bytes);
    }
    ImportLogic p;
    ASSERT_TRUE(p.readXLS(path));
    EXPECT_EQ(p.cells.unread, 1);
    p.listing();
    // An unread cell does not stop recognition. The step is the same as for a whole file, and just
    // the hint and the extra comment line in the list tell of the loss.
    EXPECT_EQ(p.pickStartDate(QDate(2026, 11, 1)), Step::Recognised);
    EXPECT_EQ(p.hint, QStringLiteral("Были ошибки в распознавании. См.список"));
    EXPECT_EQ(p.list, QStringList({QStringLiteral("// damaged.xls"), QStringLiteral("// Не прочитано ячеек: 1"),
                                   QStringLiteral("01.11.2026 07:20:00"), QStringLiteral("01.11.2026 08:20:00"),
                                   QStringLiteral("01.11.2026 09:20:00")}));
}
