#pragma once

#include "settings/logic/LogLines.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QHash>
#include <memory>

// A read-only view of many text lines: only the lines in sight are decoded and drawn, so a log
// of hundreds of thousands of lines shows at once. Lines are selected with the mouse or with
// Shift and the arrows, Ctrl+A selects all, Ctrl+C copies the selection.
class TLogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TLogView(QWidget* parent = nullptr);
    ~TLogView() override;

    void setLines(std::shared_ptr<const zset::LogLines> lines);
    const zset::LogLines& lines() const { return *lines_; }
    // The caret to the last line, scrolled into sight.
    void moveToEnd();
    int caretLine() const { return caret_; }
    int firstShownLine() const;
    QString selectedText() const;
    void selectAll();
    bool isLineSelected(int line) const;

    // Screen readers see the view as a list of the lines in sight; the caret line has the focus.
    int linesShown() const;
    QAccessible::Id accessibleIdFor(int offsetInSight);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    int lineHeight() const;
    int linesInSight() const;
    int lineAt(int y) const;
    void moveCaret(int line, bool extend);
    void caretInSight();
    void updateScrollBars();
    void announceCaret();
    QHash<int, QAccessible::Id> lineIds_;
    std::shared_ptr<const zset::LogLines> lines_;
    int caret_ = 0;
    int anchor_ = 0;
    int contentWidth_ = 0;
};
