/*
 * Shows the log file on a settings page and, in development starts, fills the track library with
 * test rows. init resets the error badges, puts up an animated loading panel and, after a delay,
 * has showLogFile read the file on a thread pool; the lines return through a queued call to the
 * main thread, where logRead displays them. readGeneration_ ties a read to the opening it belongs
 * to, so a late result cannot replace a newer one. The test rows are also written on a pool task,
 * which then has the main window refresh its tracks through ILogPageHost.
 */
#include "settings/UnitFrameOptionsLog.h"

#include "core/AppUnit.h"
#include "air/PoolTask.h"
#include "platform/sys/MainThread.h"
#include "platform/sys/Sqlite.h"
#include "settings/UnitFrameOptions.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace zset {

namespace {
// Looks the main window up on each call and keeps no pointer to it, so the window may come and go
// during the life of this object.
class MainWindowLogHost : public ILogPageHost {
public:
    void BugsBadgeBtnInc(int increment, const QString& err) override
    {
        if (IMainForm* form = appMainForm())
            form->BugsBadgeBtnInc(increment, err);
    }
    void refreshTracks(const QString& table) override
    {
        if (IMainForm* form = appMainForm())
            form->refreshTracks(table);
    }
    void sanitizeTracks() override
    {
        if (IMainForm* form = appMainForm())
            form->sanitizeTracks();
    }
};
}  // namespace

ILogPageHost& mainWindowLogHost()
{
    // Made at the first call and kept until the program ends, so a page can hold a reference to
    // it.
    static MainWindowLogHost host;
    return host;
}

// Titles count from 0: a count of 3 gives test0, test1 and test2. The commit is reached when all
// inserts went through; an exception leaves before it.
int insertTestTracks(const QString& tracksFile, int count)
{
    // A connection of its own: the library's background checks use the second one and their
    // transactions must not meet this one.
    zsys::SqliteDb db;
    // The hook runs later, when an error occurs, so it tests App again for itself.
    if (App)
        db.setErrorHook([](const zsys::SqlError& e) {
            if (App)
                App->FDConnectionTracksError(e);
        });
    db.open(tracksFile);
    // Without a surrounding transaction SQLite commits every insert separately, which is very slow
    // for thousands of rows.
    zsys::SqlTransaction tr(db);
    auto q = db.query(QStringLiteral("insert into tracks (title, type) values (:TITLE, 7)"));
    for (int i = 0; i < count; ++i) {
        q.bind(QStringLiteral(":TITLE"), QStringLiteral("test") + QString::number(i));
        q.exec();
        // SQLite takes new values for a statement that has run only after a reset.
        q.reset();
    }
    tr.commit();
    return count;
}

}  // namespace zset

namespace {
const QString kCaption = QStringLiteral("Логи, ошибки, отладка");
}

// A null host selects the main window. The page keeps just a reference, so a host passed in must
// outlive the page and the work it has queued.
TFrameOptionsLog::TFrameOptionsLog(QWidget* parent, zset::ILogPageHost* host)
    : TWorkFrame(parent), host_(host ? *host : zset::mainWindowLogHost())
{
    setObjectName(QStringLiteral("TFrameOptionsLog"));
    setAccessibleName(kCaption);
    // A function and not a stored string: init and showLogFile each ask for the path anew.
    logFileName = [] { return App ? App->LogFileName : QString(); };

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(6);
    auto* top = new QHBoxLayout();
    top->addWidget(zpage::heading(this, kCaption), 1);
    // Fills the live library with junk rows: for development starts only.
    load3kButton = zpage::button(this, QStringLiteral("load3kButton"), QStringLiteral("Загрузить 3к треков"),
                                 QStringLiteral("Добавить 3001 тестовый трек в библиотеку (разработка)"));
    load3kButton->setVisible(App && App->debug_mode);
    top->addWidget(load3kButton, 0, Qt::AlignVCenter);
    v->addLayout(top);

    Memo1 = new TLogView(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Логи"));
    Memo1->setLines(zset::LogLines::of({QStringLiteral("Логи")}));
    v->addWidget(Memo1, 1);

    // Not part of the layout: the panel floats over Memo1, so placeLoadingPanel has to position
    // it.
    loadingPanel = new QLabel(this);
    loadingPanel->setObjectName(QStringLiteral("loadingPanel"));
    loadingPanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    loadingPanel->setStyleSheet(
        QStringLiteral("QLabel#loadingPanel { background: #fff8d0; color: #303030; border: 1px solid #c8b560; "
                       "padding: 8px 16px; }"));
    loadingPanel->hide();

    JvClock.setInterval(250);
    // Exceptions must not pass through Qt's event loop, so the timer and the button each catch and
    // log their own.
    connect(&JvClock, &QTimer::timeout, this, [this] {
        try {
            JvClockTick();
        } catch (const std::exception& e) {
            log(QStringLiteral("TFrameOptionsLog.JvClockTick: err: ") + QString::fromUtf8(e.what()));
        }
    });
    connect(load3kButton, &QPushButton::clicked, this, [this] {
        try {
            load3kButtonClick();
        } catch (const std::exception& e) {
            log(QStringLiteral("TFrameOptionsLog.load3kButtonClick: err: ") + QString::fromUtf8(e.what()));
        }
    });
}

TFrameOptionsLog::~TFrameOptionsLog()
{
    // The rows' task reports to the main window; it takes a moment, so it is let finish.
    if (load3kTask)
        load3kTask->wait(30000);
}

void TFrameOptionsLog::init()
{
    inited = false;
    // Opening the log acknowledges its errors, whether it can be read or not.
    host_.BugsBadgeBtnInc(-1, QString());
    // The cast gives null when another kind of frame, or none, is current; the badge on the
    // options page is then left alone.
    if (auto* options = App ? qobject_cast<TFrameOptions*>(App->CurrentMenuFrame.data()) : nullptr)
        options->setBugsBadgeBtn(0);
    inited = true;
    const QString path = logFileName();
    Memo1->setLines(zset::LogLines::of(
        {QStringLiteral("Загрузка логов... (") + QString::number(QFileInfo(path).size()) + QStringLiteral(")")}));
    counter = 0;
    loadingPanel->setText(QStringLiteral("Загрузка "));
    placeLoadingPanel();
    loadingPanel->show();
    loadingPanel->raise();
    JvClock.start();
    // From here on, the result of a read started for an earlier opening no longer matches and is
    // dropped.
    ++readGeneration_;
    later(showDelayMs, QStringLiteral("TFrameOptionsLog.showLogFile"), [this] { showLogFile(); });
}

void TFrameOptionsLog::Inout()
{
    inited = false;
    // Only the animation stops. The generation stays as it is, so a read already under way still
    // delivers its lines.
    JvClock.stop();
}

void TFrameOptionsLog::showLogFile()
{
    const QString path = logFileName();
    Memo1->setLines(zset::LogLines::of({path}));
    // Read off the main thread: its timers drive the air.
    QPointer<TFrameOptionsLog> self(this);
    const int generation = readGeneration_;
    // The worker gets copies of the path and the generation and does not touch the page; the
    // pointer to the page is tested on the main thread, where the page lives.
    QThreadPool::globalInstance()->start([self, generation, path] {
        std::shared_ptr<const zset::LogLines> lines;
        try {
            lines = zset::LogLines::read(path);
        } catch (const std::exception& e) {
            // A failed read becomes two lines, the path and the reason, and takes the same way as
            // a log, so the loading panel goes away in this case too.
            lines = zset::LogLines::of({path, QStringLiteral("Файл не читается: ") + QString::fromUtf8(e.what())});
        }
        zsys::runOnMainQueued([self, generation, lines] {
            // The page may have been destroyed or reopened meanwhile: lines read for generation 1
            // are ignored once init has raised it to 2.
            if (self && self->readGeneration_ == generation)
                self->logRead(lines);
        });
    });
}

void TFrameOptionsLog::logRead(std::shared_ptr<const zset::LogLines> lines)
{
    Memo1->setLines(std::move(lines));
    // Needs the new lines in place, and brings the end of the log into view.
    Memo1->moveToEnd();
    loadingPanel->hide();
    JvClock.stop();
    Memo1->show();
    // Called last, when the lines are set and the panel is gone.
    if (onShown)
        onShown();
}

void TFrameOptionsLog::JvClockTick()
{
    if (loadingPanel->isHidden())
        return;
    // counter runs 0, 1, 2 and back to 0, which shows one, two, three dots and then one again.
    loadingPanel->setText(QStringLiteral("Загрузка ") + QString(counter + 1, QLatin1Char('.')));
    counter = (counter + 1) % 3;
    loadingPanel->repaint();
}

void TFrameOptionsLog::placeLoadingPanel()
{
    // A fixed width, so the growing dots do not move it.
    loadingPanel->setText(QStringLiteral("Загрузка ..."));
    loadingPanel->adjustSize();
    const QRect m = Memo1->geometry();
    // Centred across the memo, with a third of the free height above: a memo 400 high and a panel
    // of 40 leave 120 above it.
    loadingPanel->move(m.left() + (m.width() - loadingPanel->width()) / 2, m.top() + (m.height() - loadingPanel->height()) / 3);
}

void TFrameOptionsLog::resizeEvent(QResizeEvent* e)
{
    TWorkFrame::resizeEvent(e);
    // Placing the panel overwrites its text, so the current phase of the dots is saved and put
    // back.
    const QString text = loadingPanel->text();
    placeLoadingPanel();
    loadingPanel->setText(text);
}

void TFrameOptionsLog::load3kButtonClick()
{
    // A second click while the rows are being written does nothing; once the task has ended, the
    // button works again.
    if (!App || !App->debug_mode || (load3kTask && load3kTask->status() == TPoolTask::Status::Running))
        return;
    const QString file = App->FDConnectionTracks.path();
    // The task captures the host and not the page, so its queued part does not depend on the page
    // still existing.
    zset::ILogPageHost* host = &host_;
    load3kTask = std::make_shared<TPoolTask>([file, host] {
        try {
            App->Log(QStringLiteral("начинаем забивать"));
            zset::insertTestTracks(file, 3001);
            App->Log(QStringLiteral("завершили забивать"));
            // The host works on the main window, so it is called on the main thread. The tracks
            // are refreshed a second time because sanitizing may have changed them.
            zsys::runOnMainQueued([host] {
                try {
                    host->refreshTracks(QStringLiteral("all"));
                    host->sanitizeTracks();
                    if (App)
                        App->Log(QStringLiteral("завершили забивать2"));
                    host->refreshTracks(QStringLiteral("all"));
                } catch (const std::exception& e) {
                    if (App)
                        App->Log(QStringLiteral("TFrameOptionsLog.load3k: err: ") + QString::fromUtf8(e.what()));
                }
            });
        } catch (const std::exception& e) {
            App->Log(QStringLiteral("TFrameOptionsLog.load3k: err: ") + QString::fromUtf8(e.what()));
        }
    });
    globalTaskPool().start(load3kTask);
}
