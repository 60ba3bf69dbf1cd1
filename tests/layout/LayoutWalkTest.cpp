/*
 * Walks the window catalog as a parameterized test, one test per entry, and checks how each window
 * looks in its themes and menu states. The test sets a state, has the catalog open the window or
 * visit its pages, and look() runs the checks on what it is handed. Faults listed as known go to
 * one list and the rest to another; only the second fails the test. Verdicts come after the last
 * state, so one run reports the faults of them all.
 */
#include "KnownFaults.h"
#include "LayoutChecks.h"
#include "LayoutStation.h"

#include "mainwindow/MainShell.h"
#include "mainwindow/WindowCatalog.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <iostream>
#include <QGuiApplication>
#include <QScreen>

namespace {

// For example "1920x1080"; it labels the failure text and names the gallery folder, so runs at
// different sizes keep separate pictures.
QString screenName()
{
    const QSize s = QGuiApplication::primaryScreen()->size();
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// The check must match exactly, the widget by its beginning, window and measure by any part. Since
// look() appends the state in brackets, an entry with a bare window name covers every theme and
// menu state of that window.
bool known(const zlayout::Fault& f)
{
    for (const KnownFault& k : knownFaults())
        if (f.window.contains(QString::fromUtf8(k.window)) && f.widget.startsWith(QString::fromUtf8(k.widget)) &&
            f.check == QString::fromUtf8(k.check) && f.measure.contains(QString::fromUtf8(k.measure)))
            return true;
    return false;
}

// Each window of the catalog, in both themes and, where the main window's side menu changes what
// it covers, with the menu collapsed and expanded. ZRV_GALLERY_DIR set: a picture of each as well.
class LayoutWalk : public LayoutStation, public ::testing::WithParamInterface<size_t> {
protected:
    void setTheme(bool dark)
    {
        App->Ini->writeBool(QStringLiteral("ui"), QStringLiteral("dark"), dark);
        form->updatePrefsUI();
        settle();
    }
    // Posted work (palette and style changes, layouts) done before anything is looked at.
    static void settle()
    {
        // Handling one event can post another, so a single pass may leave work behind. The fixed
        // count still ends if something keeps posting.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    void setSideMenu(bool open)
    {
        TMainShell& shell = form->shell();
        if (shell.core.display.workPanelOpen)
            shell.SpeedButtonPrefsClick(shell.buttonOf(shell.core.display.currentMenuBtn));  // closes the panel
        // The button toggles, so it is pressed only when the menu is not yet as wanted. The wait
        // that follows keeps the checks from reading a menu in mid-slide.
        if (shell.core.display.sideMenuOpen != open)
            shell.SpeedButtonHamburgerClick();
        waitFor([&shell] { return !shell.sliding(); }, 3000);
    }
    void look(QWidget* window, const QString& name, const QString& state)
    {
        // A null window is not counted in looked, so an entry that opens nothing in any state
        // fails the test instead of passing unseen.
        if (!window)
            return;
        settle();
        ++looked;
        QImage shot;
        for (const zlayout::Fault& f : zlayout::checkWindow(window, name + QStringLiteral(" [") + state + QStringLiteral("]"), &shot))
            (known(f) ? allowed : faults) << f.toString();
        const QByteArray dir = qgetenv("ZRV_GALLERY_DIR");
        if (!dir.isEmpty()) {
            const QString path = QString::fromUtf8(dir) + QLatin1Char('/') + screenName() + QLatin1Char('/') + state;
            QDir().mkpath(path);
            QString file = name;
            // A page name may hold characters that file names cannot; "A/B" becomes "A_B" and does
            // not turn into a subfolder.
            file.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("_"));
            shot.save(path + QLatin1Char('/') + file + QStringLiteral(".png"));
        }
    }

    int looked = 0;
    QStringList faults, allowed;
};

TEST_P(LayoutWalk, EveryWindowFitsTheScreenAndReads)
{
    const zwin::WindowEntry& e = zwin::windowCatalog()[GetParam()];
    for (bool dark : {false, true}) {
        setTheme(dark);
        for (bool menuOpen : {false, true}) {
            // A window that is not over the main window is checked in two states, one per theme;
            // the others in four.
            if (menuOpen && !e.overMainWindow)
                continue;
            setSideMenu(menuOpen);
            const QString state = QString::fromUtf8(dark ? "тёмная" : "светлая") +
                                  (e.overMainWindow ? QString::fromUtf8(menuOpen ? "-меню" : "-без меню") : QString());
            // Pages live inside the main window, so the form itself is looked at under each page's
            // name; other entries hand over their own window.
            if (e.pages != MenuSection::None) {
                zwin::visitPages(*form, e.pages, [&](const QString& page) { look(form.get(), e.name + QStringLiteral(" — ") + page, state); });
            } else {
                e.open(*form, [&](QWidget* w) { look(w, e.name, state); });
            }
        }
    }
    EXPECT_GT(looked, 0) << e.name.toStdString() << " did not open";
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults at " << screenName().toStdString() << ":\n"
                                  << faults.join(QLatin1Char('\n')).toStdString();
    if (!allowed.isEmpty())
        std::cout << allowed.size() << " known faults left to other work:\n"
                  << allowed.join(QLatin1Char('\n')).toStdString() << "\n";
}

// Indexes serve as parameters. The list is built when tests are registered, before any station
// exists, so the catalog must be readable without one.
std::vector<size_t> entries()
{
    std::vector<size_t> v(zwin::windowCatalog().size());
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = i;
    return v;
}

// The index keeps names unique when entries share a class name, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Catalog, LayoutWalk, ::testing::ValuesIn(entries()), [](const auto& info) {
    return zwin::windowCatalog()[info.param].className.toStdString() + "_" + std::to_string(info.param);
});

}  // namespace
