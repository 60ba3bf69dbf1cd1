/*
 * Gives the first-run tests a program core in a temporary folder and a scripted user in place of
 * real windows. SetUp hands the scripted user to WebDataModule and keeps a plain pointer to it, so
 * a test can load answers, run a step, and then read which questions and actions came back. The
 * other helpers prepare the state a step starts from (sound files, track rows, station settings)
 * and read the tracks table afterwards.
 */
#pragma once

#include "support/AppFixture.h"

#include "web/FirstRunUi.h"
#include "web/WebUnit.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>

// Records the questions and notices of the first-run steps and answers from a script.
class ScriptedFirstRunUi : public IFirstRunUi {
public:
    // False makes taskDialogsAvailable() report that nobody can be asked, which sends the steps
    // down their path without questions.
    bool dialogs = true;
    QList<int> answers;  // taken in order; none left: -1 (Esc)
    QList<TTaskDialog> asked;
    QStringList calls;
    std::function<void()> whileAsked;  // what happens while a question is open

    bool taskDialogsAvailable() override { return dialogs; }
    // The question is recorded first, then whileAsked runs, and the answer is taken last, so the
    // hook may still change the answers. With answers {1, 0} the first question gets 1, the second
    // 0 and a third -1.
    int taskDialog(const TTaskDialog& d) override
    {
        asked << d;
        if (whileAsked)
            whileAsked();
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
    // This and the actions below share one list with a prefix per kind, so a test can check their
    // order across kinds as well as their arguments.
    void message(const QString& text) override { calls << QStringLiteral("message:") + text; }
    void mytoast(const QString& text) override { calls << QStringLiteral("toast:") + text; }
    void sanitizeTracks() override { calls << QStringLiteral("sanitizeTracks"); }
    bool generateAir(bool manual) override
    {
        calls << QStringLiteral("generateAir:") + (manual ? "1" : "0");
        return true;
    }
    void addTrackFiles() override { calls << QStringLiteral("addTrackFiles"); }
    void restartTrackChecks(int ms) override { calls << QStringLiteral("trackChecks:") + QString::number(ms); }
    bool openUrl(const QString& url) override
    {
        calls << QStringLiteral("open:") + url;
        return true;
    }
    // Answers a modal dialog as the user would; unset: the dialog is only recorded.
    std::function<void(QDialog&)> onModal;
    // Returns at once without an event loop, so the dialog stays as the step prepared it and can
    // be inspected afterwards.
    void execModal(QDialog& d) override
    {
        calls << QStringLiteral("modal");
        if (onModal)
            onModal(d);
    }
};

// The core in a temporary program folder whose mp3 folder holds copies of one sox-made file.
class FirstRunTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_FALSE(App->stopMe);
        auto owned = std::make_unique<ScriptedFirstRunUi>();
        // The pointer is taken before the move, which leaves owned empty. It is borrowed and valid
        // while WebDataModule holds the object.
        ui = owned.get();
        WebDataModule->setFirstRunUi(std::move(owned));
        // A fixed seed makes the random choices repeat from run to run.
        WebDataModule->demoRandom.seed(7);
        WebDataModule->demoFolderPath.clear();  // the program folder's mp3
    }

    // One second of tone, made with sox in this test's folder.
    QString soxFile()
    {
        const QString p = folder.root() + QStringLiteral("/tone.mp3");
        // The tone is made once per test folder and reused by later calls. execute() waits for sox
        // to end; its result is not looked at here, demoFiles() checks that the file exists.
        if (!QFileInfo::exists(p))
            QProcess::execute(QStringLiteral("sox"),
                              {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                               QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-C"), QStringLiteral("128"), p,
                               QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")});
        return p;
    }
    // The name is joined without a slash, so folder.path() has to end in one, unlike folder.root()
    // above.
    QString mp3Folder() const { return folder.path() + QStringLiteral("mp3"); }
    void demoFiles(const QStringList& names)
    {
        QDir().mkpath(mp3Folder());
        ASSERT_TRUE(QFileInfo::exists(soxFile())) << "sox with mp3 support is needed";
        // QFile::copy does not overwrite, so a name given twice, or already in the folder, fails
        // the test.
        for (const QString& n : names)
            ASSERT_TRUE(QFile::copy(soxFile(), mp3Folder() + QLatin1Char('/') + n)) << n.toStdString();
    }
    // The filename is stored as given. For rowsOf() to find the row it must be the full path
    // inside mp3Folder(). The type is fixed at 2, and the new row's id is returned.
    qint64 addTrack(const QString& filename, const QString& title = QStringLiteral("Чужой"),
                    const QString& speech = QString())
    {
        auto q = App->FDConnectionTracks.query(
            QStringLiteral("insert into tracks (filename, title, speech, type) values (:F, :T, :S, 2)"));
        q.bind(QStringLiteral(":F"), filename);
        q.bind(QStringLiteral(":T"), title);
        q.bind(QStringLiteral(":S"), speech);
        q.exec();
        return App->FDConnectionTracks.lastInsertRowId();
    }
    QVariant cell(const QString& sql) { return App->FDConnectionTracks.scalar(sql); }
    // The condition is appended as it stands and needs its own leading space and keyword: " where
    // type=2" gives "select count(*) from tracks where type=2".
    qint64 count(const QString& where = QString())
    {
        return App->FDConnectionTracks.scalar(QStringLiteral("select count(*) from tracks") + where).toLongLong();
    }
    // Rows of one file, in id order: the columns asked for.
    QList<QVariantList> rowsOf(const QString& fileName, const QString& columns)
    {
        // Column names cannot be bound as values, so they go into the text, while the file name is
        // bound. No match gives an empty list; check for that before indexing [0][0].
        auto q = App->FDConnectionTracks.query(QStringLiteral("select ") + columns +
                                               QStringLiteral(" from tracks where filename=:F order by id"));
        q.bind(QStringLiteral(":F"), mp3Folder() + QLatin1Char('/') + fileName);
        QList<QVariantList> rows;
        while (q.next()) {
            QVariantList r;
            for (int i = 0; i < q.columnCount(); ++i)
                r << q.value(i);
            rows << r;
        }
        return rows;
    }
    // Writes six station settings but not stationFullTitle, so a test that depends on the title
    // has to store it itself.
    void profile()
    {
        auto& ini = *App->Ini;
        ini.writeString("main", "stationName", QStringLiteral("Радио Волна"));
        ini.writeString("main", "stationFreq", QStringLiteral("101.5"));
        ini.writeString("main", "stationCity", QStringLiteral("Тверь"));
        ini.writeString("main", "stationPhone", QStringLiteral("8 900 000 00 00"));
        ini.writeString("main", "stationImprint", QStringLiteral("Радиоканал Волна"));
        ini.writeString("main", "stationNameTime", QStringLiteral("На Радио Волна"));
    }

    ScriptedFirstRunUi* ui = nullptr;
};
