#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QImage;
class QWidget;

// What a user sees wrong in a window: cut, covered, off screen or unreadable.
namespace zlayout {

struct Fault {
    QString window;   // the window or page under test, as the catalog names it
    QString widget;   // the widget's accessible name (else its text, else its object name)
    QString check;    // "вне окна", "вне экрана", "перекрыт", "не влезает", "контраст"
    QString measure;  // the figures that failed

    QString toString() const;
};

// A widget that is meant to cut its text declares it (the grids' long titles, the hint line).
inline constexpr char kElidesProperty[] = "elidesText";
// A floating button is meant to lie over a grid or list (not over another control).
inline constexpr char kFloatingProperty[] = "floatsOverGrid";

// WCAG relative luminance contrast of two colours, 1..21.
double contrast(unsigned rgbA, unsigned rgbB);

// Every check on one shown top-level window; shot gets the picture the checks read.
std::vector<Fault> checkWindow(QWidget* window, const QString& name, QImage* shot = nullptr);

// The name a failure gives a widget.
QString nameOf(const QWidget* w);

}  // namespace zlayout
