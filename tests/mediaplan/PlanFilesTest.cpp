#include "programming/ScheduleXLSparser_logic.h"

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
        EXPECT_LT(p.cells.count(), 300);
        EXPECT_TRUE(logged.contains(QStringLiteral("parse: colAmount=%1, rowAmount=%2").arg(c.cols).arg(c.rows)));
        EXPECT_EQ(p.hint, QStringLiteral("Открываем ") + QString::fromUtf8(c.file));
        EXPECT_EQ(p.listing(), Step::OpenCalendar);
        EXPECT_EQ(p.blocksCol, c.blocksCol);
        EXPECT_EQ(p.startCol, c.startCol);
        EXPECT_EQ(p.dayRow, c.dayRow);
        EXPECT_EQ(p.pickStartDate(c.start), Step::Recognised);
        EXPECT_EQ(p.hint, QStringLiteral("Распознано. Проверьте список выходов"));
        ASSERT_FALSE(p.list.isEmpty());
        EXPECT_EQ(p.list.first(), QStringLiteral("// ") + QString::fromUtf8(c.file));
        EXPECT_EQ(p.list.mid(1), c.airings);
    }
}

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
