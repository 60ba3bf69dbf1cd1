/*
 * Opens a task dialog with three answers of its own, ends it while exec() blocks, and checks which
 * answer it reports. The parameterised test presses a key or clicks the close button from a
 * zero-delay timer, which first notes the visible buttons; the other test ends the box through the
 * program's Esc signal. Timers must be armed before exec(), because the lines after it wait until
 * the box has closed.
 */
#include "FirstRunFixture.h"

#include "core/AppUnit.h"
#include "web/FirstRunUi.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The order of the buttons matters: answer() gives the index into this list, so Enter on the first
// one yields 0. The expander text adds a details button that the tests count too.
TTaskDialog demoQuestion(bool closeButton)
{
    TTaskDialog d;
    d.caption = QStringLiteral("Начало использования");
    d.title = QStringLiteral("Спасибо за выбор");
    d.text = QStringLiteral("Выставить демо-треки?");
    d.buttons = {QStringLiteral("Да, создать"), QStringLiteral("Не надо"), QStringLiteral("Я загружу свои")};
    d.closeButton = closeButton;
    d.expanderCaption = QStringLiteral("Что за треки?");
    d.expandedText = QStringLiteral("Демо-музыка");
    return d;
}

// Has to be called while the box is up, since isVisible() is false for the children of a hidden
// window. Sorting makes the result independent of the order in which the children were created.
QStringList visibleButtons(const QMessageBox& box)
{
    QStringList texts;
    for (QPushButton* b : box.findChildren<QPushButton*>())
        if (b->isVisible())
            texts << b->text();
    texts.sort();
    return texts;
}

struct BoxCase {
    const char* name;
    bool closeButton;
    // A case with 0 needs closeButton set, as nothing else in the test would end exec().
    int key;               // pressed once the box is up; 0: "Закрыть" is clicked
    // Index of the chosen button, or -1 for a question that was closed.
    int answer;
    bool closeShown;
};

class TaskDialogBox : public ::testing::TestWithParam<BoxCase> {};

// Only the dialog's own answers are offered; Esc, the close box and "Закрыть" give "closed".
TEST_P(TaskDialogBox, OffersOnlyItsAnswersAndTellsWhichOneEndedIt)
{
    const BoxCase& k = GetParam();
    TTaskDialogBox box(demoQuestion(k.closeButton), nullptr);
    QStringList shown;
    // Fires inside the event loop of exec(), when the box is already shown; with the box as
    // context the timer cannot outlive it.
    QTimer::singleShot(0, &box, [&] {
        shown = visibleButtons(box);
        if (k.key)
            QTest::keyClick(&box, Qt::Key(k.key));
        else
            for (QPushButton* b : box.findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Закрыть"))
                    b->click();
    });
    box.exec();
    EXPECT_EQ(box.answer(), k.answer);
    EXPECT_TRUE(shown.contains(QStringLiteral("Да, создать")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Я загружу свои")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Отмена"))) << shown.join(',').toStdString();
    EXPECT_EQ(shown.contains(QStringLiteral("Закрыть")), k.closeShown) << shown.join(',').toStdString();
    // Three answers and the expander's button make 4; "Закрыть" makes it 5.
    EXPECT_EQ(shown.size(), 4 + (k.closeShown ? 1 : 0)) << "three answers and the details button";
}

INSTANTIATE_TEST_SUITE_P(Endings, TaskDialogBox,
                         ::testing::Values(BoxCase{"EnterTakesTheFirstAnswer", false, Qt::Key_Return, 0, false},
                                           BoxCase{"EscapeIsClosed", false, Qt::Key_Escape, -1, false},
                                           BoxCase{"EscapeWithCloseButtonIsClosed", true, Qt::Key_Escape, -1, true},
                                           BoxCase{"CloseButtonIsClosed", true, 0, -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program may hold Esc as a global key; its Esc message ends the question as closed.
TEST_F(FirstRunTest, TheProgramsEscMessageClosesATaskDialog)
{
    TTaskDialogBox box(demoQuestion(false), nullptr);
    bool stuck = false;
    QTimer::singleShot(0, &box, [] { emit App->escMessage(); });
    // Watchdog: if the signal does not close the box, done(0) does, so the test fails instead of
    // hanging.
    QTimer::singleShot(kHungMs, &box, [&] {
        stuck = true;
        box.done(0);
    });
    box.exec();
    EXPECT_FALSE(stuck) << "the Esc message did not end the question";
    EXPECT_EQ(box.answer(), -1);
    EXPECT_FALSE(box.isVisible());
}

}  // namespace
