#pragma once

#include "FCacheServer.h"
#include "MessageBoxes.h"
#include "ServerLink.h"

#include <QPointer>
#include <QWidget>
#include <array>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QTreeView;
class QWindow;

namespace nakazy {
class MultiLineTextBox;
class OrderListModel;
class PictureButton;
} // namespace nakazy

// The main window of the register of orders.
//
// How a request flows: every handler here reads the boxes, calls the register calls
// (RegisterCalls.h) on the link it was given, and shows their answers; the window keeps no
// data beyond what its boxes and its list hold.
//   - Start-up: the constructor makes the list's columns and fills the year list (ListYears),
//     showing the listing's report in the error line; the first show puts the workstation's
//     name and the server's current year (CurrentYear) up.
//   - The number box drives the card: every change of its text, typed or set by code (a row
//     click here or in the picker), loads the order's five fields at once (OrderExists, then
//     ReadOrderField 0 to 4), inside the code that changed the text.
//   - The save writes the five boxes field by field (WriteOrderField), stops at a refusal,
//     shows the outcome in a message box and refreshes the list (ListOrders).
//   - Whenever the window takes the activation back from another window of the program (the
//     picker closing, but not a message box), the year box gets the current year again.
//
// The field boxes Text(0) to Text(4) of the register's forms carry the object names "Text0"
// to "Text4": Text0 and Text1 are multi-line boxes, Text2 to Text4 single-line ones.
class FReestNAK : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFieldCount = 5;

    // `link` reaches the server link; `messageBox` shows the window's messages (a modal
    // QMessageBox over this window when none is given).
    explicit FReestNAK(nakazy::LinkAccess link = &FCacheServer::link,
                       nakazy::MessageBox messageBox = {}, QWidget* parent = nullptr);
    ~FReestNAK() override;

    // Lists the orders of the year box's year, as the refresh button does.
    void refreshOrderList();

    // The text of field box `index`, line breaks as CR LF.
    QString fieldText(int index) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createButtons();
    void createBoxes();
    void createFieldBoxes();
    void createList();
    void createLabelsAndLines();
    void createMenu();
    void setTabOrder();
    void centreOnScreen();

    void load();
    void activate();
    void openPicker();
    void loadOrderCard();
    void save();
    void clearFields();
    void pickListedOrder(const QModelIndex& index);

    void numberChanged();
    void putTrimmedNumber();
    void askForYear();
    void setFieldText(int index, const QString& text);
    std::array<std::u16string, kFieldCount> fieldTexts() const;
    void noteFocusWindow(QWindow* now);
    bool returnsActivation(QWindow* window) const;

    nakazy::LinkAccess link_;
    nakazy::MessageBox messageBox_;

    nakazy::PictureButton* command1_ = nullptr;
    nakazy::PictureButton* command2_ = nullptr;
    nakazy::PictureButton* knKill_ = nullptr;
    nakazy::PictureButton* knSet_ = nullptr;
    QComboBox* cboRik_ = nullptr;
    QComboBox* cboN_ = nullptr;
    QLabel* label15_ = nullptr;
    std::array<nakazy::MultiLineTextBox*, 2> multiLineFields_{};
    std::array<QLineEdit*, 3> singleLineFields_{};
    QFrame* line2_ = nullptr;
    QFrame* line3_ = nullptr;
    QFrame* line4_ = nullptr;
    QTreeView* p_ = nullptr;
    nakazy::OrderListModel* orders_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* lkor_ = nullptr;
    QMenu* o1_ = nullptr;

    bool cardLoadBlocked_ = false;
    bool shownBefore_ = false;
    QPointer<QWindow> lastFocusWindow_;
    QPointer<QWidget> picker_;
};
