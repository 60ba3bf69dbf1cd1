#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QMimeData;

// Accepts files dragged from the desktop's file manager onto one control (DestinationControl).
// Only local files take part: a folder (unless AllowFolders) and anything that is not a local
// file, such as a web address dragged from a browser, is refused and never fetched.
class TExplorerDrop : public QObject {
    Q_OBJECT
public:
    explicit TExplorerDrop(QObject* parent = nullptr);
    ~TExplorerDrop() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool AllowFolders = false;
    QWidget* DestinationControl() const { return dest_; }
    void SetDestinationControl(QWidget* w);

    std::function<void(QObject* Sender)> OnBeginDrop;
    std::function<void(QObject* Sender, const QStringList& Files, int FileCount, int x, int y)> OnDropped;
    std::function<void(const QString& FileName)> OnFolderNotAllowed;

    const QStringList& FileNames() const { return fileNames_; }
    int FileCount() const { return int(fileNames_.size()); }

    // What a drop of these data at this point (destination coordinates) does; the event filter
    // calls it for real drops.
    void HandleDrop(const QMimeData* mime, const QPoint& pos);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void hook(QWidget* w);
    void unhook();
    QList<QWidget*> targets() const;

    bool enabled_ = false;
    QPointer<QWidget> dest_;
    QStringList fileNames_;
    QList<QPair<QPointer<QWidget>, bool>> oldAcceptDrops_;
};
