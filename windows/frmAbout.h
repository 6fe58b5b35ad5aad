#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace nakazy {

class ClickableLabel;

// The about window's settings: where the vendor's page is and what opens it.
struct AboutSettings
{
    QString AboutWebAddress = QStringLiteral("https://example.org/nakazy");
    // The desktop's opener of addresses; the address goes to it as its one argument.
    QString browserPath = QStringLiteral("xdg-open");
};

// The about window: the product's picture and name and the vendor's web address. It opens
// that address in the browser when it is first shown and on every click of either label.
class frmAbout : public QWidget
{
    Q_OBJECT

public:
    explicit frmAbout(AboutSettings settings = {}, QWidget* parent = nullptr);

    // Starts the browser on the web address and does not wait for it; a browser that cannot
    // be started is let be.
    void OpenWebPage();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createPicture();
    void createLabels();

    AboutSettings settings_;
    bool loaded_ = false;
    QLabel* Picture1_ = nullptr;
    ClickableLabel* Label1_ = nullptr;
    ClickableLabel* Label2_ = nullptr;
};

} // namespace nakazy
