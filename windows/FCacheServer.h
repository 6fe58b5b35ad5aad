#pragma once

#include "serverlink/ServerLink.h"

#include <QWidget>
#include <memory>

namespace nakazy {

class PictureButton;

// The hidden host window of the server link: it owns the link, comes into being with it and
// is never shown. Its "Ok" button unloads it, and the link goes with it (see LinkHost, which
// makes both anew on the next use).
class FCacheServer : public QWidget
{
    Q_OBJECT

public:
    explicit FCacheServer(std::shared_ptr<Engine> engine);
    ~FCacheServer() override;

    ServerLink& link() { return link_; }

signals:
    // The window is unloading itself: its link is no longer to be used.
    void unloading();

private:
    void unload();

    ServerLink link_;
    PictureButton* Command1_ = nullptr;
};

} // namespace nakazy
