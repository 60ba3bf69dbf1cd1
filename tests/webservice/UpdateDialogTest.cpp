/*
 * Drives the update dialog on its own, without the web service or settings. One test reads the
 * texts and toggles the news list, the other presses each button and Esc and reads the answer.
 * Both build the dialog from the same literal prompt and reach the answer buttons by position.
 */
#include "mainwindow/UpdateDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TUpdatePrompt prompt()
{
    TUpdatePrompt p;
    p.caption = "Апдейт? Зорвейн!";
    p.title = "Готово обновление вашей программы";
    p.text = "Нужные файлы уже скачаны. Необходимо перезапустить программу. Эфир прервётся на 7 секунд";
    p.buttons = QStringList{"Обновить!", "В 5 утра", "Игнорировать"};
    p.expanderCaption = "Что нового?";
    p.expandedText = "Первое\nВторое";
    p.footer = "Новая версия 5.1.0.0";
    return p;
}

// Position stands for the answer in the tests below, so another QPushButton in the dialog, the
// expander included, would break the count of three.
QList<QPushButton*> answerButtons(TUpdateDialog& d)
{
    QList<QPushButton*> out;
    for (auto* b : d.findChildren<QPushButton*>())
        out << b;
    return out;
}

TEST(UpdateDialog, ShowsTheTextsAndWhatIsNewOnlyWhenAsked)
{
    TUpdateDialog d(prompt(), nullptr);
    d.show();
    EXPECT_EQ(d.windowTitle(), "Апдейт? Зорвейн!");
    const auto buttons = answerButtons(d);
    ASSERT_EQ(buttons.size(), 3);
    QStringList captions;
    for (auto* b : buttons) {
        captions << b->text();
        EXPECT_FALSE(b->accessibleName().isEmpty());
    }
    EXPECT_EQ(captions, (QStringList{"Обновить!", "В 5 утра", "Игнорировать"}));
    EXPECT_EQ(d.findChild<QLabel*>("updateFooter")->text(), "Новая версия 5.1.0.0");
    // isVisible() is true only if the dialog is shown as well, hence the show() above.
    EXPECT_FALSE(d.whatsNew->isVisible());
    d.expander->click();
    EXPECT_TRUE(d.whatsNew->isVisible());
    EXPECT_EQ(d.whatsNew->toPlainText().split('\n'), (QStringList{"Первое", "Второе"}));
    d.expander->click();
    EXPECT_FALSE(d.whatsNew->isVisible());
}

TEST(UpdateDialog, EachButtonGivesItsAnswerAndEscCancels)
{
    const struct {
        int button;  // -1: Esc
        TUpdateAnswer answer;
    } cases[] = {{0, TUpdateAnswer::Yes}, {1, TUpdateAnswer::Retry}, {2, TUpdateAnswer::Ignore}, {-1, TUpdateAnswer::Cancel}};
    for (const auto& c : cases) {
        TUpdateDialog d(prompt(), nullptr);
        // exec() blocks until the dialog closes, so the press is queued beforehand and runs once
        // the dialog's event loop starts.
        QTimer::singleShot(0, &d, [&] {
            if (c.button < 0)
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                answerButtons(d)[c.button]->click();
        });
        d.exec();
        EXPECT_EQ(d.answer(), c.answer) << c.button;
    }
}

}  // namespace
