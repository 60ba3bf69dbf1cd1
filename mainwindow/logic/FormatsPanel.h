#pragma once

#include <QList>
#include <QString>
#include <QVector>

namespace zsys {
class SqliteDb;
}

// The formats panel beside the library without a window: one category per format tag of the shown
// track type, how many tracks of that type carry it, what a drop of library rows on it writes, and
// the search that highlights its tracks.
//
// Threads: main thread only (it reads and writes the library through the caller's connection).
namespace zmain {

enum class FormatLink {
    None,
    Schedule,  // the schedule window on the category's tag
    Rotation,  // the song rotator page
};

struct FormatCategory {
    const char* name;  // the panel's object name
    int tag;           // the track type it belongs to
    QString format;    // the format tag it stands for
    QString caption;
    int height;        // expanded height
    bool counted;      // shows the number of its tracks
    QString text;      // the line under the count; "<a>" marks the link
    FormatLink link;
    bool settingsButton = false;  // a button opening the schedule (the hour signal's)
};

struct CategoryLook {
    int index;          // into formatCategories()
    QString caption;    // with " - <count>" when there are tracks
    QString countText;  // empty for a category without a count
};

struct CategoryDrop {
    bool changed = false;
    QString toast;  // shown instead of a change
};

class TFormatsPanelCore {
public:
    // In the panel's display order.
    static const QVector<FormatCategory>& formatCategories();
    static bool shownWith(const FormatCategory& c, int currentType);
    // The categories shown for a track type, in display order, with their counts.
    static QVector<CategoryLook> fill(zsys::SqliteDb& db, int currentType);
    // Gives the dragged library rows the category's tag.
    static CategoryDrop drop(zsys::SqliteDb& db, const FormatCategory& c, int currentType, const QList<int>& ids);
    // The search text that highlights the category's tracks.
    static QString highlightText(const FormatCategory& c, int currentType);
};

}  // namespace zmain
