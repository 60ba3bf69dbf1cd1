/*
 * Shows the address for reaching the program from another device, as a link and a QR code, and
 * lets the user change the server's port. Settings and server are reached through a
 * RemoteAccessLogic that logic() builds afresh for each operation, while the page keeps the shared
 * server object. init() fills in the port, joins a restart already under way and draws the link
 * after a short delay. A save starts a RemotePortRestart, whose finished signal leads to
 * restartFinished(), which redraws the link and enables saving again.
 */
#include "settings/UnitFrameOptionsWeb.h"

#include "core/AppUnit.h"
#include "web/WebUnit.h"

#include <QClipboard>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The web module's server as the page's logic switches it; without a module it refuses to start.
class WebModuleServer : public zset::IRemoteServer {
public:
    explicit WebModuleServer(TWebDataModule* m) : m_(m) {}
    void stop() override
    {
        if (m_)
            m_->stopServer();
    }
    bool start(int port, QString* error) override
    {
        if (!m_) {
            if (error)
                *error = QStringLiteral("модуль удалённого доступа не запущен");
            return false;
        }
        return m_->startServer(port, error);
    }
    int boundPort() const override { return m_ ? m_->IdHTTPServer.boundPort() : 0; }
    bool ready() const override { return m_ && m_->inited.load(); }

private:
    // QPointer turns null when the module is destroyed, so the methods above test it at each call
    // and then give port 0, not ready and a refused start.
    QPointer<TWebDataModule> m_;
};

}  // namespace

// Without a given server the page wraps the module WebDataModule points to at this moment; one
// assigned there later isn't picked up by server_.
TFrameOptionsWeb::TFrameOptionsWeb(QWidget* parent, std::shared_ptr<zset::IRemoteServer> server)
    : TWorkFrame(parent), localIP([] { return TWebDataModule::LocalIP(); }),
      server_(server ? std::move(server) : std::make_shared<WebModuleServer>(WebDataModule))
{
    setObjectName(QStringLiteral("TFrameOptionsWeb"));
    setAccessibleName(QStringLiteral("Удалённый доступ"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(8);
    v->addWidget(zpage::heading(this, QStringLiteral("Удалённый доступ к эфиру")));
    v->addWidget(zpage::note(this, QStringLiteral("Здесь будут настройки удалённого доступа, сервера, второго монитора и "
                                                  "управления с планшета и телефона")));
    v->addWidget(zpage::note(this, QStringLiteral("Откройте ссылку в браузере или сосканируйте QR-код телефоном")));

    linkHint_ = QStringLiteral("Откройте эту ссылку на соседнем компьютере или в телефоне");
    linkLabel = zpage::linkLabel(this, linkHint_);
    QFont lf = linkLabel->font();
    lf.setPointSizeF(lf.pointSizeF() * 1.3);
    linkLabel->setFont(lf);
    v->addWidget(linkLabel);

    qrImage = new QToolButton(this);
    qrImage->setObjectName(QStringLiteral("qrImage"));
    qrImage->setAutoRaise(true);
    qrImage->setFocusPolicy(Qt::StrongFocus);
    qrImage->setAccessibleName(QStringLiteral("QR-код ссылки"));
    qrImage->setIconSize(QSize(164, 164));
    qrImage->setMinimumSize(172, 172);
    qrImage->hide();  // until there is a code to show
    v->addWidget(qrImage);

    serverStateLabel = zpage::note(this, QString());
    serverStateLabel->setObjectName(QStringLiteral("serverStateLabel"));
    serverStateLabel->setStyleSheet(QStringLiteral("color: #c00000"));
    serverStateLabel->hide();
    v->addWidget(serverStateLabel);

    auto* portRow = new QHBoxLayout();
    auto* portLabel = new QLabel(QStringLiteral("Порт"), this);
    portEdit = zpage::field(this, QStringLiteral("portEdit"), portLabel);
    portEdit->setFixedWidth(90);
    savePortButton = zpage::button(this, QStringLiteral("savePortButton"), QStringLiteral("Сохранить значение"),
                                   QStringLiteral("Сохранить значение"));
    portRow->addWidget(portLabel);
    portRow->addWidget(portEdit);
    portRow->addWidget(savePortButton);
    portRow->addStretch(1);
    v->addLayout(portRow);
    // The Windows firewall note, as it holds on this computer; the new port works at once.
    v->addWidget(zpage::note(this, QStringLiteral("Не открывается с другого устройства?\nРазрешите этот порт (TCP) в "
                                                  "брандмауэре компьютера, если он включён")));
    v->addWidget(zpage::note(this, QStringLiteral("Новый порт начинает работать сразу после сохранения")));
    v->addStretch(1);

    connect(linkLabel, &QLabel::linkActivated, this, [this] { linkLabelClick(); });
    connect(qrImage, &QToolButton::clicked, this, [this] { qrImageClick(); });
    connect(savePortButton, &QPushButton::clicked, this, [this] { savePortButtonClick(); });
    connect(portEdit, &QLineEdit::returnPressed, this, [this] { savePortButtonClick(); });
}

// Returns null when there are no settings, so callers check it first. The waits are copied in on
// each call, so a change to them counts from the next operation on.
std::unique_ptr<zset::RemoteAccessLogic> TFrameOptionsWeb::logic() const
{
    if (!ini())
        return nullptr;
    auto l = std::make_unique<zset::RemoteAccessLogic>(*ini(), server_, localIP);
    l->stopWaitMs = stopWaitMs;
    l->startWaitMs = startWaitMs;
    return l;
}

void TFrameOptionsWeb::init()
{
    log(QStringLiteral("TFrameOptionsWeb.init"));
    inited = false;
    if (auto l = logic())
        portEdit->setText(QString::number(l->storedPort()));
    // A restart left running by an earlier visit still owns the server.
    if (auto* r = zset::RemotePortRestart::running()) {
        savePortButton->setEnabled(false);
        connect(r, &zset::RemotePortRestart::finished, this, [this](const auto& res) { restartFinished(res); });
    }
    later(500, QStringLiteral("TFrameOptionsWeb.init"), [this] { showRemoteLink(); });
    inited = true;
}

void TFrameOptionsWeb::Inout()
{
    log(QStringLiteral("TFrameOptionsWeb.Inout"));
    inited = false;
}

// Ends in one of three states: no address, with the code hidden and its hint emptied; an address
// without a ready server, where the link is shown but the code is left as it was; or link and code
// together. The reason the server is off is set before these part ways.
void TFrameOptionsWeb::showRemoteLink()
{
    auto l = logic();
    if (!l)
        return;
    const QString link = l->link();
    const QString why = l->whyOff();
    serverStateLabel->setText(why);
    serverStateLabel->setVisible(!why.isEmpty());
    if (link.isEmpty()) {
        zpage::setLinkText(linkLabel, QStringLiteral("У компьютера нет сетевого адреса IPv4"));
        linkLabel->setProperty("link", QString());
        qrImage->setIcon(QIcon());
        qrImage->hide();
        qrHint_.clear();
        qrImage->setToolTip(qrHint_);
        return;
    }
    zpage::setLinkText(linkLabel, QStringLiteral("<a href=\"") + link.toHtmlEscaped() + QStringLiteral("\">") +
                                          link.toHtmlEscaped() + QStringLiteral("</a>"));
    linkLabel->setProperty("link", link);
    if (!l->serverReady() || !WebDataModule)
        return;
    try {
        QImage code;
        if (WebDataModule->RemakeQR(link, code) && !code.isNull()) {
            // Whole-number scaling with FastTransformation keeps the code's squares sharp. With
            // the icon 164 wide, a code 33 pixels wide gets 164 / 33 = 4 and becomes 132; one 200
            // wide would get 0, which max raises to 1. The inner max keeps a zero width from
            // dividing.
            const int scale = std::max(1, qrImage->iconSize().width() / std::max(1, code.width()));
            qrImage->setIcon(QIcon(QPixmap::fromImage(code.scaled(code.size() * scale, Qt::KeepAspectRatio, Qt::FastTransformation))));
            qrImage->show();
        }
        qrHint_ = link + QStringLiteral(" - нажмите, чтобы скопировать");
        if (!qrCopied_)
            qrImage->setToolTip(qrHint_);
    } catch (const std::exception& e) {
        log(QStringLiteral("TFrameOptionsWeb.init: err: ") + QString::fromUtf8(e.what()));
    }
}

void TFrameOptionsWeb::savePortButtonClick()
{
    // Enter in the port field lands here too, and would otherwise get past the disabled button
    // during a restart.
    if (!savePortButton->isEnabled())
        return;
    auto l = logic();
    if (!l)
        return;
    const auto input = zset::RemoteAccessLogic::parsePort(portEdit->text());
    if (!input.ok) {
        dialogs().hint(portEdit, input.error, 3000);
        return;
    }
    auto* restart = l->save(input);
    if (!restart)
        return;
    portEdit->setText(QString::number(input.port));
    savePortButton->setEnabled(false);
    // Both connections are made before run(), so no result is missed however soon the restart
    // ends. This one goes away with the page.
    connect(restart, &zset::RemotePortRestart::finished, this, [this](const auto& r) { restartFinished(r); });
    // The main window's button follows whether or not this page is still open.
    connect(restart, &zset::RemotePortRestart::finished, restart, [] {
        if (IMainForm* form = appMainForm())
            form->updateQR();
    });
    restart->run();
}

// After a failure the field goes back to the port the settings hold, which may differ from the one
// typed. The link is redrawn in either case, before saving is allowed again.
void TFrameOptionsWeb::restartFinished(const zset::RemotePortRestart::Result& r)
{
    if (!r.ok) {
        if (auto l = logic())
            portEdit->setText(QString::number(l->storedPort()));
        dialogs().message(this, r.error, QStringLiteral("Удалённый доступ"), true);
    }
    showRemoteLink();
    savePortButton->setEnabled(true);
}

void TFrameOptionsWeb::linkLabelClick()
{
    copyLink(linkLabel->property("link").toString(), linkLabel, nullptr, QStringLiteral("Ссылка скопирована"),
             linkCopied_, linkHint_);
}

void TFrameOptionsWeb::qrImageClick()
{
    // The hint is the link, a space and then the prompt, so the part before the first space is the
    // link. While no code has been offered the hint is empty, and copyLink() returns at once.
    const QString link = qrHint_.section(QLatin1Char(' '), 0, 0);
    copyLink(link, qrImage, qrImage, QStringLiteral("Скопировано ") + link, qrCopied_, qrHint_);
}

// The clipboard is written on each click, but the hint and its timer start only when copied is
// false, so repeated clicks don't stack timers. copied and restoreHint must refer to members of
// the page, because the timer uses them after this call has returned. The reference also lets a
// link changed meanwhile show its new tooltip.
void TFrameOptionsWeb::copyLink(const QString& link, QWidget* control, QWidget* hintAt, const QString& hint, bool& copied,
                                const QString& restoreHint)
{
    if (link.isEmpty())
        return;
    if (auto* cb = QGuiApplication::clipboard())
        cb->setText(link);
    if (copied)
        return;
    // The control's own hint stays away while the "copied" one is up.
    copied = true;
    control->setToolTip(QString());
    dialogs().hint(hintAt, hint, 1200);
    later(2800, QStringLiteral("TFrameOptionsWeb.copyLink"), [control, &copied, &restoreHint] {
        copied = false;
        control->setToolTip(restoreHint);
    });
}
