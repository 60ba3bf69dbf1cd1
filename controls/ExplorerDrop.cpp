/*
 * Turns file drops on one widget into callbacks through an event filter, so the widget needs no
 * subclass. Setting a destination installs the filter and records the accept-drops flag of each
 * watched widget; unhooking puts the flags back. During a drag the filter answers whether the data
 * are welcome, and at the drop HandleDrop sorts the names and reports them through
 * OnFolderNotAllowed and OnDropped.
 */
#include "controls/ExplorerDrop.h"

#include "controls/ZdGuard.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

TExplorerDrop::TExplorerDrop(QObject* parent) : QObject(parent) {}

TExplorerDrop::~TExplorerDrop()
{
    unhook();
}

QList<QWidget*> TExplorerDrop::targets() const
{
    QList<QWidget*> out;
    if (!dest_)
        return out;
    out << dest_.data();
    // A scroll area receives drops on its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(dest_.data()))
        out << area->viewport();
    return out;
}

void TExplorerDrop::hook(QWidget* w)
{
    // dest_ is set first because targets() reads it.
    dest_ = w;
    for (QWidget* t : targets()) {
        oldAcceptDrops_.append({t, t->acceptDrops()});
        t->installEventFilter(this);
    }
}

void TExplorerDrop::unhook()
{
    for (auto& [w, accepted] : oldAcceptDrops_) {
        if (w) {
            w->removeEventFilter(this);
            w->setAcceptDrops(accepted);
        }
    }
    oldAcceptDrops_.clear();
    dest_ = nullptr;
}

void TExplorerDrop::SetDestinationControl(QWidget* w)
{
    if (w == dest_)
        return;
    // The old control is released first, since unhook clears dest_ and the saved flags that hook
    // fills. A new control also switches dropping on, whatever Enabled was before.
    unhook();
    if (w) {
        hook(w);
        SetEnabled(true);
    } else {
        enabled_ = false;
    }
}

void TExplorerDrop::SetEnabled(bool on)
{
    enabled_ = on;
    if (!dest_)
        return;
    // Switching off goes back to the saved flag, so a control that took drops before still does.
    for (auto& [w, accepted] : oldAcceptDrops_)
        if (w)
            w->setAcceptDrops(on || accepted);
}

static bool hasLocalFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile())
            return true;
    return false;
}

bool TExplorerDrop::eventFilter(QObject* watched, QEvent* e)
{
    if (!enabled_ || !dest_)
        return false;
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* de = static_cast<QDragMoveEvent*>(e);
        if (!de->mimeData()->hasUrls())
            return false;  // not ours: the control's own drags go on
        if (hasLocalFile(de->mimeData())) {
            de->setDropAction(Qt::CopyAction);
            de->accept();
        } else {
            de->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(e);
        if (!de->mimeData()->hasUrls())
            return false;
        de->setDropAction(Qt::CopyAction);
        de->accept();
        // The position is relative to the widget that got the event. With a viewport at (1, 1) in
        // its scroll area, a drop at (10, 20) is reported as (11, 21).
        QPoint pos = de->position().toPoint();
        if (auto* w = qobject_cast<QWidget*>(watched); w && w != dest_)
            pos = w->mapTo(dest_, pos);
        zctl::guarded("TExplorerDrop", [&] {
            HandleDrop(de->mimeData(), pos);
            return true;
        });
        return true;
    }
    default:
        return false;
    }
}

void TExplorerDrop::HandleDrop(const QMimeData* mime, const QPoint& pos)
{
    if (OnBeginDrop)
        OnBeginDrop(this);
    fileNames_.clear();
    const QList<QUrl> urls = mime ? mime->urls() : QList<QUrl>();
    for (const QUrl& u : urls) {
        if (!u.isLocalFile()) {
            // A remote address is refused like a folder; nothing is fetched.
            if (OnFolderNotAllowed)
                OnFolderNotAllowed(u.toString());
            continue;
        }
        const QString name = u.toLocalFile();
        if (AllowFolders || QFileInfo(name).isFile())  // isFile follows symbolic links
            fileNames_ << name;
        else if (OnFolderNotAllowed)
            OnFolderNotAllowed(name);
    }
    // Runs even when every name was refused, with an empty list. A file, a folder and a web
    // address dropped together with AllowFolders off give two refusals, then FileCount 1.
    if (OnDropped)
        OnDropped(this, fileNames_, FileCount(), pos.x(), pos.y());
}
