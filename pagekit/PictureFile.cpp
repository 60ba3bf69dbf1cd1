// Pictures chosen by the operator turned into the small bitmaps the program shows.
#include "pagekit/PictureFile.h"

#include "core/AppUnit.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace {

// Drops the line while there is no App.
void logLine(const QString& s)
{
    if (App)
        App->Log(s);
}

// a * b / c rounded to the nearest, halves away from zero.
qint64 MulDiv(qint64 a, qint64 b, qint64 c)
{
    // The product is formed before dividing, so a * b must fit in 64 bits. For 7 * 1 / 2 the
    // quotient is 3 and the remainder 1, which rounds to 4; -7 gives -4.
    const qint64 p = a * b;
    const qint64 q = p / c, r = p % c;
    if (2 * std::abs(r) >= std::abs(c))
        return q + (((p < 0) != (c < 0)) ? -1 : 1);
    return q;
}

// Sets error only on failure and leaves it untouched on success, so the caller clears it first.
QImage readAs(const QString& filename, const char* format, QString& error)
{
    QImageReader reader(filename, format);
    // Deciding from content would make the reader ignore the format name passed in.
    reader.setDecideFormatFromContent(false);
    QImage img = reader.read();
    if (img.isNull())
        error = reader.errorString();
    return img;
}

}  // namespace

// Tries JPEG, then PNG, then whatever format Qt recognises, and scales the first picture that
// decodes. The reason of each failed attempt is put aside and error cleared, because a leftover
// text would make the check after the attempts reject a good picture.
QImage pictureOfFile(const QString& filename, QString& error)
{
    error.clear();
    QImage bmp = readAs(filename, "jpeg", error);
    if (bmp.isNull()) {
        const QString jpegError = error;
        error.clear();
        bmp = readAs(filename, "png", error);
        if (bmp.isNull()) {
            const QString pngError = error;
            error.clear();
            logLine(QStringLiteral("неизвестный формат"));
            logLine(QStringLiteral("getBmpOfFile: will load"));
            QImageReader reader(filename);
            // canRead comes first; an empty format then stands for a file no reader recognises.
            const QByteArray format = reader.canRead() ? reader.format() : QByteArray();
            if (format == "jpeg" || format == "png") {
                // The JPEG or PNG reader knew the file and failed (broken, or beyond the allocation limit).
                error = format == "jpeg" ? jpegError : pngError;
            } else if (format.isEmpty()) {
                logLine(QStringLiteral("getBmpOfFile: loaded? countBefore=0 vs 0"));
                error = QStringLiteral("Невозможно загрузить ") + QFileInfo(filename).fileName();
            } else {
                const QSize size = reader.size();
                logLine(QStringLiteral("getBmpOfFile: loaded? countBefore=0 vs 1"));
                logLine(QStringLiteral("getBmpOfFile: png w/h=") + QString::number(size.width()) + QStringLiteral("/") +
                        QString::number(size.height()));
                // The size is asked before read, so an oversized picture is refused without being
                // decoded. JPEG and PNG files do not come through this check.
                if (size.width() > 1500 || size.height() > 1500) {
                    error = QStringLiteral("Слишком большой размер");
                } else {
                    logLine(QStringLiteral("getBmpOfFile: will get bitmap"));
                    bmp = reader.read();
                    logLine(QStringLiteral("getBmpOfFile: got bitmap, res=") +
                            (bmp.isNull() ? QStringLiteral("0") : QStringLiteral("-1")));
                    if (bmp.isNull())
                        error = reader.errorString();
                }
            }
            // Covers a reader that failed without giving a reason, so the caller has a text to
            // show.
            if (error.isEmpty() && bmp.isNull())
                error = QStringLiteral("Невозможно загрузить ") + QFileInfo(filename).fileName();
        }
    }
    if (!error.isEmpty() || bmp.isNull()) {
        logLine(QStringLiteral("getBmpOfFile(") + filename + QStringLiteral(") err: ") + error);
        return {};
    }
    // The longer side becomes 100 and smaller pictures are enlarged: 400 x 300 gives 100 x 75, and
    // 50 x 20 gives 100 x 40.
    const double factor = 100.0 / std::max(bmp.width(), bmp.height());
    // A long thin picture would round its short side to nothing.
    const int w = std::max(1, int(std::nearbyint(bmp.width() * factor)));
    const int h = std::max(1, int(std::nearbyint(bmp.height() * factor)));
    QImage scaled(w, h, QImage::Format_RGB888);
    // With no memory for the small copy, the full-size picture is returned and error is set as
    // well, so a non-null result can come with an error text.
    if (scaled.isNull()) {
        error = QStringLiteral("нет памяти");
        logLine(QStringLiteral("getBmpOfFile(") + filename + QStringLiteral(") resize err: ") + error);
        return bmp;
    }
    smoothResize(bmp, scaled);
    logLine(QStringLiteral("getBmpOfFile will bmpNew.free"));
    return scaled;
}

// Walks Dst and, for each pixel, blends the four nearest source pixels. Positions are fixed point
// with 16 fraction bits: sy >> 16 is the source row and sy & 0xFFFF the way to the next one. Dst
// supplies the size and must be allocated; if either image is empty, no pixels are written.
void smoothResize(const QImage& SrcIn, QImage& Dst)
{
    // The inner loop steps three bytes per pixel, so both images must be in this format.
    const QImage Src = SrcIn.convertToFormat(QImage::Format_RGB888);
    if (Dst.format() != QImage::Format_RGB888)
        Dst = Dst.convertToFormat(QImage::Format_RGB888);
    const int sw = Src.width(), sh = Src.height(), dw = Dst.width(), dh = Dst.height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    if (sw == dw && sh == dh) {
        Dst = Src.copy();
        return;
    }
    // Scaling from sw - 1 keeps positions inside the row: 200 to 100 pixels gives a step of
    // 130417, and the last column, 99, reads source column 197.
    const qint64 xstep = MulDiv(sw - 1, 65536, dw);
    const qint64 ystep = MulDiv(sh - 1, 65536, dh);
    for (int y = 0; y < dh; ++y) {
        const qint64 sy = y * ystep;
        const int r1 = std::min<int>(int(sy >> 16), sh - 1);
        // The last row is its own lower neighbour, which keeps the read inside the image.
        const int r2 = r1 + 1 < sh ? r1 + 1 : r1;
        const qint64 fy = sy & 0xFFFF;
        const qint64 wlow = fy + 1, whigh = 65536 - fy;
        const uchar* row1 = Src.constScanLine(r1);
        const uchar* row2 = Src.constScanLine(r2);
        uchar* out = Dst.scanLine(y);
        for (int x = 0; x < dw; ++x) {
            const qint64 sx = x * xstep;
            const int t = std::min<int>(int(sx >> 16), sw - 1);
            // A row one pixel wide (or the last column) has no right neighbour.
            const int t1 = t + 1 < sw ? t + 1 : t;
            const qint64 fx = sx & 0xFFFF;
            // The weights are split by subtraction, so w1 + w2 is exactly whigh and w3 + w4
            // exactly wlow. Together they make 65537, and four samples of 255 still come out as
            // 255 after the shift.
            const qint64 w2 = MulDiv(fx, whigh, 65536), w1 = whigh - w2;
            const qint64 w4 = MulDiv(fx, wlow, 65536), w3 = wlow - w4;
            for (int c = 0; c < 3; ++c) {
                const qint64 v = row1[t * 3 + c] * w1 + row1[t1 * 3 + c] * w2 + row2[t * 3 + c] * w3 +
                                 row2[t1 * 3 + c] * w4;
                out[x * 3 + c] = uchar(std::min<qint64>(255, v >> 16));
            }
        }
    }
}
