#include "FCacheServer.h"

#include "PictureButton.h"
#include "Twips.h"
#include "WindowsLook.h"

#include <QPointer>

using namespace nakazy;

namespace {
constexpr quint32 kTooltipFill = 0x80000018u;

QPointer<FCacheServer>& hostSlot()
{
    static QPointer<FCacheServer> host;
    return host;
}
} // namespace

FCacheServer::FCacheServer()
{
    setObjectName("FCacheServer");
    setAccessibleName("Сполучення з реєстром");
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Nothing shows this window; the attribute keeps it off the screen should anything try.
    setAttribute(Qt::WA_DontShowOnScreen);
    setFont(msSansSerifFont(true));
    resize(twips(2385), twips(495));

    command1_ = new PictureButton(kTooltipFill, {}, this);
    command1_->setObjectName("Command1");
    command1_->setText("Ok");
    command1_->setAccessibleName("Ok");
    command1_->setGeometry(twipsRect(720, 45, 1095, 375));
    connect(command1_, &QAbstractButton::clicked, this, &FCacheServer::unloadFromButton);
}

FCacheServer::~FCacheServer() = default;

ServerLink& FCacheServer::link()
{
    if (!hostSlot())
        hostSlot() = new FCacheServer;
    return ServerLink::shared();
}

bool FCacheServer::exists()
{
    return !hostSlot().isNull();
}

FCacheServer* FCacheServer::instance()
{
    return hostSlot().data();
}

void FCacheServer::unload()
{
    ServerLink::releaseShared();
    delete hostSlot().data();
}

void FCacheServer::unloadFromButton()
{
    ServerLink::releaseShared();
    hostSlot().clear();
    // Deferred: this runs inside the button's own click.
    deleteLater();
}
