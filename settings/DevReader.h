#pragma once

#include "platform/hid/Hid.h"
#include "settings/logic/PedalLearner.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <memory>

// "ПЕДАЛЬ": the development tool for USB foot pedals and other HID devices. It reads the input
// reports of one device, shows eight bytes as numbers and bars, learns named actions and reports
// them in its history. Nothing else in the program acts on what it recognises.
class TDevReaderForm : public QWidget {
    Q_OBJECT
public:
    explicit TDevReaderForm(QWidget* parent = nullptr);
    ~TDevReaderForm() override;

    void Start();
    void InitIt();
    void ShowRead(int reportId, const QByteArray& data);
    zset::PedalLearner& learner() { return learner_; }
    const QVector<zhid::DeviceInfo>& devices() const { return devices_; }

    QComboBox* ComboBox1;
    QPlainTextEdit* HistoryListBox;
    std::array<QLineEdit*, 8> Edits;
    QButtonGroup* RadioGroup1;
    QLabel* Image1;
    QListWidget *LearnBox, *LearnBoxResu;
    QPushButton *learnButton, *forgetButton, *ReadBtn, *optionsButton, *pressButton, *releaseButton, *testButton,
        *WriteBtn;
    QCheckBox *exactCheck, *ignoreCheck, *CheckBox2, *CheckBox1;
    QLineEdit* Edit9rrrrrrrr;
    QLabel* Label8rrrrrrrrr;
    QProgressBar* progress;
    QWidget* optionsPanel;
    QRadioButton *modePress, *modeRelease;

    void ReadBtnClick();
    void SpeedButton1Click(bool forget);
    void LearnBoxClick();
    void WriteBtnClick();
    void Button2Click(bool release);
    void ComboBox1Change();
    void CheckBox1Click();
    void CheckBox2Click();
    void RadioGroup2Click();
    void HidCtlDeviceChange();
    void history(const QString& text, bool stamp = true);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void showLearnResults();
    void paintBars(const std::array<quint8, 8>& col);
    QString timeText() const;
    zset::PedalLearner learner_;
    QVector<zhid::DeviceInfo> devices_;
    std::unique_ptr<zhid::Device> CurrentDevice;
    zhid::Monitor* monitor_ = nullptr;
    int x1 = 31;
    bool filling_ = false;
    bool placed_ = false;
};
