/*
 * Prepares the surroundings first and starts the program on them: prepareFolder installs the fake
 * backend, the effect files, the logo and the dialogs, attachWindows adds the pads' window, and
 * SetUp waits until the program reports that it is inited. Tests then reach the table directly
 * through sql() and fxRows(), and the window through form(). The backend, the dialogs and the
 * manual clock are process-wide settings, so TearDown puts them back for the next test.
 */
#pragma once
// The core started in a program folder whose mp3/fx holds effect files (sox-made), with a fake
// MIDI backend, the audio library's null device on its manual clock and a station logo.
#include "FakeMidi.h"
#include "settings/PageHarness.h"

#include "platform/audio/AudioLib.h"
#include "settings/MidiUnit.h"

#include <QDir>
#include <QImage>
#include <QProcess>

class MidiFixture : public AppFixture {
protected:
    void prepareFolder() override
    {
        zaudio::AudioLib::instance().useManualClock(true);
        backend = std::make_shared<FakeMidiBackend>();
        backend->ins = ins;
        backend->outs = outs;
        backend->failingInputs = failing;
        zmidi::setDefaultBackend(backend);
        QDir().mkpath(fxFolder());
        for (const QString& f : files)
            effect(f);
        // A folder with an effect's name, to show that the scan takes files only.
        QDir().mkpath(fxFolder() + QStringLiteral("/x.mp3"));
        QImage logo(80, 40, QImage::Format_RGB32);
        logo.fill(Qt::darkBlue);
        logo.save(folder.file(QStringLiteral("logo.bmp")), "BMP");
        // Questions are answered No unless a test says otherwise, so nothing is deleted by
        // default.
        dialogs.answerYes = false;
        setPageDialogs(&dialogs);
    }
    // As the program: the pads' window is made when the start completes.
    void attachWindows() override
    {
        App->attachWindows();
        TMidiForm::startWithProgram(*App);
    }
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
    }
    void TearDown() override
    {
        // The base goes first, so the program shuts down with its dialogs and backend still in
        // place. The dialogs pointer must then be cleared, because it points into this fixture.
        AppFixture::TearDown();
        setPageDialogs(nullptr);
        zmidi::setDefaultBackend(nullptr);
        zaudio::AudioLib::instance().useManualClock(false);
    }
    // The folder and the table survive, so this shows what a later start does with existing rows.
    // A failed ASSERT leaves only this function, and the calling test goes on.
    void restartApp()
    {
        stopApp();
        startApp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
    }

    // The subfolder is joined without a slash, so folder.path() has to end with one.
    QString fxFolder() const { return QDir::cleanPath(folder.path() + QStringLiteral("mp3/fx")); }
    // Writes a real one-second 440 Hz tone, since the players have to be able to open it. The type
    // is given by -t, so the name may have any ending.
    QString effect(const QString& name)
    {
        const QString p = fxFolder() + QLatin1Char('/') + name;
        EXPECT_EQ(QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-t", "mp3", p, "synth",
                                                             "1", "sine", "440", "vol", "0.5"}),
                  0);
        return p;
    }

    struct FxRow {
        qint64 id;
        QString title, filename, midi;
        int active;
        QByteArray avatara;
    };
    static std::vector<FxRow> fxRows()
    {
        std::vector<FxRow> rows;
        auto q = App->FDConnectionFx.query(QStringLiteral("select id,title,filename,midi,active,avatara from fx order by id"));
        while (q.next())
            rows.push_back({q.integerAt(0), q.textAt(1), q.textAt(2), q.textAt(3), int(q.integerAt(4)),
                            q.value(5).toByteArray()});
        return rows;
    }
    // A line of the daily log ends with this text.
    bool logHasLine(const QString& end) const
    {
        for (const QString& line : logText().split(QLatin1Char('\n')))
            if (QString(line).remove(QLatin1Char('\r')).endsWith(end))
                return true;
        return false;
    }
    static void sql(const QString& s) { App->FDConnectionFx.exec(s); }
    // Valid only once attachWindows() has made the window, as the pointer is not checked.
    static TMidiForm& form() { return *TMidiForm::instance(); }

    QStringList files{QStringLiteral("jingle.mp3.mp3"), QStringLiteral("intro.mp3")};
    QStringList ins{QStringLiteral("Synth"), QStringLiteral("USB MIDI Keyboard")};
    QStringList outs{QStringLiteral("FM Synth")};
    QStringList failing;
    std::shared_ptr<FakeMidiBackend> backend;
    RecordingDialogs dialogs;
};
