// QR codes of addresses and the local address they name.
#include "web/WebUnit.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <qrencode.h>

// Bmp is assigned only on success; after empty text or a failed encoding it keeps its old picture.
bool TWebDataModule::RemakeQR(const QString& s, QImage& Bmp)
{
    const QByteArray data = s.toUtf8();
    if (data.isEmpty())
        return false;
    // Version 0 lets the library pick the smallest symbol that fits, and the last 1 keeps letter
    // case.
    QRcode* code = QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code)
        return false;
    // Blank modules on each side: a code 21 modules wide makes a 29x29 picture, one pixel per
    // module.
    constexpr int kQuiet = 4;
    const int n = code->width;
    QImage img(n + 2 * kQuiet, n + 2 * kQuiet, QImage::Format_Mono);
    if (img.isNull()) {
        QRcode_free(code);
        return false;
    }
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    // Only the lowest bit of a module's byte says whether it is dark.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                img.setPixel(x + kQuiet, y + kQuiet, 1);
    QRcode_free(code);
    Bmp = img;
    return true;
}

// The first 192.168. address wins. Without one the loop runs out and the last address is returned;
// an empty list gives an empty string.
QString TWebDataModule::pickLocalIP(const QStringList& addresses)
{
    QString result;
    for (const QString& a : addresses) {
        result = a;
        if (a.startsWith(QLatin1String("192.168.")))
            break;
    }
    return result;
}

QString TWebDataModule::LocalIP()
{
    QStringList list;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : iface.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
                list << e.ip().toString();
    }
    return pickLocalIP(list);
}
