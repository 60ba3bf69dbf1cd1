/*
 * Exercises a movable panel, a file-drop target, a label that stretches its text and a
 * key-to-letter matcher, mostly by feeding them synthetic Qt events and comparing plain results.
 * The panel tests separate two questions: which zone a point falls in, and which rectangle a drag
 * of that zone gives. The drop tests share a fixture that makes real files in a temporary
 * directory, sends a drag enter and then a drop, and keeps what the callbacks reported. The label
 * tests render to an image and measure the box of painted pixels.
 */
#include "controls/Autosize.h"
#include "controls/ExplorerDrop.h"
#include "controls/ZdCapPanel.h"
#include "controls/ZdKeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// ---- free panel

using HT = TZdPanelCaption;

// The points lie two or three pixels inside the edges of a 100 by 80 panel, where x runs from 0 to
// 99 and y from 0 to 79. Once aligned, a panel resizes at its free edge while the attached edge
// counts as caption: alLeft answers HTRIGHT at x 97 but HTCAPTION at x 2.
TEST(ZdPanelCaptionTest, HitTestBandsFollowTheAlignment)
{
    QWidget parent;
    parent.resize(400, 400);
    TZdFreePanel panel(&parent);
    panel.setGeometry(50, 50, 100, 80);
    struct Case {
        TZdPanelCaption::TAlign align;
        QPoint at;
        HT::THitTest answer;
    };
    const Case cases[] = {
        {HT::alNone, {50, 40}, HT::HTCAPTION},        {HT::alNone, {97, 77}, HT::HTBOTTOMRIGHT},
        {HT::alNone, {2, 2}, HT::HTTOPLEFT},          {HT::alNone, {97, 2}, HT::HTTOPRIGHT},
        {HT::alNone, {2, 77}, HT::HTBOTTOMLEFT},      {HT::alNone, {97, 40}, HT::HTRIGHT},
        {HT::alNone, {2, 40}, HT::HTLEFT},            {HT::alNone, {50, 77}, HT::HTBOTTOM},
        {HT::alNone, {50, 2}, HT::HTCAPTION},  // the top band alone never resizes
        {HT::alLeft, {97, 40}, HT::HTRIGHT},          {HT::alLeft, {2, 40}, HT::HTCAPTION},
        {HT::alLeft, {97, 77}, HT::HTRIGHT},  // no corners once aligned
        {HT::alRight, {2, 40}, HT::HTLEFT},           {HT::alRight, {97, 40}, HT::HTCAPTION},
        {HT::alTop, {50, 77}, HT::HTBOTTOM},          {HT::alBottom, {50, 77}, HT::HTCAPTION},
        {HT::alClient, {97, 77}, HT::HTCAPTION},
    };
    for (const Case& c : cases) {
        panel.Align = c.align;
        EXPECT_EQ(panel.HitTest(c.at), c.answer) << int(c.align) << " at " << c.at.x() << "," << c.at.y();
    }
}

TEST(ZdPanelCaptionTest, ResizingStopsAtTheMinimumSize)
{
    QWidget parent;
    parent.resize(400, 400);
    TZdFreePanel panel(&parent);
    panel.setGeometry(50, 50, 100, 80);
    panel.SetMinWidth(60);
    panel.SetMinHeight(40);
    // Unclamped, the drag would leave 10 by 10 pixels (100 - 90, 80 - 70), so both minimums apply
    // at once.
    const QRect r = panel.DraggedGeometry(HT::HTBOTTOMRIGHT, panel.geometry(), QPoint(-90, -70));
    EXPECT_EQ(r.size(), QSize(60, 40));
    // Pulling the left edge 80 pixels inwards would leave 20, so the width stops at 60. The right
    // edge must stay at 149; clamping the width but still moving the left edge by 80 would push
    // the panel sideways.
    const QRect l = panel.DraggedGeometry(HT::HTLEFT, panel.geometry(), QPoint(80, 0));
    EXPECT_EQ(l.width(), 60);
    EXPECT_EQ(l.right(), panel.geometry().right());
}

TEST(ZdPanelCaptionTest, APanelDraggedAwayKeepsAGrabBandInsideItsParent)
{
    QWidget parent;
    parent.resize(400, 300);
    TZdFreePanel panel(&parent);
    panel.setGeometry(50, 50, 100, 80);
    for (const QPoint d : {QPoint(-1000, 0), QPoint(1000, 0), QPoint(0, -1000), QPoint(0, 1000)}) {
        const QRect r = panel.DraggedGeometry(HT::HTCAPTION, panel.geometry(), d);
        EXPECT_GE(r.intersected(parent.rect()).width(), 20) << d.x() << "," << d.y();
        EXPECT_GE(r.intersected(parent.rect()).height(), 20) << d.x() << "," << d.y();
        EXPECT_GE(r.top(), 0);  // its top stays reachable
    }
}

TEST(ZdPanelCaptionTest, MouseDragMovesAndArrowKeysMoveAndResize)
{
    QWidget parent;
    parent.resize(400, 300);
    TZdFreePanel panel(&parent);
    panel.setGeometry(50, 50, 100, 80);
    parent.show();
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(40, 40));
    // The global position is worked out before the panel moves. A press at (40, 40) and a move to
    // (70, 60) give an offset of (30, 20), which takes the panel from (50, 50) to (80, 70).
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 60), panel.mapToGlobal(QPointF(70, 60)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&panel, &move);
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(70, 60));
    EXPECT_EQ(panel.pos(), QPoint(80, 70));
    panel.setFocus();
    // Ctrl with an arrow moves by 10 pixels and leaves the size alone; Shift with an arrow resizes
    // by 1 pixel, here from 80 to 81 in height.
    QTest::keyClick(&panel, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(panel.pos(), QPoint(70, 70));
    QTest::keyClick(&panel, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(panel.size(), QSize(100, 81));
}

// ---- shell drops

class ExplorerDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        target.resize(200, 100);
        drop.SetDestinationControl(&target);
        drop.OnDropped = [this](QObject*, const QStringList& files, int count, int x, int y) {
            dropped = files;
            droppedCount = count;
            at = QPoint(x, y);
        };
        drop.OnFolderNotAllowed = [this](const QString& name) { refused << name; };
    }
    QString makeFile(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }
    // The enter goes first because Qt hands a drop to the widget that accepted the enter. Its
    // verdict is kept in enterAccepted, so a test can tell a refused drag from a drop that
    // delivered nothing. Both events are sent synchronously, so the local mime data outlives them.
    void dropUrls(const QList<QUrl>& urls, QPoint pos = QPoint(30, 40))
    {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(&target, &enter);
        enterAccepted = enter.isAccepted();
        QDropEvent ev(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(&target, &ev);
    }

    QTemporaryDir dir;
    QWidget target;
    // Declared after target, so it is destroyed first, while the widget it is hooked to still
    // exists.
    TExplorerDrop drop;
    QStringList dropped, refused;
    // -1 marks that OnDropped has not run, which a count of 0 could not show.
    int droppedCount = -1;
    QPoint at;
    bool enterAccepted = false;
};

TEST_F(ExplorerDropTest, TwoFilesAndAFolderGiveTwoFilesAndOneRefusal)
{
    ASSERT_TRUE(drop.Enabled());
    const QString a = makeFile(QStringLiteral("a.mp3")), b = makeFile(QStringLiteral("б.mp3"));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString folder = dir.filePath(QStringLiteral("folder"));
    dropUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(folder), QUrl::fromLocalFile(b)});
    EXPECT_TRUE(enterAccepted);
    EXPECT_EQ(droppedCount, 2);
    EXPECT_EQ(dropped, (QStringList{a, b}));
    EXPECT_EQ(refused, QStringList{folder});
    EXPECT_EQ(at, QPoint(30, 40));
    EXPECT_EQ(drop.FileCount(), 2);
}

TEST_F(ExplorerDropTest, FoldersPassWhenAllowed)
{
    drop.AllowFolders = true;
    dropUrls({QUrl::fromLocalFile(dir.path())});
    EXPECT_EQ(droppedCount, 1);
    EXPECT_TRUE(refused.isEmpty());
}

TEST_F(ExplorerDropTest, ANameLongerThan127CharactersIsReadWhole)
{
    const QString name = QString(140, QLatin1Char('n')) + QStringLiteral(".mp3");
    const QString path = makeFile(name);
    dropUrls({QUrl::fromLocalFile(path)});
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0], path);
}

// A link that resolves is reported under its own path, not the path it points to. A dangling link
// is refused through OnFolderNotAllowed although it is no folder.
TEST_F(ExplorerDropTest, SymbolicLinksAreFollowed)
{
    const QString real = makeFile(QStringLiteral("real.mp3"));
    const QString link = dir.filePath(QStringLiteral("link.mp3")), dangling = dir.filePath(QStringLiteral("gone.mp3"));
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nothing")), dangling));
    dropUrls({QUrl::fromLocalFile(link), QUrl::fromLocalFile(dangling)});
    EXPECT_EQ(dropped, QStringList{link});
    EXPECT_EQ(refused, QStringList{dangling});
}

TEST_F(ExplorerDropTest, AWebAddressIsRefusedAndNeverFetched)
{
    const QUrl web(QStringLiteral("http://127.0.0.1:9/song.mp3"));
    dropUrls({web});
    EXPECT_FALSE(enterAccepted);  // a drag of web addresses alone is not taken at all
    const QString file = makeFile(QStringLiteral("a.mp3"));
    dropUrls({web, QUrl::fromLocalFile(file)});
    EXPECT_TRUE(enterAccepted);
    EXPECT_EQ(dropped, QStringList{file});
    // The address was in both drags but is listed once: the first drag, refused at the enter,
    // reported nothing.
    EXPECT_EQ(refused, QStringList{web.toString()});
}

TEST_F(ExplorerDropTest, NothingHappensWhenDisabledOrUnhooked)
{
    drop.SetEnabled(false);
    dropUrls({QUrl::fromLocalFile(makeFile(QStringLiteral("a.mp3")))});
    EXPECT_EQ(droppedCount, -1);
    drop.SetDestinationControl(nullptr);
    EXPECT_FALSE(drop.Enabled());
    EXPECT_FALSE(target.acceptDrops());
}

// ---- stretched label

QRect inkBox(const QImage& img, const QColor& bg)
{
    // Uniting with the initial null rectangle yields the other one, so the box grows from the
    // first differing pixel. A plain background leaves it null, which isEmpty() reports as true.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) != bg)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(AutoSizeLabelTest, TheTextStretchesAcrossTheLabelAtEachAngle)
{
    struct Case {
        Tangle angle;
        QSize size;
    };
    for (const Case c : {Case{ta0, {1030, 372}}, Case{ta90, {200, 600}}, Case{ta180, {500, 200}}, Case{ta270, {150, 400}}}) {
        TAutoSizeLabel label;
        label.resize(c.size);
        label.SetAngle(c.angle);
        label.SetText(QStringLiteral("12:24:45"));
        const QRect ink = inkBox(label.grab().toImage(), Qt::white);
        const bool upright = c.angle == ta0 || c.angle == ta180;
        // The run is measured along the text, so width and height swap for the quarter turns: at
        // ta90 in 200 by 600 the ink must be at least 540 high and 100 wide.
        const int run = upright ? ink.width() : ink.height(), breadth = upright ? ink.height() : ink.width();
        const int fullRun = upright ? c.size.width() : c.size.height(), fullBreadth = upright ? c.size.height() : c.size.width();
        EXPECT_GE(run, fullRun * 9 / 10) << int(c.angle);
        EXPECT_GE(breadth, fullBreadth / 2) << int(c.angle);
        EXPECT_TRUE(QRect(QPoint(0, 0), c.size).contains(ink)) << int(c.angle);
    }
}

TEST(AutoSizeLabelTest, AnEmptyTextDrawsOnlyTheBackground)
{
    TAutoSizeLabel label;
    label.resize(300, 100);
    label.SetText(QString());
    EXPECT_TRUE(inkBox(label.grab().toImage(), Qt::white).isEmpty());
}

// ---- keys

TEST(ZdKeysTest, ALatinLetterMatchesItsCyrillicNeighbourInBothCases)
{
    EXPECT_TRUE(zctl::keyIsLetter(Qt::Key_C, 'C'));
    EXPECT_TRUE(zctl::keyIsLetter(0x421, 'C'));  // С
    EXPECT_TRUE(zctl::keyIsLetter(0x441, 'c'));  // с
    // Ф does not look like A; it matches because it shares the A key on the Russian layout, and
    // for the same reason it must not match C below.
    EXPECT_TRUE(zctl::keyIsLetter(0x424, 'A'));  // Ф
    EXPECT_TRUE(zctl::keyIsLetter(0x41C, 'V'));  // М
    EXPECT_FALSE(zctl::keyIsLetter(0x424, 'C'));
    EXPECT_FALSE(zctl::keyIsLetter(Qt::Key_Return, 'A'));
}

}  // namespace
