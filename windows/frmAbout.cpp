/*
 * Builds a small fixed-size window with a picture above two clickable labels, and hands the
 * configured web address to an external program. The constructor sets the window's own size,
 * colours and cursor first, because the child widgets copy the cursor and palette colours from it.
 * Clicks on the labels and the first show event both end in the same launch method. The child
 * widgets are parented to the window, so Qt deletes them with it.
 */
#include "frmAbout.h"

#include "AboutPictures.h"
#include "ClickableLabel.h"
#include "TaskBar.h"
#include "Twips.h"
#include "WindowState.h"
#include "WindowsLook.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

namespace nakazy {

namespace {

QFont nameFont()
{
    QFont font(QStringLiteral("Times New Roman"));
    // The hint steers Qt to another serif face where the named family is not installed.
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

QFont addressFont()
{
    QFont font = msSansSerifFont(true);
    font.setUnderline(true);
    return font;
}

// Works on a copy of the widget's palette, so roles other than these two keep their values.
void setColours(QWidget* widget, const QColor& text, const QColor& back)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Window, back);
    widget->setPalette(palette);
    // A child widget does not paint its Window colour by itself; without this the back colour
    // would not show.
    widget->setAutoFillBackground(true);
}

} // namespace

frmAbout::frmAbout(AboutSettings settings, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      settings_(std::move(settings))
{
    setObjectName(QStringLiteral("frmAbout"));
    setAccessibleName(QStringLiteral("Про програму"));
    setWindowTitle(QStringLiteral(" "));
    setFixedSize(twips(2760), twips(2610));
    setColours(this, palette().color(QPalette::WindowText), palette().color(QPalette::Highlight));
    setCursor(pointingHandCursor());

    createPicture();
    createLabels();
    keepOutOfTaskBar(*this);
    keepWindowFixed(*this);
    // Centring comes after the size is fixed. With no screen the pointer is null and placement is
    // skipped.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        centreClientArea(*this, screen->availableGeometry());

    // The labels exist only once createLabels has run, so the connections must follow it.
    connect(Label1_, &ClickableLabel::clicked, this, &frmAbout::OpenWebPage);
    connect(Label2_, &ClickableLabel::clicked, this, &frmAbout::OpenWebPage);
}

void frmAbout::createPicture()
{
    Picture1_ = new QLabel(this);
    Picture1_->setObjectName(QStringLiteral("Picture1"));
    Picture1_->setAccessibleName(QStringLiteral("Малюнок програми"));
    // The picture sits midway across: 2760 - 585 - 1590 leaves 585 on the right, equal to the left
    // margin. It ends at 90 + 1815 = 1905, 75 above the first label.
    Picture1_->setGeometry(twipsRect(585, 90, 1590, 1815));
    Picture1_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture1_->setLineWidth(2);
    Picture1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Picture1_->setPixmap(productPicture());
    Picture1_->setCursor(cursor());
}

void frmAbout::createLabels()
{
    const QPalette& system = palette();

    Label1_ = new ClickableLabel(QStringLiteral("Тарвіль - %Tarvil"), this);
    Label1_->setTextFormat(Qt::PlainText);
    Label1_->setObjectName(QStringLiteral("Label1"));
    Label1_->setAccessibleName(QStringLiteral("Назва програми"));
    Label1_->setGeometry(twipsRect(45, 1980, 2625, 285));
    Label1_->setAlignment(Qt::AlignCenter);
    Label1_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label1_->setLineWidth(1);
    Label1_->setFont(nameFont());
    setColours(Label1_, Qt::white, system.color(QPalette::Highlight));
    Label1_->setCursor(cursor());

    // The label's colours are the system's active title bar on selected text; the palette
    // has no title bar role, and the selection colour is what stands for it.
    Label2_ = new ClickableLabel(settings_.AboutWebAddress + QLatin1Char('/'), this);
    // The text comes from the settings, so plain format keeps Qt from reading any markup in it.
    // The added slash is for display; OpenWebPage passes the address without it.
    Label2_->setTextFormat(Qt::PlainText);
    Label2_->setObjectName(QStringLiteral("Label2"));
    Label2_->setAccessibleName(QStringLiteral("Адреса в мережі"));
    Label2_->setGeometry(twipsRect(90, 2340, 2625, 240));
    Label2_->setAlignment(Qt::AlignCenter);
    Label2_->setFont(addressFont());
    setColours(Label2_, system.color(QPalette::Highlight), system.color(QPalette::HighlightedText));
    Label2_->setCursor(cursor());
}

void frmAbout::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window's load: the first showing opens the page, later ones do not.
    if (!loaded_) {
        // Show events can recur, for instance after hiding, so the flag lasts as long as the
        // window object.
        loaded_ = true;
        OpenWebPage();
    }
}

void frmAbout::OpenWebPage()
{
    // Straight to the program, no shell between: the address cannot become a command.
    QProcess::startDetached(settings_.browserPath, {settings_.AboutWebAddress});
}

} // namespace nakazy
