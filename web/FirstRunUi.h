#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <memory>

class QDialog;

// A question with a few answers, a text behind an expander and a footer.
struct TTaskDialog {
    QString caption;
    QString title;
    QString text;
    QStringList buttons;        // the first one is the default
    bool closeButton = false;   // a standard "Закрыть" after the buttons
    QString expanderCaption;
    QString expandedText;
    QString footer;
    bool footerWarning = false;
};

// A task dialog shown as a message box: the title in bold, the text and footer below it, the
// expander as details, the first button the default. Esc and the close box count as closed;
// without a "Закрыть" the button they press stays hidden, so no visible button reads as
// "cancel" while the dialog goes on as if closed.
class TTaskDialogBox : public QMessageBox {
public:
    TTaskDialogBox(const TTaskDialog& dialog, QWidget* parent);
    // The index of the button pressed; -1 when closed.
    int answer() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QList<QAbstractButton*> buttons_;
    QAbstractButton* closeButton_ = nullptr;
    bool hideClose_ = false;
};

// What the first-run content needs of the window: questions, notices and the air.
// Threads: main thread only.
class IFirstRunUi {
public:
    virtual ~IFirstRunUi() = default;
    // False where no one can answer (no display the operator sees): the steps take their
    // path without questions.
    virtual bool taskDialogsAvailable() = 0;
    // The index of the button pressed; -1 when closed by Esc or the close box or "Закрыть".
    virtual int taskDialog(const TTaskDialog& dialog) = 0;
    virtual void message(const QString& text) = 0;
    virtual void mytoast(const QString& text) = 0;
    virtual void sanitizeTracks() = 0;
    virtual bool generateAir(bool manual) = 0;
    virtual void addTrackFiles() = 0;  // the main window's add-track file dialog
    virtual void restartTrackChecks(int intervalMs) = 0;
    virtual bool openUrl(const QString& url) = 0;
    virtual void execModal(QDialog& dialog) = 0;
};

// The real one: message boxes over the main window (when there is one) and its air.
std::unique_ptr<IFirstRunUi> createAppFirstRunUi();
