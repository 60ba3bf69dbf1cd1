#pragma once

#include "controls/UnitZdkComponents.h"
#include "settings/FxTableModel.h"
#include "pagekit/PageControls.h"

#include <QUrl>
#include <functional>

// The page "FX, клавиши, педали": the effect pads of the jingle machine (table fx), the hot keys,
// the Ctrl+Tab and MIDI switches and the pedal help.
class QBoxLayout;

class TFrameOptionsKeys : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameOptionsKeys(QWidget* parent = nullptr);
    ~TFrameOptionsKeys() override;
    void init() override;
    void Inout() override;

    QCheckBox *sSlider1, *sSlider4, *sSlider5, *pedalSwitch;
    QPushButton *sBitBtn1, *sBitBtn2, *saveButton, *addButton, *deleteButton, *sHTMLLabel1;
    QLineEdit* sDBEditFio;
    TzdGrid* sDBCtrlGridFx;
    TzdDBSpeedButton *DBImage1, *sDBEditUsername, *sDBCheckBoxActive;
    TzdDBBitBtn* zdDBBitBtn2;
    zset::FxTableModel& fxModel() { return *model_; }
    TzdModelSource& fxSource() { return *source_; }

    void sSlider1SliderChange();
    void sBitBtn1Click();
    void sBitBtn2Click();
    void sHTMLLabel1Click();
    void sDBEditUsernameClick();
    void DBImage1Click();
    void zdDBBitBtn2Click();
    // "Удалить": asks first; No keeps the row.
    void sDBBtnDeleteClick();
    void saveClick();
    void addClick();

    // The pedal help: true when the person asked for the shop search. Tests answer it.
    static std::function<bool(QWidget* page)> pedalHelpHook;
    // Opens an address in the browser; false when there is no desktop to do it.
    static std::function<bool(const QUrl&)> openUrlHook;
    static QUrl pedalSearchUrl();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int currentRow() const;
    void postTitle();
    void paintRow(TzdGrid* g, bool selected, QRect r);
    void showCurrent();
    zset::FxTableModel* model_;
    TzdModelSource* source_;
    zpage::SwitchBindings switches_{this};
    QBoxLayout* columns_ = nullptr;
    QBoxLayout* rightColumn_ = nullptr;
};
