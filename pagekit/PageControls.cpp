/*
 * Builds the labels, switches, buttons and fields of work pages and ties switches to boolean keys
 * of the settings file. The builder functions return controls owned by the parent passed in and
 * keep no state. SwitchBindings does: it remembers each box with its key and default, so that fill
 * can load them all later. A click passes two gates, first the page's selfChange count and then,
 * for switches made by add, its inited flag, before the key is written through the page.
 */
#include "pagekit/PageControls.h"

#include "core/AppUnit.h"

#include <QScrollArea>
#include <QTextDocument>

namespace zpage {

// The size is relative to the label's own font, so a 10 point font gives a 15 point heading.
QLabel* heading(QWidget* parent, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("pageHeading"));
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 1.5);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

QLabel* note(QWidget* parent, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// Takes over the page's layout, so the page must not have one yet. Ownership runs from page to
// scroll area to body to the returned layout.
QVBoxLayout* scrollBody(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    // The body follows the width of the view, which lets wrapped labels break again when the page
    // is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps Tab from stopping on the scroll area itself between the page's controls.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(6);
    return v;
}

QLabel* linkLabel(QWidget* parent, const QString& hint)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("linkLabel"));
    l->setToolTip(hint);
    // Named by its hint until it shows a link; setLinkText names it by the link then.
    l->setAccessibleName(hint);
    // Also the store from which setLinkText takes the hint back when a link has no readable text.
    l->setAccessibleDescription(hint);
    l->setTextFormat(Qt::RichText);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Comes after the interaction flags because setting those makes QLabel choose a focus policy
    // of its own.
    l->setFocusPolicy(Qt::StrongFocus);
    return l;
}

QCheckBox* switchBox(QWidget* parent, const QString& name, const QString& caption, const QString& hint)
{
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(name);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setToolTip(hint);
    // simplified joins a caption broken over lines into one spoken phrase, and a caption of spaces
    // alone counts as empty.
    b->setAccessibleName(caption.simplified().isEmpty() ? hint : caption.simplified());
    if (!hint.isEmpty())
        b->setAccessibleDescription(hint);
    return b;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption, const QString& hint)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(true);  // Enter presses the focused button
    b->setToolTip(hint);
    b->setAccessibleName(caption.isEmpty() ? hint : caption);
    return b;
}

void setLinkText(QLabel* l, const QString& html)
{
    l->setText(html);
    // The document strips the tags, so a link around the word Open is heard as Open.
    QTextDocument doc;
    doc.setHtml(html);
    const QString heard = doc.toPlainText().simplified();
    l->setAccessibleName(heard.isEmpty() ? l->accessibleDescription() : heard);
}

void setCaption(QAbstractButton* b, const QString& caption)
{
    b->setText(caption);
    b->setAccessibleName(caption);
}

QLineEdit* field(QWidget* parent, const QString& name, QLabel* label, const QString& hint)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setToolTip(hint);
    if (label) {
        label->setBuddy(e);
        // The name is copied once, without the mnemonic mark: "&Title" becomes "Title". Changing
        // the label's text later does not rename the field.
        e->setAccessibleName(label->text().remove(QLatin1Char('&')).simplified());
    } else {
        e->setAccessibleName(hint);
    }
    return e;
}

QCheckBox* SwitchBindings::add(QCheckBox* box, const QString& section, const QString& key, bool def,
                               std::function<void()> after)
{
    TWorkFrame* page = page_;
    // The lambda holds the page, not this object. Since addCustom wraps it, an exception from
    // after is logged there too.
    return addCustom(box, section, key, def, [page, section, key, after = std::move(after)](bool on) {
        if (!page->inited)
            return;
        page->writeBool(section, key, on);
        if (after)
            after();
    });
}

QCheckBox* SwitchBindings::addCustom(QCheckBox* box, const QString& section, const QString& key, bool def,
                                     std::function<void(bool)> handler)
{
    // The box is kept as a bare pointer, so it must still exist whenever fill runs.
    bindings_.push_back({box, section, key, def});
    TWorkFrame* page = page_;
    // With the page as context, the connection ends when the page is destroyed.
    QObject::connect(box, &QCheckBox::toggled, page, [page, section, key, handler = std::move(handler)](bool on) {
        if (page->selfChange())
            return;
        try {
            handler(on);
        } catch (const std::exception& e) {
            if (App)
                App->Log(QString::fromLatin1(page->metaObject()->className()) + QLatin1Char(' ') + section +
                         QLatin1Char('/') + key + QStringLiteral(": err: ") + QString::fromUtf8(e.what()));
        }
    });
    return box;
}

void SwitchBindings::fill()
{
    // setChecked emits toggled at once, so the guard has to live until the loop ends; otherwise
    // loading would run the handlers.
    TWorkFrame::SelfChange quiet(page_);
    for (const auto& b : bindings_)
        b.box->setChecked(TWorkFrame::ini() ? TWorkFrame::ini()->readBool(b.section, b.key, b.def) : b.def);
}

}  // namespace zpage
