#pragma once

#include "pagekit/WorkFrame.h"
#include "support/AppFixture.h"

#include <QRect>
#include <QStringList>
#include <QWidget>
#include <memory>

// Answers the pages' questions and records what they show.
class RecordingDialogs : public IPageDialogs {
public:
    bool askYesNo(QWidget*, const QString& text, const QString&) override
    {
        questions << text;
        return answerYes;
    }
    void message(QWidget*, const QString& text, const QString&, bool) override { messages << text; }
    void hint(QWidget* at, const QString& text, int ms, const QString& title) override
    {
        hintWidgets << at;
        hints << (title.isEmpty() ? text : title + QStringLiteral(" | ") + text);
        hintMs << ms;
    }
    void hintAt(QWidget* at, const QRect& area, const QString& text, int ms) override
    {
        hintAreas << area;
        hint(at, text, ms, {});
    }
    QString openFileName(QWidget*, const QString& title, const QString& filter) override
    {
        fileDialogs << title + QStringLiteral(" | ") + filter;
        return fileToOpen;
    }
    QString folderName(QWidget*, const QString& title, const QString& startFolder) override
    {
        folderDialogs << title + QStringLiteral(" | ") + startFolder;
        return folderToChoose;
    }
    bool answerYes = true;
    QString fileToOpen, folderToChoose;
    QStringList questions, messages, hints, fileDialogs, folderDialogs;
    QList<int> hintMs;
    QList<QWidget*> hintWidgets;  // what each hint stood at
    QList<QRect> hintAreas;       // where hintAt put them, in its widget
};

// The core in a temporary program folder, the pages' dialogs recorded, a host widget for pages.
class PageFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        setPageDialogs(&dialogs);
    }
    void TearDown() override
    {
        setPageDialogs(nullptr);
        AppFixture::TearDown();
    }
    // The settings file as another reader sees it.
    std::unique_ptr<zsys::IniFile> freshIni() const { return std::make_unique<zsys::IniFile>(App->Ini->fileName()); }

    RecordingDialogs dialogs;
};
