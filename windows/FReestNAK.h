#pragma once

#include "LoadedCard.h"
#include "MessageBoxes.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QModelIndex;
class QTreeView;
class QWindow;

namespace nakazy {

class ErrorLine;
class FieldBox;
class OrderListModel;
class PictureButton;

// The main window of the register of orders.
//
// How a request flows: every handler here reads the boxes, calls the register calls
// (RegisterCalls.h) on the link it reaches through its LinkAccess, and shows their answers;
// the window keeps no data beyond what its boxes and its list hold.
//   - Start-up: the constructor makes the list's columns and fills the year list (ListYears),
//     showing the listing's report in the error line (or, when it reported nothing, what the
//     engine's start found: the register recovered after a crash, ...); the first show puts the
//     workstation's name and the server's current year (CurrentYear) up.
//   - The number box drives the card: every change of its text, typed or set by code (a row
//     click here or in the picker), loads the order's five fields at once (LoadOrderCard:
//     OrderExists, then ReadOrderField 0 to 4), inside the code that changed the text. The
//     order loaded is the one the number names without blanks around it, as the save writes it.
//     The boxes are emptied on the screen first; a failure of the link ends the load at once.
//   - The save writes the five boxes field by field (writeOrderCard: five WriteOrderField runs sent
//     at once), stops at a refusal, shows the outcome in a message box and refreshes the list
//     (RefreshOrderList). A field the clerk has not edited goes back as it is stored, whole,
//     however much of it its box shows. Only a card loaded whole for the order it writes is
//     written: one whose load failed, or that was loaded for another order, is looked up first, and
//     when the register holds that order its fields come into the boxes the clerk has not edited,
//     to be checked and saved again (LoadedCard keeps what the boxes were loaded with).
//   - Closing the window with edits not saved asks whether to save them first.
//   - Failures of the link itself (the register cannot be reached, opened or written), met by
//     any of these, are told in the error line (ErrorLine) in a few words for the clerk, with
//     the whole sentence and the report in the line's tooltip, and logged to standard error;
//     so is every refused save. The words go at the next run through the link that works.
//   - Whenever the window takes the activation back from another window of the program (but
//     not a message box), the year box gets the current year again. The picker's close keeps
//     the year: the card shows an order picked under it, the one a save writes.
//   - Through a register server (ServerLink::waitsOnServer) the runs are made on a thread of
//     the link's own (WaitingEngine), and a run the server does not answer at once is waited
//     for with the window painted (ServerWait): it takes no input meanwhile, and after a
//     moment the busy pointer shows and the error line says what the window waits for. The
//     window then shows before its start-up, which runs as soon as it is shown.
//
// The field boxes Text(0) to Text(4) carry the object names "Text0" to "Text4": Text0 and
// Text1 are multi-line boxes, Text2 to Text4 single-line ones.
class FReestNAK : public QWidget
{
    Q_OBJECT

public:
    // `link` reaches the server link; `messageBox` shows the window's messages (a modal
    // QMessageBox over this window when none is given).
    explicit FReestNAK(LinkAccess link, MessageBox messageBox = {}, QWidget* parent = nullptr);
    ~FReestNAK() override;

    // Lists the orders of the year box's year, as the refresh button does.
    void RefreshOrderList();

    // The text of field `index`, as a save writes it: what its box holds once the clerk has
    // edited it, else the text as stored, whole.
    QString fieldText(int index) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createButtons();
    void createBoxes();
    void nameYearBoxForScreenReaders();
    void createFieldBoxes();
    void createList();
    void createLabelsAndLines();
    void createMenu();
    void setTabOrder();

    void placeOnScreen();
    void startUpAfterShow();
    void watchServerWaits();
    void listYears();
    void showWorkstationAndCurrentYear();
    void showWorkstation();
    void openPicker();
    void LoadOrderCard();
    bool loadCard(const std::u16string& year, const std::u16string& number);
    // Whether it wrote the card (its last answer was not a refusal).
    bool saveOrderCard();
    void ClearFields();
    void pickListedOrder(const QModelIndex& index);

    void loadCardOfNewNumber();
    void paintFields();
    void putTrimmedNumber();
    void askForYear();
    bool cardMayBeWritten(const std::u16string& year, const std::u16string& number,
                          const QString& notWritten);
    bool mayClose();
    void noteFocusWindow(QWindow* now);
    bool returnsActivation(QWindow* window) const;

    LinkAccess link_;
    MessageBox messageBox_;

    PictureButton* Command1_ = nullptr;
    PictureButton* Command2_ = nullptr;
    PictureButton* KnKill_ = nullptr;
    PictureButton* KnSet_ = nullptr;
    QComboBox* cboRik_ = nullptr;
    QComboBox* cboN_ = nullptr;
    QLabel* Label15_ = nullptr;
    std::array<FieldBox*, kFieldCount> Text_{};
    QFrame* Line2_ = nullptr;
    QFrame* Line3_ = nullptr;
    QFrame* Line4_ = nullptr;
    QTreeView* P_ = nullptr;
    OrderListModel* orders_ = nullptr;
    QLabel* Error_ = nullptr;
    std::unique_ptr<ErrorLine> errorLine_;
    QLabel* LKOR_ = nullptr;
    QMenu* O1_ = nullptr;

    LoadedCard card_{Text_};
    bool cardLoadBlocked_ = false;
    bool shownBefore_ = false;
    bool startsAfterShow_ = false;
    QPointer<QWindow> lastFocusWindow_;
    QPointer<QWidget> picker_;
};

} // namespace nakazy
