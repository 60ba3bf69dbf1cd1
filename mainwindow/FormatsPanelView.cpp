/*
 * Draws a foldable column of track categories and turns clicks, keys, drops and links on them into
 * calls to its owner. TFormatsRollOutPanel makes one TCategoryPanel per entry of
 * formatCategories(), and a panel's index leads back to its entry. Input goes out through
 * std::function members that may be unset; new state comes in through setLook, setColor and
 * setExpanded. Category panels are created hidden, so one stays out of the column until code that
 * holds it makes it visible.
 */
#include "mainwindow/FormatsPanelView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using zmain::TFormatsPanelCore;

namespace {

constexpr int kPanelWidth = 176;
constexpr int kHeaderHeight = 30;

QFont countFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Rubik Medium"), QStringLiteral("Rubik"), QStringLiteral("DejaVu Sans")});
    f.setPointSize(12);
    f.setBold(true);
    return f;
}

}  // namespace

TCategoryPanel::TCategoryPanel(int idx, const zmain::FormatCategory& c, QWidget* parent) : QFrame(parent), index(idx)
{
    setObjectName(QString::fromLatin1(c.name));
    setAccessibleName(c.caption);
    setAccessibleDescription(c.counted ? QStringLiteral("Перетащите сюда треки библиотеки; Пробел высвечивает их")
                                       : QString());
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // as wide as the column, texts wrap
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(2);

    header = new QToolButton(this);
    header->setObjectName(QString::fromLatin1(c.name) + QStringLiteral("Header"));
    header->setText(c.caption);
    header->setAccessibleName(c.caption);
    header->setCheckable(true);
    header->setChecked(true);
    header->setToolButtonStyle(Qt::ToolButtonTextOnly);
    header->setFixedHeight(kHeaderHeight);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setStyleSheet(QStringLiteral("QToolButton { text-align: left; font-weight: bold; border: none; "
                                         "border-bottom: 1px solid #9e9e9e; padding-left: 6px; }"));
    // setChecked does not emit clicked, so a setExpanded call from code neither loops back here
    // nor runs OnExpand. OnExpand runs after the body is already open, and not on folding.
    connect(header, &QToolButton::clicked, this, [this](bool on) {
        setExpanded(on);
        if (on && OnExpand)
            OnExpand(this);
    });
    layout->addWidget(header);

    body_ = new QWidget(this);
    auto* b = new QVBoxLayout(body_);
    b->setContentsMargins(6, 2, 6, 2);
    b->setSpacing(3);
    if (c.counted) {
        countLabel = new QLabel(QStringLiteral("нет треков"), body_);
        countLabel->setObjectName(QString::fromLatin1(c.name) + QStringLiteral("Count"));
        countLabel->setFont(countFont());
        countLabel->setAlignment(Qt::AlignCenter);
        countLabel->setStyleSheet(QStringLiteral("color: white; background: #1e6fbf; border-radius: 3px; padding: 2px;"));
        b->addWidget(countLabel);
    }
    textLabel = new QLabel(c.text, body_);
    textLabel->setObjectName(QString::fromLatin1(c.name) + QStringLiteral("Text"));
    textLabel->setWordWrap(true);
    textLabel->setTextFormat(Qt::RichText);
    // A text without a link takes no mouse input of its own, so a click on it goes on to the panel
    // and counts as OnClick.
    textLabel->setTextInteractionFlags(c.text.contains(QStringLiteral("<a")) ? Qt::TextBrowserInteraction
                                                                            : Qt::NoTextInteraction);
    textLabel->setOpenExternalLinks(false);
    // The link's address is dropped: OnLink is told just which panel was used.
    connect(textLabel, &QLabel::linkActivated, this, [this](const QString&) {
        if (OnLink)
            OnLink(this);
    });
    b->addWidget(textLabel);
    if (c.settingsButton) {
        settingsButton = new QToolButton(body_);
        settingsButton->setObjectName(QStringLiteral("sSpeedButton7"));
        settingsButton->setText(QStringLiteral("⚙"));
        settingsButton->setToolTip(QStringLiteral("Открыть настройки"));
        settingsButton->setAccessibleName(QStringLiteral("Открыть настройки"));
        b->addWidget(settingsButton, 0, Qt::AlignRight);
    }
    if (c.counted) {
        hintLabel_ = new QLabel(QStringLiteral("перетащите сюда нужные треки\nнажмите, чтобы высветить их"), body_);
        hintLabel_->setWordWrap(true);
        QFont f = hintLabel_->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        hintLabel_->setFont(f);
        b->addWidget(hintLabel_);
    }
    b->addStretch(1);
    // The height comes from the category, not from the text; the stretch above takes up what the
    // widgets leave free.
    body_->setFixedHeight(c.height);
    layout->addWidget(body_);
    // Folded at start, but for the block fillers, which open first.
    setExpanded(c.format == QStringLiteral("ДОБ"));
}

const zmain::FormatCategory& TCategoryPanel::category() const { return TFormatsPanelCore::formatCategories().at(index); }

void TCategoryPanel::setExpanded(bool value)
{
    expanded_ = value;
    // Keeps the header's check mark in step when the call comes from code, so the next click
    // toggles from the true state.
    header->setChecked(value);
    body_->setVisible(value);
}

void TCategoryPanel::setLook(const zmain::CategoryLook& look)
{
    header->setText(look.caption);
    header->setAccessibleName(look.caption);
    setAccessibleName(look.caption);
    // countLabel is null on an uncounted category. An empty countText leaves the former count
    // standing instead of blanking the label.
    if (countLabel && !look.countText.isEmpty())
        countLabel->setText(look.countText);
}

void TCategoryPanel::setColor(const QColor& color)
{
    color_ = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    // Dark panels get light text.
    const bool dark = color.lightness() < 110;
    // Lightness runs from 0 to 255: a grey of 109 still counts as dark and gets white text, a grey
    // of 110 gets #212121.
    const QColor text = dark ? QColor(Qt::white) : QColor(0x21, 0x21, 0x21);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Button, color);
    setPalette(p);
    header->setPalette(p);
    textLabel->setStyleSheet(QStringLiteral("color: %1;").arg(text.name()));
    // A style sheet leaves links in the palette's dark blue: the colour goes into the link itself.
    const QString link = dark ? QStringLiteral("#90caf9") : QStringLiteral("#0d47a1");
    // Starts from the category's own text, not the label's, so a second call replaces the link
    // colour instead of adding another style attribute. Only links written exactly as "<a href="
    // are coloured.
    textLabel->setText(QString(category().text).replace(QStringLiteral("<a href="),
                                                         QStringLiteral("<a style=\"color:%1\" href=").arg(link)));
    if (hintLabel_)
        hintLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(dark ? QStringLiteral("#bdbdbd") : QStringLiteral("#616161")));
}

void TCategoryPanel::mouseReleaseEvent(QMouseEvent* e)
{
    // A press that is dragged off the panel before the button is released does not count as a
    // click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
        OnClick(this);
    // The base class still runs after OnClick, so the callback must not delete this panel
    // directly.
    QFrame::mouseReleaseEvent(e);
}

void TCategoryPanel::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && OnClick) {
        OnClick(this);
        return;
    }
    QFrame::keyPressEvent(e);
}

void TCategoryPanel::dragEnterEvent(QDragEnterEvent* e)
{
    // Without an OnDragOver callback the panel refuses every drag.
    if (OnDragOver && OnDragOver(this, e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TCategoryPanel::dragMoveEvent(QDragMoveEvent* e)
{
    // The question is put again on every move, so OnDragOver should be quick and free of side
    // effects.
    if (OnDragOver && OnDragOver(this, e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TCategoryPanel::dropEvent(QDropEvent* e)
{
    // Asked once more at the drop itself, so OnDragDrop is not reached with data that OnDragOver
    // turns down at that moment.
    if (!OnDragOver || !OnDragOver(this, e->mimeData())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    if (OnDragDrop)
        OnDragDrop(this, e->mimeData());
}

TFormatsRollOutPanel::TFormatsRollOutPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("formatsRollOutPanel"));
    setFixedWidth(kPanelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toggle = new QToolButton(this);
    toggle->setObjectName(QStringLiteral("formatsRollOutPanelButton"));
    toggle->setText(QStringLiteral("форматы, группы, типы"));
    toggle->setAccessibleName(QStringLiteral("форматы, группы, типы"));
    toggle->setCheckable(true);
    toggle->setFixedHeight(18);
    QFont small = toggle->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    toggle->setFont(small);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button is checked while the panel is open, hence the negation.
    connect(toggle, &QToolButton::clicked, this, [this](bool on) { setCollapsed(!on); });
    layout->addWidget(toggle);

    FormatsPanelGroup = new QScrollArea(this);
    FormatsPanelGroup->setObjectName(QStringLiteral("FormatsPanelGroup"));
    FormatsPanelGroup->setWidgetResizable(true);
    FormatsPanelGroup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FormatsPanelGroup->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(FormatsPanelGroup);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    // The loop position becomes the panel's index, so categories[i] and formatCategories().at(i)
    // speak of the same category.
    const auto& all = TFormatsPanelCore::formatCategories();
    for (int i = 0; i < all.size(); ++i) {
        auto* c = new TCategoryPanel(i, all[i], inner);
        c->setVisible(false);
        categories.push_back(c);
        column->addWidget(c);
    }
    column->addStretch(1);
    FormatsPanelGroup->setWidget(inner);
    layout->addWidget(FormatsPanelGroup, 1);
    // Starts folded; OnBeforeExpand is not involved, as it runs on unfolding.
    setCollapsed(true);
}

void TFormatsRollOutPanel::setCollapsed(bool value)
{
    // Runs while collapsed() still gives the old value and the content is still in its old state,
    // so the callback can prepare the panels before they appear. It also runs when the panel is
    // already open.
    if (!value && OnBeforeExpand)
        OnBeforeExpand();
    collapsed_ = value;
    toggle->setChecked(!value);
    toggle->setArrowType(value ? Qt::RightArrow : Qt::DownArrow);
    FormatsPanelGroup->setVisible(!value);
    // 18 is the toggle's fixed height, so a folded panel shrinks to that strip; the width stays at
    // kPanelWidth.
    setMaximumHeight(value ? 18 : QWIDGETSIZE_MAX);
}
