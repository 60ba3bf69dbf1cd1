#pragma once

#include "platform/speech/SpeechEngine.h"
#include "pagekit/PageControls.h"

#include <QComboBox>
#include <QListWidget>
#include <QUrl>
#include <functional>

// The page "Цифровой диктор": the speech voice the core's announcer uses, a sample heard in the
// chosen voice on the preview, and the questionnaire that makes the spoken jingles again.
// Main thread; the sample is made off it by the core's speech layer.
class TFrameOptionsTTS : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameOptionsTTS(QWidget* parent = nullptr);
    void init() override;
    void Inout() override;

    QList<zspeech::Voice> Voices;
    QListWidget* voiceList;
    QLineEdit* sampleEdit;
    QLabel* tagHelp;
    QLabel* sHTMLLabel1;
    QPushButton *listenButton, *useVoiceButton, *jinglesButton;
    QComboBox* moreVoicesBox;

    void listenButtonClick();
    void useVoiceButtonClick();
    void jinglesButtonClick();
    void sHTMLLabel1LinkClick(const QString& link);
    void moreVoicesBoxChange(int index);
    // The folder the install link opens: the program's TTS folder, else the development layout's.
    QString ttsFolder() const;

    // Edges the tests replace: the voice list, the sample's speech, the core's voice reload, the
    // folder opened, the "later" message.
    std::function<QList<zspeech::Voice>()> voiceSource;
    std::function<bool(int voice, const QString& text)> speakSample;
    std::function<void()> setupTTSvoices;
    std::function<bool(const QUrl&)> openUrl;
    std::function<void()> soon;

private:
    void listRule();
    QString useCaption_;
};
