#include "FCacheServer.h"

#include "PictureButton.h"
#include "Twips.h"
#include "WindowsLook.h"

namespace nakazy {

namespace {
constexpr quint32 kTooltipFill = 0x80000018u;
} // namespace

FCacheServer::FCacheServer(std::shared_ptr<Engine> engine) : link_(std::move(engine))
{
    setObjectName("FCacheServer");
    setAccessibleName("Сполучення з реєстром");
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Nothing shows this window; the attribute keeps it off the screen should anything try.
    setAttribute(Qt::WA_DontShowOnScreen);
    setFont(msSansSerifFont(true));
    resize(twips(2385), twips(495));

    Command1_ = new PictureButton(kTooltipFill, {}, this);
    Command1_->setObjectName("Command1");
    Command1_->setText("Ok");
    Command1_->setAccessibleName("Ok");
    Command1_->setGeometry(twipsRect(720, 45, 1095, 375));
    connect(Command1_, &QAbstractButton::clicked, this, &FCacheServer::unload);
}

FCacheServer::~FCacheServer() = default;

void FCacheServer::unload()
{
    emit unloading();
    // Deferred: this runs inside the button's own click.
    deleteLater();
}

} // namespace nakazy
