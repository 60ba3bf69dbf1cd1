/*
 * Shows a modal dialog with three single-choice device lists, for the on-air output, the preview
 * output and the line input, and tells the caller whether saving changed the setup. The
 * constructor fills the lists from lists_ and selects the stored devices. SaveButtonClick hands
 * the chosen row numbers to AudioDevicesLogic with the same lists_, so a row means the same device
 * on loading and on saving. Audio is restarted only when confirm reports a change.
 */
#include "settings/AudioDevicesDialogUnit.h"

#include "core/AppUnit.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TAudioDevicesDialogForm* AudioDevicesDialogForm = nullptr;

namespace {

// The dialog can also be built without App, so logging has to allow for null.
void logLine(const QString& s)
{
    if (App)
        App->Log(s);
}

}  // namespace

TAudioDevicesDialogForm::TAudioDevicesDialogForm(QWidget* parent, std::optional<zset::DeviceLists> lists)
    : QDialog(parent), lists_(lists ? std::move(*lists) : zset::currentDeviceLists())
{
    setObjectName(QStringLiteral("AudioDevicesDialogForm"));
    setWindowTitle(QStringLiteral("Настройка звукового тракта"));
    setAccessibleName(windowTitle());
    // Fixed border, only the system menu.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Stays false until the constructor ends; until then selection signals do not bring up the
    // warning.
    inited = false;
    changed = false;

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Выберите аудиокарты"), this);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    title->setFont(tf);
    v->addWidget(title);

    using Logic = zset::AudioDevicesLogic;
    // Without App or its settings this stays empty, and the lists are still filled but with
    // nothing selected.
    std::optional<Logic> logic;
    if (App && App->Ini)
        logic.emplace(*App->Ini, lists_);
    auto make = [&](const QString& name, const QString& heading, Logic::Slot s) {
        auto* label = new QLabel(heading, this);
        v->addWidget(label);
        auto* list = addList(name, label, Logic::itemsOf(s == Logic::LineIn ? lists_.inputs : lists_.outputs),
                             logic ? logic->storedSelection(s) : -1);
        v->addWidget(list, 1);
        return list;
    };
    ListBoxAir = make(QStringLiteral("ListBoxAir"), QStringLiteral("Line Out Эфир"), Logic::OnAir);
    ListBoxPreview = make(QStringLiteral("ListBoxPreview"), QStringLiteral("Line Out Прослушка"), Logic::Preview);
    ListBoxLineIn = make(QStringLiteral("ListBoxLineIn"), QStringLiteral("Line In"), Logic::LineIn);

    WarningLabel = new QLabel(QStringLiteral("сброс аудиокарт остановит звучание"), this);
    WarningLabel->setObjectName(QStringLiteral("WarningLabel"));
    WarningLabel->setStyleSheet(QStringLiteral("color: #c00000"));
    WarningLabel->hide();
    v->addWidget(WarningLabel);

    SaveButton = new QPushButton(QStringLiteral("Запомнить"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    SaveButton->setAccessibleName(SaveButton->text());
    SaveButton->setDefault(true);  // Enter confirms from any list
    SaveButton->setAutoDefault(true);
    v->addWidget(SaveButton);

    // An exception must not escape into Qt's event loop. It is logged here, and as accept() was
    // not reached, the dialog stays open.
    connect(SaveButton, &QPushButton::clicked, this, [this] {
        try {
            SaveButtonClick();
        } catch (const std::exception& e) {
            logLine(QStringLiteral("TAudioDevicesDialogForm.SaveButtonClick: err: ") + QString::fromUtf8(e.what()));
        }
    });
    resize(394, 315);
    inited = true;
}

QListWidget* TAudioDevicesDialogForm::addList(const QString& name, QLabel* heading, const QStringList& items, int selected)
{
    auto* list = new QListWidget(this);
    list->setObjectName(name);
    list->setAccessibleName(heading->text());
    heading->setBuddy(list);
    list->addItems(items);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    if (selected >= 0 && selected < list->count())
        list->setCurrentRow(selected);
    else
        list->setCurrentRow(-1);
    // Room for three rows plus the frame above and below: with rows of 18 and a frame of 1 that is
    // 56.
    list->setMinimumHeight(list->sizeHintForRow(0) * 3 + 2 * list->frameWidth());
    connect(list, &QListWidget::itemSelectionChanged, this, [this] {
        if (inited)
            ListBoxClick();
    });
    return list;
}

void TAudioDevicesDialogForm::ListBoxClick()
{
    WarningLabel->show();
    SaveButton->show();
}

void TAudioDevicesDialogForm::SaveButtonClick()
{
    if (!App || !App->Ini)
        return;
    // currentRow can still name a row after its selection was removed, so an empty selection is
    // turned into -1 explicitly.
    auto row = [](QListWidget* l) { return l->selectedItems().isEmpty() ? -1 : l->currentRow(); };
    zset::AudioDevicesLogic logic(*App->Ini, lists_);
    // The order is fixed: air, preview, line in.
    changed = logic.confirm({row(ListBoxAir), row(ListBoxPreview), row(ListBoxLineIn)});
    if (changed) {
        logLine(QStringLiteral("TAudioDevicesDialogForm: аудиокарты: эфир ") + QString::number(row(ListBoxAir)) +
                QStringLiteral(", прослушка ") + QString::number(row(ListBoxPreview)) + QStringLiteral(", line in ") +
                QString::number(row(ListBoxLineIn)));
        // The flag is set before the restart below, so that the restart already runs with preview
        // output enabled.
        if (logic.previewOutputSwitchedOn()) {
            logLine(QStringLiteral("TAudioDevicesDialogForm: выход прослушки включён"));
            App->previewLineOutEnabled = 1;
        }
        // A reinit callback, when set, takes the place of the restart through App.
        if (reinit)
            reinit();
        else
            App->bassInit(255);
    }
    // Closes the dialog even when nothing changed; only the early return above leaves it open.
    accept();
}

bool showAudioDevicesDialog(QWidget* parent)
{
    // QPointer turns null if the dialog is destroyed while exec() runs, for example along with its
    // parent. The result is then false, and the delete below acts on null, which does nothing.
    QPointer<TAudioDevicesDialogForm> dlg = new TAudioDevicesDialogForm(parent);
    AudioDevicesDialogForm = dlg;
    dlg->exec();
    const bool changed = dlg && dlg->changed;
    if (AudioDevicesDialogForm == dlg)
        AudioDevicesDialogForm = nullptr;
    delete dlg.data();
    return changed;
}
