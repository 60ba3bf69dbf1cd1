#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// One QApplication for every test executable: widgets need it, and queued calls need its loop.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TZ", "Europe/Moscow", 0);
    ::tzset();
    // The maker's service is never asked from a test: programs and cores started here, with no
    // address of their own, talk to a closed loopback port.
    ::setenv("ZORVANE_BASE_SITE", "https://127.0.0.1:9/", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
