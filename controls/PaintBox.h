#pragma once

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <functional>

// A box its owner paints: the owner's handlers draw it and hear its clicks.
class TPaintBox : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void(QPainter&)> OnPaint;
    std::function<void()> OnClick;
    // The part being painted while OnPaint runs (a handler may leave the rest alone); the whole box otherwise.
    QRegion paintRegion() const { return painting_ ? paintRegion_ : QRegion(rect()); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        paintRegion_ = e->region();
        painting_ = true;
        if (OnPaint)
            OnPaint(p);
        painting_ = false;
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
            OnClick();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && OnClick)
            OnClick();
        else
            QWidget::keyPressEvent(e);
    }

private:
    QRegion paintRegion_;
    bool painting_ = false;
};
