/*
 * Checks the library search and some helpers for names and file times. A search has two steps:
 * doSearch turns the typed text into terms and a field kept in App, then a filter made from these
 * and the column names is applied to each row. The plain functions are called directly on TApp
 * without an instance. The filter tests need a running App, because the search state, the log and
 * the signal belong to it.
 */
#include "core/AppUnit.h"
#include "support/AppFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The filter over a list of titles, as the library runs it: upper-cased once per row.
QStringList filterTitles(TApp& app, const QStringList& titles, const QString& typed)
{
    // Must come before the filter is made, since the filter is built from the terms and field that
    // this call leaves in app.
    app.doSearch(typed);
    const TApp::TrackFilter f = app.FDTableTracksFilter({"id", "title", "comments"});
    QStringList out;
    for (const QString& t : titles)
        if (TApp::FDTableTracksFilterRecord(f, t, t.toUpper()))
            out << t;
    return out;
}

// The terms come in a fixed order: the text, the same keys in the other keyboard layout, then
// blanks replaced by _ and by -. A comma adds each part followed by its twin. The field: word is
// cut out wherever it stands, and without it the field is title. Quotes vanish from the text but
// still become Э in its twin.
TEST(SearchTerms, TypedTextLayoutTwinBlankVariantsAndLongWords)
{
    const struct {
        const char* typed;
        QStringList terms;
        const char* field;
    } cases[] = {
        {"ghbdtn", {"ghbdtn", "привет"}, "title"},
        {"руддщ", {"руддщ", "hello"}, "title"},
        {"Best of the 80's",
         {"Best of the 80's", "Иуые ща еру 80эы", "Best_of_the_80's", "Best-of-the-80's"}, "title"},
        {"love field:filename mp3", {"love mp3", "дщму ьз3", "love_mp3", "love-mp3"}, "filename"},
        {"field:comments nonempty", {"nonempty", "тщтуьзен"}, "comments"},
        {"Metallica,Nothing", {"Metallica,Nothing", "ЬуефддшсфбТщерштп", "Metallica", "Ьуефддшсф", "Nothing",
                               "Тщерштп"}, "title"},
        {"say \"hi\"", {"say hi", "ыфн ЭршЭ", "say_hi", "say-hi"}, "title"},
    };
    for (const auto& c : cases) {
        QString field;
        EXPECT_EQ(TApp::searchTerms(QString::fromUtf8(c.typed), field), c.terms) << c.typed;
        EXPECT_EQ(field, QString::fromUtf8(c.field)) << c.typed;
    }
}

// The string holds 32 keys, plain and shifted, which makes 64 characters. Each must map to one
// character and back, or the twin could not be undone; blanks, digits and the exclamation mark
// stay as they are.
TEST(SearchTerms, TheTwinOfTheTwinIsTheText)
{
    const QString all = QStringLiteral("qwertyuiop[]asdfghjkl;'zxcvbnm,.QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>");
    EXPECT_EQ(TApp::layoutTwin(all).size(), 64);
    EXPECT_EQ(TApp::layoutTwin(TApp::layoutTwin(all)), all);
    EXPECT_EQ(TApp::layoutTwin("Ghbdtn 80!"), QStringLiteral("Привет 80!"));
}

// Traced for the first case: the folder goes, the last four characters go and leave 01 - Intro,
// then leading digits and punctuation go and leave Intro. Four characters are cut whatever the
// extension, hence song. from song.flac and nothing from abc. A name of digits alone keeps them.
TEST(TitleFromFilename, LeadingNumbersGoTheExtensionsFourCharactersGo)
{
    const struct {
        const char* file;
        const char* title;
    } cases[] = {
        {"/music/01 - Intro.mp3", "Intro"},
        {"C:\\Music\\02. Песня.mp3", "Песня"},
        {"2020.mp3", "2020"},
        {"song.flac", "song."},
        {"abc", ""},
        {"", ""},
        {"@Home.wav", "Home"},  // the at sign counts with the leading punctuation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TApp::getTitleFromFilename(QString::fromUtf8(c.file)), QString::fromUtf8(c.title)) << c.file;
    }
}

// A run of quotes first becomes one, which is then doubled. Three quotes before x therefore end as
// two, the single one after it also as two, and a pair stays a pair.
TEST(StripQuotes, RunsCollapseThenEachQuoteDoubles)
{
    EXPECT_EQ(TApp::stripQuotes("plain"), QStringLiteral("plain"));
    EXPECT_EQ(TApp::stripQuotes("a\"b"), QStringLiteral("a\"\"b"));
    EXPECT_EQ(TApp::stripQuotes("a\"\"b"), QStringLiteral("a\"\"b"));
    EXPECT_EQ(TApp::stripQuotes("\"\"\"x\""), QStringLiteral("\"\"x\"\""));
}

TEST(FileAgeC, PackedLocalTimeOfTheFileElseNow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QDateTime when(QDate(2025, 7, 14), QTime(13, 45, 31));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    const int packed = TApp::FileAgeC(path);
    // The high half is the date: 2025 - 1980 = 45, month 7, day 14. The low half is the time: 13
    // hours, 45 minutes and 31 / 2 = 15, as seconds are kept in steps of two.
    EXPECT_EQ(packed, ((45 << 9 | 7 << 5 | 14) << 16) | (13 << 11 | 45 << 5 | 15));
    // From here to useSystem there are only EXPECT checks, which do not leave the test early; an
    // ASSERT could leave the fixed clock to later tests.
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0)));
    EXPECT_EQ(TApp::FileAgeC(dir.filePath("missing.mp3")), TApp::packDateTime(QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0))));
    // A folder is treated like a missing file: it also gives the current time.
    EXPECT_EQ(TApp::FileAgeC(dir.path()), TApp::FileAgeC(dir.filePath("missing.mp3")));
    zsys::Clock::useSystem();
}

class TrackFilterTest : public AppFixture {};

TEST_F(TrackFilterTest, WrongLayoutAndCaseFindTheSameTitles)
{
    const QStringList titles{"Привет, мир", "ПРИВЕТ", "пРиВеТ sunshine", "Hello", "HELLO world", "Прощай"};
    EXPECT_EQ(filterTitles(*App, titles, "ghbdtn"), QStringList({"Привет, мир", "ПРИВЕТ", "пРиВеТ sunshine"}));
    EXPECT_EQ(filterTitles(*App, titles, "руддщ"), QStringList({"Hello", "HELLO world"}));
    EXPECT_EQ(filterTitles(*App, titles, ""), titles);
    EXPECT_EQ(filterTitles(*App, titles, "\""), titles);  // a lone quote searches nothing
}

// With a field named, empty and nonempty are conditions on the column and not text to look for.
// The column is the index in the list passed in, counted from 0, so comments is 2.
TEST_F(TrackFilterTest, EmptyAndNonemptyTestTheNamedColumn)
{
    App->doSearch("field:comments nonempty");
    const TApp::TrackFilter f = App->FDTableTracksFilter({"id", "title", "comments"});
    EXPECT_EQ(f.column, 2);
    EXPECT_TRUE(TApp::FDTableTracksFilterRecord(f, "живой звук", "ЖИВОЙ ЗВУК"));
    EXPECT_FALSE(TApp::FDTableTracksFilterRecord(f, "", ""));
    App->doSearch("field:comments empty");
    const TApp::TrackFilter g = App->FDTableTracksFilter({"id", "title", "comments"});
    EXPECT_TRUE(TApp::FDTableTracksFilterRecord(g, "", ""));
    EXPECT_FALSE(TApp::FDTableTracksFilterRecord(g, "x", "X"));
}

// The filter runs once per row, but the message must not: 500 rows give one log line.
TEST_F(TrackFilterTest, AnUnknownFieldShowsNoRowsAndLogsOncePerSearch)
{
    const QStringList titles(500, QStringLiteral("Привет"));
    EXPECT_TRUE(filterTitles(*App, titles, "field:nosuch привет").isEmpty());
    EXPECT_EQ(logText().count(QStringLiteral("FDTableTracksFilterRecord! нет поля nosuch")), 1);
}

TEST_F(TrackFilterTest, ASearchAsksTheLibraryToRefreshAndAnEmptyTextEndsIt)
{
    QSignalSpy spy(App, &TApp::tracksSearchChanged);
    App->doSearch("field:filename mp3");
    EXPECT_EQ(App->searchField, QStringLiteral("filename"));
    App->doSearch("");
    // Both calls raise the signal, also the one that clears the search, because the list has to be
    // shown again in full.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(App->searchArr.isEmpty());
    EXPECT_EQ(App->searchField, QStringLiteral("title"));
}

}  // namespace
