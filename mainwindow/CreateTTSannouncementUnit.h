#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The announcement dialog: a title and a text for the digital presenter. The opener clears
// `applied`, fills the fields, opens it and reads them back when it closes.
// Threads: main thread only.
class TCreateTTSannouncementForm : public QDialog {
    Q_OBJECT
public:
    explicit TCreateTTSannouncementForm(QWidget* parent);

    bool applied = false;  // "Создать" was pressed
    QLineEdit* titleEdit = nullptr;
    QPlainTextEdit* textMemo = nullptr;
    QPushButton* createButton = nullptr;
    QPushButton* listenButton = nullptr;

    void createButtonClick();
    void listenButtonClick();

private:
    void hintAtButton(const QString& text, int ms);
};
