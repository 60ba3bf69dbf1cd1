#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class IStepScheduler;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class TSpinnerGauge;

// A collapsible panel of the questionnaire: a header button and a body.
class TQuestionnarePanel : public QWidget {
    Q_OBJECT
public:
    TQuestionnarePanel(const QString& caption, QWidget* parent);
    QToolButton* header = nullptr;
    QWidget* body = nullptr;
    QVBoxLayout* bodyLayout = nullptr;
    bool Collapsed() const { return collapsed_; }
    void Expand();
    void Collapse();
signals:
    void expanded(TQuestionnarePanel* panel);

private:
    bool collapsed_ = false;
};

// What the questionnaire needs of the sound and speech. Empty members: App's.
struct TQuestionnarePorts {
    std::function<int(bool preview, int id, const QString& text, bool deleteIt, bool dontSound)> speak;
    std::function<bool(int player)> isPlaying;
    std::function<void(int player, int fadeOut)> stop;
    std::function<void(const QString& text)> message;
    IStepScheduler* scheduler = nullptr;  // none: main-thread timers of the window's own
};

// "Зорвейн - анкета": the station's title and the profile the speech synthesis speaks into the
// demo jingles. The recreation of the spoken jingles waits for the synthesis on main-thread
// timer steps, so the air and the window go on meanwhile; closing ends the wait.
// Threads: main thread only.
class TQuestionnareForm : public QDialog {
    Q_OBJECT
public:
    explicit TQuestionnareForm(QWidget* owner, TQuestionnarePorts ports = {});
    ~TQuestionnareForm() override;

    bool forceRecreate = false;
    bool showPanel1 = false;  // the spoken jingles
    bool showPanel2 = true;   // the station title
    int recreateBoundMs = 120000;  // the recreation gives up waiting after this

    QWidget* CategoryPanelGroup1 = nullptr;
    TQuestionnarePanel* CategoryPanel1 = nullptr;
    TQuestionnarePanel* CategoryPanel2 = nullptr;
    QWidget* StackPanel1 = nullptr;
    QLabel* sLabel1 = nullptr;
    QLabel* sLabel2 = nullptr;
    QLabel* sLabel3 = nullptr;
    QLineEdit* sEditFullTitle = nullptr;
    std::array<QLineEdit*, 6> LabeledEdits{};    // LabeledEdit1 .. LabeledEdit6
    std::array<QToolButton*, 6> SubLabels{};     // their caption labels
    QPushButton* sButton1 = nullptr;
    QPushButton* Записать = nullptr;
    QCheckBox* sCheckBoxDemojingles = nullptr;
    QLabel* recreateLabel = nullptr;
    TSpinnerGauge* spinner = nullptr;
    QString lastBalloon;  // the last balloon hint shown

    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void CategoryPanel1Expand(TQuestionnarePanel* Sender);
    void LabeledEdit1SubLabelClick(int tag);
    void sButton1Click(bool fromButton);
    void ЗаписатьClick(bool fromButton);
    bool recreating() const { return recreating_; }
    // Esc and the close box: through the closing rules.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void applyTheme();

private:
    void balloon(QWidget* at, const QString& text);
    void recreatePass();
    void recreateEnd(bool gaveUp, const QString& waitingFor);
    int speak(bool preview, const QString& text, bool deleteIt, bool dontSound);
    void setStatus(const QString& s);
    IStepScheduler& scheduler();

    TQuestionnarePorts ports_;
    std::unique_ptr<IStepScheduler> ownScheduler_;
    bool stopMe = false;
    bool recreating_ = false;
    bool closeWhenRecreated_ = false;
    int recreatePasses_ = 0;
    std::array<QString, 6> hints_;
};
