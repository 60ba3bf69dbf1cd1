#pragma once

#include "web/WebServiceUi.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QToolButton;

// The update prompt: title, text, three answers, "what is new" behind an expander, footer.
// Esc or the close box cancel. Threads: main thread only.
class TUpdateDialog : public QDialog {
    Q_OBJECT
public:
    TUpdateDialog(const TUpdatePrompt& prompt, QWidget* parent);
    TUpdateAnswer answer() const { return answer_; }
    QToolButton* expander = nullptr;
    QPlainTextEdit* whatsNew = nullptr;

private:
    TUpdateAnswer answer_ = TUpdateAnswer::Cancel;
};

// Shows the dialog modally and returns the operator's answer.
TUpdateAnswer showUpdateDialog(const TUpdatePrompt& prompt, QWidget* parent);
