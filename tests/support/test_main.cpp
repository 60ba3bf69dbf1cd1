#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef ZRV_TEST_CORE_ONLY
#include <QCoreApplication>
#else
#include <QApplication>
#endif
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <sys/stat.h>

// One application object for every test executable: widgets need a QApplication, and queued
// calls need its loop; the tests of the logic alone get a QCoreApplication, and no widget module.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TZ", "Europe/Moscow", 0);
    ::tzset();
    // The maker's service is never asked from a test: programs and cores started here, with no
    // address of their own, talk to a closed loopback port.
    ::setenv("ZORVANE_BASE_SITE", "https://127.0.0.1:9/", 0);
    // Everything this run and the programs, sound servers and helpers it starts put in the
    // temporary folder, the runtime folder or the home folder (caches, sockets, locks, cookies)
    // lands in a folder of its own, removed at the end: the system's folders stay as they were,
    // and parallel runs never meet.
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/zrv-test-XXXXXX"));
    if (temp.isValid()) {
        const QByteArray tmp = QFile::encodeName(temp.path() + QStringLiteral("/tmp"));
        const QByteArray runtime = QFile::encodeName(temp.path() + QStringLiteral("/runtime"));
        const QByteArray home = QFile::encodeName(temp.path() + QStringLiteral("/home"));
        for (const QByteArray& dir : {tmp, runtime, home})
            ::mkdir(dir.constData(), 0700);
        ::setenv("HOME", home.constData(), 1);
        ::setenv("TMPDIR", tmp.constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    }
    int rc = 0;
    {
#ifdef ZRV_TEST_CORE_ONLY
        QCoreApplication app(argc, argv);
#else
        QApplication app(argc, argv);
#endif
        ::testing::InitGoogleMock(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
