#pragma once

#include "ServerLink.h"

#include <QWidget>

namespace nakazy {
class PictureButton;
}

// The hidden host window of the server link. It comes into being with the shared link on
// the link's first use and is never shown. Its "Ok" button unloads it and with it the link;
// the next use of the link creates both anew, with fresh members.
class FCacheServer : public QWidget
{
    Q_OBJECT

public:
    // The shared link; creates the host window and the link when absent.
    static nakazy::ServerLink& link();
    // Whether the host window exists now.
    static bool exists();
    // The host window, or nullptr when it does not exist.
    static FCacheServer* instance();
    // Unloads the host window and releases the link (the program's end does this too).
    static void unload();

    ~FCacheServer() override;

private:
    FCacheServer();
    void unloadFromButton();

    nakazy::PictureButton* command1_ = nullptr;
};
