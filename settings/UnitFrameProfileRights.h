#pragma once

#include "controls/UnitZdkComponents.h"
#include "pagekit/PageControls.h"
#include "settings/logic/UsersModel.h"

#include <functional>
#include <optional>

// The page "Профили диджеев": the people who may work on air, their logins, names, passwords
// (stored as hashes) and avatars, who is allowed on air and who is on air now (main/deejayId).
// The rules of the air live in zset::UsersModel; the page shows the rows and forwards clicks.
class TProfileFrameRights : public TWorkFrame {
    Q_OBJECT
public:
    explicit TProfileFrameRights(QWidget* parent = nullptr);
    void Init();
    void init() override { Init(); }
    void Inout() override;

    QPushButton *sDBBtnSave, *sDBBtnAdd, *sDBBtnDelete, *sBitBtnAllOff, *sBitBtnChangePassword;
    QLineEdit *sDBEditUsername, *sDBEditFio, *sDBEditPassword;
    QLabel* sLabelLogs;
    TzdGrid* sDBCtrlGrid1;
    TzdDBSpeedButton *DBImage1, *sDBCheckBoxActive;
    TzdDBBitBtn* sBitBtnOnAir;
    zset::UsersModel& usersModel() { return *model_; }
    TzdModelSource& usersSource() { return *source_; }

    void sDBBtnSaveClick();
    void sDBBtnAddClick();
    void sDBBtnDeleteClick();
    void sBitBtnAllOffClick();
    void sBitBtnOnAirClick();
    void sDBCheckBoxActiveClick();
    void sBitBtnChangePasswordClick();
    void DBImage1Click();

    // The old-password question ("Изменение пароля", masked); nullopt when cancelled. Tests answer it.
    static std::function<std::optional<QString>(QWidget* page)> oldPasswordHook;

private:
    int currentRow() const;
    std::optional<QString> askOldPassword();
    // Puts what was typed into the edit of the row shown; starts that edit when needed.
    void fieldEdited();
    // Posts a pending edit; a refusal is hinted at hintAt (the save button when null).
    bool postPending(QWidget* hintAt = nullptr);
    void save(QWidget* from);
    void refused(QWidget* at);
    // A row control of the current row, where the grid paints it; hints about a row stand there.
    QRect currentRowArea(const TzdPanelControl* c) const;
    void hintAtRow(const TzdPanelControl* c, const QString& text, int ms);
    void rowMoved();
    void showCurrent();
    void deejayChanged();
    void paintRow(TzdGrid* g, bool selected, QRect r);

    zset::UsersModel* model_;
    TzdModelSource* source_;
    qint64 shownId_ = 0;
    bool moving_ = false;
};
