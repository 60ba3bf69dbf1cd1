#pragma once

#include <QImage>
#include <QString>

// A picture the operator chose (JPEG, PNG, or another format Qt reads, up to 1500 pixels a side),
// made small: 100 pixels on its longer side. Null, with the reason in error, when it cannot be read.
QImage pictureOfFile(const QString& filename, QString& error);
// Src resampled into Dst's size (bilinear, in 24-bit RGB).
void smoothResize(const QImage& Src, QImage& Dst);
