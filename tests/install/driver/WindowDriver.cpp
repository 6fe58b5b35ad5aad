// A Qt plugin that drives the installed desktop program as a user would, from inside it:
// loaded by Qt itself (QT_QPA_GENERIC_PLUGINS=nakazydriver, QT_PLUGIN_PATH), so the program
// under test is the installed binary, unchanged and without arguments of its own. It waits
// for the main window to show the year, lists its orders, loads the order NAKAZY_DRIVE_NUMBER,
// checks that field 0 reads NAKAZY_DRIVE_EXPECT, writes NAKAZY_DRIVE_WRITE into it and saves,
// answers the message box, and ends the program: exit 0 when the save said it was written.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

namespace {

QString variable(const char* name)
{
    return qEnvironmentVariable(name);
}

QWidget* mainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("FReestNAK") && widget->isVisible())
            return widget;
    return nullptr;
}

template <typename Widget> Widget* child(const char* name)
{
    QWidget* window = mainWindow();
    return window ? window->findChild<Widget*>(QLatin1String(name)) : nullptr;
}

bool listHolds(const QString& number)
{
    auto* list = child<QTreeView>("P");
    if (!list || !list->model())
        return false;
    const QAbstractItemModel& model = *list->model();
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.data(model.index(row, 0)).toString() == number)
            return true;
    return false;
}

class Driver : public QObject
{
public:
    Driver() : deadline_(60000)
    {
        connect(&poll_, &QTimer::timeout, this, &Driver::step);
        poll_.start(20);
    }

private:
    enum class Stage
    {
        Listing,
        Loading,
        Saving,
    };

    void step()
    {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            finish(box->text() == QStringLiteral("ЗАПИСАНО !") ? 0 : 1,
                   "the save answered: " + box->text());
            box->accept();
            return;
        }
        if (deadline_.hasExpired()) {
            finish(3, QStringLiteral("no progress at stage %1").arg(int(stage_)));
            return;
        }
        const QString number = variable("NAKAZY_DRIVE_NUMBER");
        switch (stage_) {
        case Stage::Listing:
            // Once the year is in its box, the folder button lists its orders.
            if (auto* year = child<QComboBox>("cboRik"); !year || year->currentText().isEmpty())
                break;
            child<QAbstractButton>("Command2")->click();
            if (listHolds(number)) {
                report("listed order " + number);
                child<QComboBox>("cboN")->setEditText(number);
                stage_ = Stage::Loading;
            }
            break;
        case Stage::Loading:
            if (auto* field = child<QPlainTextEdit>("Text0");
                field && field->toPlainText() == variable("NAKAZY_DRIVE_EXPECT")) {
                report("loaded order " + number);
                field->setPlainText(variable("NAKAZY_DRIVE_WRITE"));
                // Queued: the save's message box runs an event loop of its own.
                QMetaObject::invokeMethod(child<QAbstractButton>("KnSet"), &QAbstractButton::click,
                                          Qt::QueuedConnection);
                stage_ = Stage::Saving;
            }
            break;
        case Stage::Saving:
            break;
        }
    }

    void finish(int status, const QString& why)
    {
        report(why);
        poll_.stop();
        QTimer::singleShot(0, qApp, [status] { QCoreApplication::exit(status); });
    }

    static void report(const QString& text)
    {
        std::fprintf(stderr, "nakazydriver: %s\n", qPrintable(text));
    }

    QTimer poll_;
    QDeadlineTimer deadline_;
    Stage stage_ = Stage::Listing;
};

} // namespace

class WindowDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "nakazydriver.json")

public:
    QObject* create(const QString&, const QString&) override { return new Driver; }
};

#include "WindowDriver.moc"
