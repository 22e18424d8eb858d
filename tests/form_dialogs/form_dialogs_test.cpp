#include "support/await.h"
#include "support/fake_clock.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "pages/activities/activity_dialog.h"
#include "pages/contracts/contract_check_dialog.h"
#include "pages/contracts/rental_contract_dialog.h"
#include "pages/customers/customer_form.h"
#include "pages/customers/new_customer_dialog.h"
#include "pages/customers/new_system_dialog.h"
#include "pages/site_surveys/site_survey_dialog.h"
#include "pages/systems/device_form.h"
#include "pages/systems/new_device_dialog.h"
#include "pages/work_orders/work_order_dialog.h"
#include "runner/test_entry.h"
#include "screen/form_dialog.h"
#include "screen/message_host.h"
#include "theme/morvane_theme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Passes everything on; refuses the next write whose target starts with a given prefix.
class RefusingGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    QByteArray refusePrefix;

protected:
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        if (method == "GET" || refusePrefix.isEmpty() || !target.startsWith(refusePrefix))
            return std::nullopt;
        refusePrefix.clear();
        return Answer{500, "application/json", "{\"message\":\"Servizio non disponibile\"}", {}};
    }
};

// What the company of the test holds for the dialogs to work on.
struct Fixture
{
    Company company;
    Customer customer;
    SecuritySystem system;
    QString userId; // the signed-in owner
};

// Makes a dialog over `window`; with `filled`, its fields hold what a save accepts. Answers
// false when the dialog never became ready.
using MakeDialog = std::function<FormDialog *(const Fixture &fixture, QWidget *window, bool filled)>;

} // namespace

Q_DECLARE_METATYPE(MakeDialog)

namespace {

// Waits for what a dialog reads when it opens.
template <typename Dialog> bool loaded(Dialog *dialog)
{
    return QTest::qWaitFor([dialog] { return !dialog->isLoading(); }, 15000);
}

MakeDialog workOrder()
{
    return [](const Fixture &f, QWidget *window, bool filled) -> FormDialog * {
        auto *dialog = new WorkOrderDialog(f.company, f.userId, window);
        dialog->show();
        if (!loaded(dialog))
            return nullptr;
        if (filled) {
            dialog->chooseCustomer(dialog->customers().first());
            dialog->titleField()->setText(QStringLiteral("Impianto nuovo"));
        }
        return dialog;
    };
}

MakeDialog activity()
{
    return [](const Fixture &f, QWidget *window, bool filled) -> FormDialog * {
        auto *dialog = new ActivityDialog(f.company, f.userId, window);
        dialog->show();
        if (!loaded(dialog))
            return nullptr;
        if (filled) {
            dialog->chooseCustomer(dialog->customers().first());
            dialog->workField()->setPlainText(QStringLiteral("Cambio batteria"));
        }
        return dialog;
    };
}

MakeDialog rentalContract()
{
    return [](const Fixture &f, QWidget *window, bool filled) -> FormDialog * {
        auto *dialog = new RentalContractDialog(f.company, f.userId, std::nullopt, window);
        dialog->show();
        if (!loaded(dialog))
            return nullptr;
        if (filled) {
            dialog->chooseCustomer(dialog->customers().first());
            dialog->titleField()->setText(QStringLiteral("Allarme villa"));
        }
        return dialog;
    };
}

MakeDialog siteSurvey()
{
    return [](const Fixture &f, QWidget *window, bool filled) -> FormDialog * {
        auto *dialog = new SiteSurveyDialog(f.company, f.userId, std::nullopt, window);
        dialog->show();
        if (!QTest::qWaitFor([dialog] { return !dialog->isLoadingCustomers(); }, 15000))
            return nullptr;
        if (filled)
            dialog->setFieldText(QStringLiteral("company"), QStringLiteral("Rossi Srl"));
        return dialog;
    };
}

MakeDialog newCustomer()
{
    return [](const Fixture &f, QWidget *window, bool filled) -> FormDialog * {
        auto *dialog = new NewCustomerDialog(f.company, window);
        dialog->show();
        if (filled)
            dialog->form()->lastName->setText(QStringLiteral("Bianchi"));
        return dialog;
    };
}

MakeDialog newSystem()
{
    return [](const Fixture &f, QWidget *window, bool filled) -> FormDialog * {
        auto *dialog = new NewSystemDialog(f.company, f.customer, window);
        dialog->show();
        if (filled)
            dialog->findChild<QLineEdit *>(QStringLiteral("name"))->setText(QStringLiteral("Antintrusione"));
        return dialog;
    };
}

MakeDialog newDevice()
{
    return [](const Fixture &f, QWidget *window, bool filled) -> FormDialog * {
        auto *dialog = new NewDeviceDialog(f.company, f.customer, f.system, window);
        dialog->show();
        if (filled) {
            dialog->form()->nameField()->setText(QStringLiteral("Sirena esterna"));
            dialog->form()->typeField()->setText(QStringLiteral("Sirena"));
        }
        return dialog;
    };
}

// The contract check keeps its own save button (the signature pad's row sits above it).
MakeDialog contractCheck()
{
    return [](const Fixture &f, QWidget *window, bool) -> FormDialog * {
        auto *dialog = new ContractCheckDialog(f.company, f.customer, {f.system}, QStringLiteral("Mario Bianchi"),
                                               std::nullopt, window);
        dialog->show();
        // Named, but not signed: a press is refused with a message.
        dialog->signerField()->setText(QStringLiteral("Mario Rossi"));
        // The button closes the scrolling form: pressed where the user scrolled to it.
        for (QScrollArea *scroll : dialog->findChildren<QScrollArea *>())
            if (scroll->widget() && scroll->widget()->isAncestorOf(dialog->saveButton()))
                scroll->ensureWidgetVisible(dialog->saveButton());
        return dialog;
    };
}

// The buttons a refusal must leave clear: "Annulla" and the save button, or a dialog's own.
QList<QPushButton *> actionButtons(FormDialog *dialog)
{
    if (auto *check = qobject_cast<ContractCheckDialog *>(dialog))
        return {check->saveButton()};
    return {dialog->saveButton(), dialog->cancelButton()};
}

// Every input of the dialog (not of its snack bars): its name, what it holds and whether it is
// enabled ("+") or not ("-").
QStringList inputs(const QWidget *dialog)
{
    const QList<MessageHost *> hosts = dialog->findChildren<MessageHost *>();
    QStringList seen;
    for (const QWidget *widget : dialog->findChildren<QWidget *>()) {
        QString value;
        if (const auto *line = qobject_cast<const QLineEdit *>(widget))
            value = line->text();
        else if (const auto *text = qobject_cast<const QPlainTextEdit *>(widget))
            value = text->toPlainText();
        else if (const auto *box = qobject_cast<const QComboBox *>(widget))
            value = box->currentText();
        else if (!qobject_cast<const QAbstractButton *>(widget))
            continue;
        if (std::any_of(hosts.begin(), hosts.end(), [widget](const MessageHost *host) { return host->isAncestorOf(widget); }))
            continue;
        seen.append(widget->objectName() + u'=' + value + (widget->isEnabled() ? u'+' : u'-'));
    }
    return seen;
}

struct Row
{
    const char *name;
    MakeDialog make;
    QByteArray write; // the save's write
};

QList<Row> rows()
{
    return {{"work order", workOrder(), "/rest/v1/work_orders"},
            {"activity", activity(), "/rest/v1/activities"},
            {"rental contract", rentalContract(), "/rest/v1/rental_contracts"},
            {"site survey", siteSurvey(), "/rest/v1/site_surveys"},
            {"new customer", newCustomer(), "/rest/v1/rpc/create_customer_with_rental"},
            {"new system", newSystem(), "/rest/v1/systems"},
            {"new device", newDevice(), "/rest/v1/devices"}};
}

bool anyEnabled(const QWidget *dialog)
{
    for (const QString &input : inputs(dialog))
        if (input.endsWith(u'+'))
            return true;
    return false;
}

} // namespace

// The form dialogs' common rules, over every dialog that stands on them: a refusal stands above
// the buttons, where it takes no click away; a refused save gives every field back as it was; a
// running save holds every field and cannot be dismissed.
class FormDialogsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<RefusingGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock; // snack bars stay until removed
    std::unique_ptr<QWidget> m_window;
    std::optional<Fixture> m_fixture;

    // As in the application: the window holds the root view, which holds the host; a dialog
    // opens over the window and shows its messages on itself.
    void openWindow(int width)
    {
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyToApplication();
        auto *root = new QWidget(m_window.get());
        (new QVBoxLayout(m_window.get()))->addWidget(root);
        new MessageHost(root, m_clock.get());
        m_window->resize(width, 760);
        m_window->show();
    }

    static MessageHost *hostOf(const QDialog *dialog)
    {
        return dialog->findChild<MessageHost *>(QString(), Qt::FindDirectChildrenOnly);
    }

    static QString shown(const QDialog *dialog)
    {
        const MessageHost *host = hostOf(dialog);
        const QStringList texts = host ? host->visibleTexts() : QStringList();
        return texts.isEmpty() ? QString() : texts.first();
    }

private slots:
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
            m_gateway = std::make_unique<RefusingGateway>(m_backend->url());
            m_clock = std::make_unique<FakeClock>();
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
            const TestCompany company = m_backend->createCompany();
            m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
            const QString customer =
                m_backend
                    ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                                         " values ($1::uuid, 'company', 'Rossi Impianti')"
                                         " returning row_to_json(customers)::text as row"),
                          {company.id})
                    .first()
                    .value("row")
                    .toString();
            const Customer customerModel = Customer::fromMap(QJsonDocument::fromJson(customer.toUtf8()).object());
            const QString system =
                m_backend
                    ->sql(QStringLiteral("insert into public.systems (company_id, customer_id, name, system_type)"
                                         " values ($1::uuid, $2::uuid, 'Villa', 'intrusion')"
                                         " returning row_to_json(systems)::text as row"),
                          {company.id, customerModel.id()})
                    .first()
                    .value("row")
                    .toString();
            m_fixture.emplace(Fixture{Company(company.id, company.name, company.owner.role), customerModel,
                                      SecuritySystem::fromMap(QJsonDocument::fromJson(system.toUtf8()).object()),
                                      company.owner.user.id});
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void cleanup()
    {
        m_gateway->release();
        m_gateway->refusePrefix.clear();
        m_window.reset();
    }

    // A refusal stands above "Annulla" and the save button, in a wide window and in a narrow one
    // the dialog fills, and a press on either still reaches it.
    void refusalLeavesTheButtonsClear_data()
    {
        QTest::addColumn<MakeDialog>("make");
        QTest::addColumn<int>("width");
        for (const int width : {1100, 600}) {
            for (const Row &row : rows())
                QTest::addRow("%s, window %d wide", row.name, width) << row.make << width;
            QTest::addRow("contract check, window %d wide", width) << contractCheck() << width;
        }
    }

    void refusalLeavesTheButtonsClear()
    {
        QFETCH(MakeDialog, make);
        QFETCH(int, width);
        openWindow(width);
        FormDialog *dialog = make(*m_fixture, m_window.get(), false);
        QVERIFY(dialog);
        const std::unique_ptr<FormDialog> owned(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        const QList<QPushButton *> actions = actionButtons(dialog);
        QPushButton *save = actions.first();
        save->click();
        QTRY_VERIFY(!shown(dialog).isEmpty());
        const QWidget *bar = hostOf(dialog);
        for (QPushButton *button : actions) {
            const QRect place(button->mapTo(dialog, QPoint(0, 0)), button->size());
            QVERIFY2(!bar->geometry().intersects(place), qPrintable(button->objectName()));
            // What a press there lands on.
            QWidget *under = dialog->childAt(place.center());
            QVERIFY2(under == button || button->isAncestorOf(under), qPrintable(button->objectName()));
        }
        // The press reaches the button: the refusal is said again.
        const int before = hostOf(dialog)->pendingCount();
        QTest::mouseClick(dialog->childAt(save->mapTo(dialog, save->rect().center())), Qt::LeftButton);
        QTRY_COMPARE(hostOf(dialog)->pendingCount(), before + 1);
    }

    // A refused write: the dialog stays open with every field as it was, enabled or not, and says
    // why. The next save holds every field and cannot be dismissed until it ends, accepted.
    void refusedSaveGivesEveryFieldBack_data()
    {
        QTest::addColumn<MakeDialog>("make");
        QTest::addColumn<QByteArray>("write");
        for (const Row &row : rows())
            QTest::newRow(row.name) << row.make << row.write;
    }

    void refusedSaveGivesEveryFieldBack()
    {
        QFETCH(MakeDialog, make);
        QFETCH(QByteArray, write);
        openWindow(1100);
        FormDialog *dialog = make(*m_fixture, m_window.get(), true);
        QVERIFY(dialog);
        const std::unique_ptr<FormDialog> owned(dialog);
        const QStringList before = inputs(dialog);

        m_gateway->refusePrefix = write;
        dialog->saveButton()->click();
        QVERIFY(dialog->isSaving());
        QTRY_VERIFY(!dialog->isSaving());
        QVERIFY(m_gateway->refusePrefix.isEmpty()); // the write was tried
        QVERIFY(dialog->isVisible());
        // The failure's text, after the dialog's own prefix.
        QVERIFY2(shown(dialog).endsWith(QStringLiteral(": Il server ha avuto un problema interno. Riprova più tardi.")),
                 qPrintable(shown(dialog)));
        QCOMPARE(inputs(dialog), before);
        hostOf(dialog)->removeAll();

        m_gateway->holdUntilReleased("POST", write);
        dialog->saveButton()->click();
        QVERIFY(dialog->isSaving());
        QTRY_COMPARE(m_gateway->heldCount(), 1);
        QVERIFY(!anyEnabled(dialog));
        dialog->reject();
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        QVERIFY(dialog->isVisible());
        m_gateway->release();
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }
};

MORVANE_TEST_MAIN(FormDialogsTest)
#include "form_dialogs_test.moc"
