#pragma once

#include "pagekit/WorkFrame.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <vector>

// Controls of the work pages, each reachable with Tab and named for screen readers: by its
// caption, else by the label that is its buddy, else by its hint.
namespace zpage {

QLabel* heading(QWidget* parent, const QString& text);
// A wrapped text line; selectable so that it can be read and copied.
QLabel* note(QWidget* parent, const QString& text);
QCheckBox* switchBox(QWidget* parent, const QString& name, const QString& caption, const QString& hint = {});
QPushButton* button(QWidget* parent, const QString& name, const QString& caption, const QString& hint = {});
// A link label's new text (rich text): a screen reader hears the text shown, not the hint.
void setLinkText(QLabel* l, const QString& html);
// A new caption for a button: the text and what a screen reader hears change together.
void setCaption(QAbstractButton* b, const QString& caption);
// The page's scrolling body: a column with the pages' margins inside a frameless scroll area
// that fills the page. Add the page's rows to the returned layout (its parentWidget() is the body).
QVBoxLayout* scrollBody(QWidget* page);
// A label that shows a link (keyboard and mouse), named by its hint.
QLabel* linkLabel(QWidget* parent, const QString& hint);
// A field named by its label (the label is its buddy; Alt with the label's marked letter focuses it).
QLineEdit* field(QWidget* parent, const QString& name, QLabel* label, const QString& hint = {});

// Boolean keys shown by switches. fill() sets every switch from the settings file (each key with
// its default) and writes nothing; a click writes the key at once while the page is inited, then
// runs the switch's own follow-up (which sees the key already written).
class SwitchBindings {
public:
    explicit SwitchBindings(TWorkFrame* page) : page_(page) {}
    QCheckBox* add(QCheckBox* box, const QString& section, const QString& key, bool def,
                   std::function<void()> after = {});
    // A switch whose handler is its own (it writes regardless of inited, or more than one key).
    QCheckBox* addCustom(QCheckBox* box, const QString& section, const QString& key, bool def,
                         std::function<void(bool)> handler);
    void fill();

private:
    struct Binding {
        QCheckBox* box;
        QString section, key;
        bool def;
    };
    TWorkFrame* page_;
    std::vector<Binding> bindings_;
};

}  // namespace zpage
