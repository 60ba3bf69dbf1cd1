#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

struct hid_device_;
class QSocketNotifier;
struct udev;
struct udev_monitor;

// USB HID devices through hidapi over hidraw, arrivals and removals through libudev.
//
// Threads: everything here is called on the main thread; a device's reader runs on a thread of
// its own and queues each report (and read error) to the main thread, in order.
namespace zhid {

// What a report descriptor says about the sizes of the reports.
struct ReportLayout {
    bool numbered = false;          // Report ID items: every report starts with its id byte
    std::map<int, int> inputBits;   // by report id (0 when not numbered)
    std::map<int, int> outputBits;
    std::map<int, int> featureBits;
    int inputBytes(int id) const;
    int outputBytes(int id) const;
    // The output report that a write uses: the first id's, 0 when the device has none.
    int firstOutputId() const;
};
// Parses the items of a report descriptor (short and long items, Push and Pop of globals).
ReportLayout parseReportDescriptor(const QByteArray& descriptor);
// The descriptor of /dev/hidrawN from sysfs; empty when it cannot be read.
QByteArray readReportDescriptor(const QString& devicePath);

struct DeviceInfo {
    QString path;  // /dev/hidrawN
    quint16 vendorId = 0, productId = 0;
    QString vendorName, productName, serialNumber;
    bool readWrite = false;  // the node may be opened for reading and writing by this user
};
QString DeviceName(const DeviceInfo& d);

// Every HID device plugged in now (hidapi's enumeration); empty when there is none.
QVector<DeviceInfo> enumerate();

// An open device: reads on its own thread, writes on the caller's.
class Device : public QObject {
    Q_OBJECT
public:
    // Throws std::runtime_error with hidapi's text when the node cannot be opened.
    explicit Device(const DeviceInfo& info);
    ~Device() override;
    const DeviceInfo& info() const { return info_; }
    const ReportLayout& layout() const { return layout_; }
    // Output report length a write sends, the report id byte included (0: no output report).
    int outputReportLength() const;
    // Sends one output report; false with the reason in error.
    bool write(const QByteArray& report, QString* error);
    // Starts the reader; reports come through dataReceived on the main thread.
    void startReading();

signals:
    // reportId is 0 for a device without numbered reports; data follows the id byte.
    void dataReceived(int reportId, const QByteArray& data);
    void readError(const QString& message);

private:
    DeviceInfo info_;
    ReportLayout layout_;
    hid_device_* dev_ = nullptr;
    std::thread reader_;
    std::atomic<bool> stop_{false};
};

// Arrivals and removals of hidraw nodes (libudev), on the main thread.
class Monitor : public QObject {
    Q_OBJECT
public:
    explicit Monitor(QObject* parent = nullptr);
    ~Monitor() override;
    bool active() const { return notifier_ != nullptr; }

signals:
    void arrival(const QString& devicePath);
    void removal(const QString& devicePath);
    void deviceChange();

private:
    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zhid
