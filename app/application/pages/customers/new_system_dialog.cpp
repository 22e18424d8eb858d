/*
 * Creates a system for a given customer from a form whose location fields start with the
 * customer's address. The constructor builds the form, and the type box keeps m_type in step with
 * the user's choice. save() refuses a blank name, copies the fields into the service arguments and
 * sends them through runSave. The dialog accepts when that succeeds and otherwise stays open;
 * callers learn just true or false, not the new record.
 */
#include "pages/customers/new_system_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/systems/system_types.h"
#include "pages/dialog_parts.h"
#include "pages/systems/system_dialog_fields.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

NewSystemDialog::NewSystemDialog(Company company, Customer customer, QWidget *parent)
    : FormDialog(parent)
    , m_company(std::move(company))
    , m_customer(std::move(customer))
    , m_systems(std::make_shared<SystemService>(BackendClient::instance()))
{
    m_scope.keep(m_systems);
    setObjectName(QStringLiteral("newSystemDialog"));
    // From 760 pixels up the content is 680 wide and the dialog 720. Below that the dialog takes
    // the window's width: 600 gives 560 of content plus 40. The content does not go under 240, so
    // a 250 pixel window still gets a 280 pixel dialog. Without a parent, 800 is assumed.
    const int windowWidth = parent ? parent->window()->width() : 800;
    const int contentWidth = windowWidth >= 760 ? 680 : qMax(240, windowWidth - 40);
    resize(contentWidth + 40, 640);
    addHeading(QStringLiteral("Nuovo impianto"));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent, because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("newSystemForm"));
    form->setStyleSheet(QStringLiteral("QWidget#newSystemForm { background: transparent; }"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);

    // Puts a caption above a control. The box's layout makes the control a child of the box, so
    // the caller places just the box.
    const auto labelled = [form](const QString &literal, QWidget *control) {
        auto *box = new QWidget(form);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(4);
        boxLayout->addWidget(dialog_parts::fieldLabel(literal, box));
        boxLayout->addWidget(control);
        return box;
    };
    const auto line = [form](const char *objectName, const QString &text = {}) {
        auto *edit = new QLineEdit(text, form);
        edit->setObjectName(QString::fromLatin1(objectName));
        return edit;
    };

    m_typeBox = new QComboBox(form);
    m_typeBox->setObjectName(QStringLiteral("systemType"));
    // Each entry shows a translated label but carries the type's code, so the saved value does not
    // depend on the language. "other" is added last, after the known types.
    for (const system_types::SystemType &type : system_types::known())
        m_typeBox->addItem(translateUiLiteral(type.label), type.code);
    m_typeBox->addItem(translateUiLiteral(system_types::systemTypeLabel(QStringLiteral("other"))),
                       QStringLiteral("other"));
    // Selects the entry for the initial m_type, so the box and the saved value agree before the
    // user touches anything.
    m_typeBox->setCurrentIndex(m_typeBox->findData(m_type));
    // activated fires for a user's choice and not for setCurrentIndex(), so m_type changes only
    // when someone picks an entry.
    connect(m_typeBox, &QComboBox::activated, this,
            [this](int index) { m_type = m_typeBox->itemData(index).toString(); });
    column->addWidget(labelled(QStringLiteral("Tipo impianto"), m_typeBox));

    m_name = line("name");
    m_name->setPlaceholderText(translateUiLiteral(QStringLiteral("Es. Antintrusione abitazione")));
    column->addWidget(labelled(QStringLiteral("Nome impianto *"), m_name));

    auto *brandModel = new QHBoxLayout;
    brandModel->setSpacing(12);
    m_brand = line("brand");
    m_model = line("model");
    brandModel->addWidget(labelled(QStringLiteral("Marca"), m_brand), 1);
    brandModel->addWidget(labelled(QStringLiteral("Modello"), m_model), 1);
    column->addLayout(brandModel);

    m_serial = line("serial");
    column->addWidget(labelled(QStringLiteral("Numero seriale"), m_serial));

    column->addSpacing(6);
    column->addWidget(new Text(QStringLiteral("Ubicazione impianto"), textStyleOf(15, QFont::Bold),
                               Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 0, form));
    column->addSpacing(-2);

    // The customer's place, without its country: a system has none.
    m_address = line("address", m_customer.address().value_or(QString()));
    column->addWidget(labelled(QStringLiteral("Indirizzo"), m_address));
    auto *place = new QHBoxLayout;
    place->setSpacing(12);
    // These are editable copies: changing them affects the new system, not the customer.
    m_city = line("city", m_customer.city().value_or(QString()));
    m_province = line("province", m_customer.province().value_or(QString()));
    m_postalCode = line("postalCode", m_customer.postalCode().value_or(QString()));
    // The stretch factors share the row 3:1:1, so of 500 free pixels the town gets 300 and the
    // other two 100 each.
    place->addWidget(labelled(QStringLiteral("Comune"), m_city), 3);
    place->addWidget(labelled(QStringLiteral("Provincia"), m_province), 1);
    place->addWidget(labelled(QStringLiteral("CAP"), m_postalCode), 1);
    column->addLayout(place);

    m_notes = new QPlainTextEdit(form);
    m_notes->setObjectName(QStringLiteral("notes"));
    // Room for three lines of text in the current font, plus 16 pixels for frame and margins.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(labelled(QStringLiteral("Note impianto"), m_notes));
    column->addStretch();
    scroll->setWidget(form);
    // The local layout named column hides the method of that name, hence this->.
    this->column()->addWidget(scroll, 1);

    addButtons(QStringLiteral("Salva"), {}, [this] { save(); });
    showProgressInSaveButton(2);
}

NewSystemDialog::~NewSystemDialog() = default;

QCoro::Task<bool> NewSystemDialog::open(Company company, Customer customer, QWidget *parent)
{
    return run(new NewSystemDialog(std::move(company), std::move(customer), windowOf(parent)), parent);
}

QCoro::Task<> NewSystemDialog::save()
{
    // Leaves before the counter and the request, so a press during a save has no effect.
    if (isSaving())
        co_return;
    // Spaces alone count as blank. The name is the one field that must be filled.
    if (m_name->text().trimmed().isEmpty()) {
        showMessage(QStringLiteral("Inserisci il nome dell’impianto."));
        co_return;
    }
    SystemService::SystemArgs args;
    args.companyId = m_company.id();
    args.customerId = m_customer.id();
    args.systemType = m_type;
    // The widgets are matched by position, and most share one type, so swapping two of them would
    // compile and save values under the wrong fields.
    SystemDialogFields{m_name, m_brand, m_model, m_serial, m_address, m_city, m_province, m_postalCode, m_notes}
        .readInto(args);
    // Counted after the checks and before the outcome is known: a refused press does not count, a
    // failed request does.
    ++m_createCount;
    const std::shared_ptr<SystemService> service = m_systems;
    // The callback holds copies of the arguments and the service and does not use the dialog, so
    // later edits to the fields do not reach this request.
    auto saving = runSave([service, args] { return service->createSystem(args); },
                          QStringLiteral("Errore salvataggio impianto: "));
    if (co_await std::move(saving))
        accept();
}
