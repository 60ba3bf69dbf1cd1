#pragma once

#include "mainwindow/logic/FormatsPanel.h"

#include <QFrame>
#include <functional>

class QLabel;
class QMimeData;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// One category of the formats panel: a header that folds it, the count of its tracks, its text
// with the link, and a drop place for library rows. A click (or Space or Enter) on its body
// highlights its tracks.
class TCategoryPanel : public QFrame {
    Q_OBJECT
public:
    TCategoryPanel(int index, const zmain::FormatCategory& category, QWidget* parent);

    const int index;  // into TFormatsPanelCore::formatCategories()
    const zmain::FormatCategory& category() const;
    QToolButton* header = nullptr;
    QLabel* countLabel = nullptr;  // only on a counted category
    QLabel* textLabel = nullptr;
    QToolButton* settingsButton = nullptr;  // sSpeedButton7, on the hour signal's category
    bool expanded() const { return expanded_; }
    void setExpanded(bool value);
    void setLook(const zmain::CategoryLook& look);
    void setColor(const QColor& color);
    QColor color() const { return color_; }

    std::function<void(TCategoryPanel*)> OnClick;
    std::function<void(TCategoryPanel*)> OnExpand;
    std::function<bool(TCategoryPanel*, const QMimeData*)> OnDragOver;
    std::function<void(TCategoryPanel*, const QMimeData*)> OnDragDrop;
    std::function<void(TCategoryPanel*)> OnLink;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QWidget* body_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QColor color_;
    bool expanded_ = true;
};

// The fold-out panel "форматы, группы, типы" beside the library; collapsed at start.
class TFormatsRollOutPanel : public QFrame {
    Q_OBJECT
public:
    explicit TFormatsRollOutPanel(QWidget* parent);

    QToolButton* toggle = nullptr;
    QScrollArea* FormatsPanelGroup = nullptr;
    QVector<TCategoryPanel*> categories;  // in display order, as TFormatsPanelCore lists them
    bool collapsed() const { return collapsed_; }
    void setCollapsed(bool value);  // unfolding runs OnBeforeExpand first

    std::function<void()> OnBeforeExpand;

private:
    bool collapsed_ = false;
};
