// Pictures chosen by the operator turned into the small bitmaps the program shows.
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "pagekit/PictureFile.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace {

void logLine(const QString& s)
{
    if (App)
        App->Log(s);
}

}  // namespace

QImage TWebDataModule::getBmpOfFile(const QString& filename, QString& error) { return pictureOfFile(filename, error); }

void TWebDataModule::SmoothResize(const QImage& Src, QImage& Dst) { smoothResize(Src, Dst); }

void TWebDataModule::readLogo()
{
    if (!App)
        return;
    const QString file = App->ZorvanePath + QStringLiteral("logo.bmp");
    if (!QFileInfo(file).isFile())
        return;
    try {
        QImageReader reader(file);
        const QImage img = reader.read();
        // An unreadable picture or a zero height goes to the catch below, so the division for the
        // width never sees zero and a logo already in the list stays.
        if (img.isNull() || img.height() <= 0)
            throw std::runtime_error(reader.errorString().toStdString());
        const int h = 40;
        // The height is fixed at 40 and the width keeps the proportions: 300x120 gives 100. A
        // 10x1000 picture rounds to 0, so max lifts it to 1 pixel.
        const int w = std::max(1, int(std::nearbyint(double(img.width()) / img.height() * h)));
        const QImage logo = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Entry 0 holds the logo, so reading it again replaces the picture instead of adding a
        // second one.
        if (App->logoImageList().isEmpty())
            App->logoImageList().append(logo);
        else
            App->logoImageList()[0] = logo;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("readLogo ") + QString::fromUtf8(e.what()));
    }
}
