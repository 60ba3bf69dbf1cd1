/*
 * Reads report sizes out of HID descriptors, lists and opens hidraw devices through hidapi, and
 * turns udev events into Qt signals. An opened device first parses its sysfs descriptor. The
 * resulting layout tells the reader thread whether the first byte of a report is an id, and tells
 * callers how long an output report is. The reader thread shares the hidapi handle and a stop flag
 * with its owner, so destruction has to stop and join it before the handle is closed.
 */
#include "platform/hid/Hid.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <stdexcept>
#include <unistd.h>

namespace zhid {

// ---- report descriptors ----

namespace {
// Rounds up to whole bytes, since a report may end in the middle of one: 12 bits give (12 + 7) / 8
// = 2. An id that the descriptor did not mention gives 0.
int bytesOf(const std::map<int, int>& bits, int id)
{
    const auto it = bits.find(id);
    return it == bits.end() ? 0 : (it->second + 7) / 8;
}
}  // namespace

int ReportLayout::inputBytes(int id) const { return bytesOf(inputBits, id); }
int ReportLayout::outputBytes(int id) const { return bytesOf(outputBits, id); }
// The map is sorted by id, so this is the lowest id and not necessarily the one that comes first
// in the descriptor.
int ReportLayout::firstOutputId() const { return outputBits.empty() ? 0 : outputBits.begin()->first; }

// Walks the items once. Global items change the state g; each main item adds size times count bits
// to the report whose id is current. A truncated descriptor ends the walk and keeps what was
// counted up to there.
ReportLayout parseReportDescriptor(const QByteArray& d)
{
    struct Globals {
        quint32 size = 0, count = 0, id = 0;
    };
    ReportLayout layout;
    Globals g;
    std::vector<Globals> stack;
    int i = 0;
    const int n = d.size();
    while (i < n) {
        const quint8 prefix = quint8(d[i]);
        if (prefix == 0xFE) {  // long item: size, tag, data
            if (i + 1 >= n)
                break;
            i += 3 + quint8(d[i + 1]);
            continue;
        }
        // The two size bits hold 0, 1, 2 or 3, and 3 stands for four data bytes.
        const int size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + size > n)
            break;
        quint32 value = 0;
        for (int b = 0; b < size; ++b)
            value |= quint32(quint8(d[i + 1 + b])) << (8 * b);
        // A prefix of 0x75 splits into size 1, type 1, tag 7, so the byte after it becomes the
        // report size.
        const int type = (prefix >> 2) & 3, tag = prefix >> 4;
        if (type == 1) {  // global
            switch (tag) {
            case 7:
                g.size = value;
                break;
            case 8:
                g.id = value;
                layout.numbered = true;
                break;
            case 9:
                g.count = value;
                break;
            case 10:
                stack.push_back(g);
                break;
            case 11:
                // A Pop without a matching Push leaves the globals as they are.
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        } else if (type == 0) {  // main
            // Multiplied in 64 bits because both factors come from the device and may fill 32 bits
            // each; one item adds at most 1048576 bits.
            const int bits = int(std::min<quint64>(quint64(g.size) * g.count, 1 << 20));
            if (tag == 8)
                layout.inputBits[int(g.id)] += bits;
            else if (tag == 9)
                layout.outputBits[int(g.id)] += bits;
            else if (tag == 11)
                layout.featureBits[int(g.id)] += bits;
        }
        i += 1 + size;
    }
    return layout;
}

QByteArray readReportDescriptor(const QString& devicePath)
{
    // For /dev/hidraw3 this is hidraw3, the name sysfs uses for the same node.
    const QString node = QFileInfo(devicePath).fileName();
    QFile f(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(node));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- devices ----

QString DeviceName(const DeviceInfo& d)
{
    QString name = !d.productName.isEmpty()
                       ? d.vendorName + QLatin1Char(' ') + d.productName
                       : QString::asprintf("Device VID=%.4x PID=%.4x", unsigned(d.vendorId), unsigned(d.productId));
    if (!d.serialNumber.isEmpty())
        name += QStringLiteral(" (Serial=%1)").arg(d.serialNumber);
    return name;
}

namespace {
QString wide(const wchar_t* s) { return s ? QString::fromWCharArray(s) : QString(); }

bool hidInit()
{
    // Initialised at the first call, once even with several threads; a failure is remembered and
    // not tried again.
    static const bool ok = hid_init() == 0;
    return ok;
}
}  // namespace

QVector<DeviceInfo> enumerate()
{
    QVector<DeviceInfo> list;
    if (!hidInit())
        return list;
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d; d = d->next) {
        DeviceInfo info;
        info.path = QString::fromLocal8Bit(d->path);
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.vendorName = wide(d->manufacturer_string);
        info.productName = wide(d->product_string);
        info.serialNumber = wide(d->serial_number);
        // Only asks for the permission; the device is not opened, so one that another program
        // holds is listed as well.
        info.readWrite = ::access(d->path, R_OK | W_OK) == 0;
        list.push_back(info);
    }
    hid_free_enumeration(all);
    return list;
}

// An unreadable descriptor is no error: the layout stays empty and reports count as not numbered.
// When this throws, the destructor does not run, but no handle or thread exists yet.
Device::Device(const DeviceInfo& info) : info_(info)
{
    if (!hidInit())
        throw std::runtime_error("hidapi cannot start");
    layout_ = parseReportDescriptor(readReportDescriptor(info.path));
    dev_ = hid_open_path(info.path.toLocal8Bit().constData());
    if (!dev_)
        throw std::runtime_error(("cannot open " + info.path.toStdString()));
}

Device::~Device()
{
    // The reader uses dev_, so it must be gone before hid_close. It sees stop_ after its current
    // read, which waits at most 100 ms.
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
    if (dev_)
        hid_close(dev_);
}

int Device::outputReportLength() const
{
    // A 64-byte output report gives 65: hidapi expects the id byte in front even when reports are
    // not numbered, and then it is 0.
    const int bytes = layout_.outputBytes(layout_.firstOutputId());
    return bytes > 0 ? bytes + 1 : 0;
}

bool Device::write(const QByteArray& report, QString* error)
{
    const int written = hid_write(dev_, reinterpret_cast<const unsigned char*>(report.constData()), size_t(report.size()));
    if (written < 0) {
        if (error)
            *error = wide(hid_error(dev_));
        return false;
    }
    return true;
}

void Device::startReading()
{
    // A thread that has ended stays joinable until joined, so a device gets one reader in its
    // life.
    if (reader_.joinable())
        return;
    QPointer<Device> self(this);
    const bool numbered = layout_.numbered;
    reader_ = std::thread([this, self, numbered] {
        unsigned char buf[1024];
        while (!stop_) {
            // The timeout lets the loop look at stop_ while the device is silent; 0 means that
            // nothing came.
            const int got = hid_read_timeout(dev_, buf, sizeof buf, 100);
            if (got == 0)
                continue;
            if (got < 0) {
                const QString message = wide(hid_error(dev_));
                QMetaObject::invokeMethod(this, [self, message] {
                    if (self)
                        emit self->readError(message);
                }, Qt::QueuedConnection);
                // A device pulled out keeps failing: stop reading it.
                break;
            }
            // hidraw puts the id byte in front of numbered reports only.
            const int id = numbered ? buf[0] : 0;
            // With numbering, the bytes 05 01 02 become id 5 and data 01 02. The bytes are copied,
            // as buf is reused before the main thread sees them.
            const QByteArray data = numbered ? QByteArray(reinterpret_cast<char*>(buf) + 1, got - 1)
                                             : QByteArray(reinterpret_cast<char*>(buf), got);
            QMetaObject::invokeMethod(this, [self, id, data] {
                if (self)
                    emit self->dataReceived(id, data);
            }, Qt::QueuedConnection);
        }
    });
}

// ---- arrivals and removals ----

Monitor::Monitor(QObject* parent) : QObject(parent)
{
    // Any step that fails leaves notifier_ null, which is what active() reports; the destructor
    // frees whatever was made.
    udev_ = udev_new();
    if (!udev_)
        return;
    // The "udev" source delivers events after the udev rules have run, so the node's permissions
    // are set by the time arrival is emitted.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0)
        return;
    notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        udev_device* dev = udev_monitor_receive_device(monitor_);
        if (!dev)
            return;
        const QString action = QString::fromLatin1(udev_device_get_action(dev));
        const char* node = udev_device_get_devnode(dev);
        const QString path = node ? QString::fromLocal8Bit(node) : QString();
        udev_device_unref(dev);
        if (action == QLatin1String("add"))
            emit arrival(path);
        else if (action == QLatin1String("remove"))
            emit removal(path);
        // Emitted for other actions too, after the more specific signal when there is one.
        emit deviceChange();
    });
}

Monitor::~Monitor()
{
    // The notifier watches the monitor's descriptor, so it goes before the monitor that closes it.
    delete notifier_;
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

}  // namespace zhid
