#include "pages/interventions/intervention_target_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "services/customers/customer_service.h"
#include "services/systems/system_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

QString lowerKey(const QString &text)
{
    return text.toLower();
}

QString optionDetail(const Customer &customer)
{
    QStringList parts;
    for (const std::optional<QString> &part : {customer.city(), customer.taxCode(), customer.vatNumber()})
        if (part && !part->trimmed().isEmpty())
            parts.append(part->trimmed());
    return parts.join(QStringLiteral(" • "));
}

} // namespace

InterventionTargetDialog::InterventionTargetDialog(Company company, QWidget *parent)
    : QDialog(parent)
    , m_company(std::move(company))
    , m_customerService(std::make_shared<CustomerService>(BackendClient::instance()))
    , m_systemService(std::make_shared<SystemService>(BackendClient::instance()))
    , m_compact(parent && parent->window()->width() < 720)
{
    m_scope.keep(m_customerService);
    m_scope.keep(m_systemService);
    setObjectName(QStringLiteral("interventionTargetDialog"));
    setWindowTitle(translateUiLiteral(QStringLiteral("Nuovo intervento")));
    setModal(true);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    if (m_compact && parent)
        resize(parent->window()->size());
    else
        resize(720 + 48, 460);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(m_compact ? 12 : 24, m_compact ? 12 : 20, m_compact ? 12 : 24, m_compact ? 8 : 16);
    outer->addWidget(new Text(QStringLiteral("Nuovo intervento"), textStyleOf(20, QFont::Bold), Qt::AlignLeft,
                              Text::Overflow::Ellipsis, 1));

    m_stack = new QStackedWidget(this);
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *bar = new QProgressBar(loading);
    bar->setObjectName(QStringLiteral("customersProgress"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    loadingColumn->addWidget(bar);
    loadingColumn->addStretch();
    m_stack->addWidget(loading);

    m_errorText = Text::plain(QString(), textStyleOf(14));
    m_errorText->setObjectName(QStringLiteral("targetError"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_stack->addWidget(m_errorText);

    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(10);
    column->addWidget(new Text(QStringLiteral("Cerca cliente *"), textStyleOf(13, QFont::Medium)));
    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit(form);
    m_search->setObjectName(QStringLiteral("customerSearch"));
    m_search->addAction(QIcon(iconPixmap(QStringLiteral("search"), theme.hint, 18)), QLineEdit::LeadingPosition);
    // The hints are shown as they stand in every language.
    m_search->setPlaceholderText(m_compact ? QStringLiteral("Nome, azienda, città...")
                                           : QStringLiteral("Nome, cognome, azienda, CF, P.IVA, città..."));
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textEdited, this, &InterventionTargetDialog::onTextEdited);
    searchRow->addWidget(m_search, 1);
    m_clear = new QToolButton(form);
    m_clear->setObjectName(QStringLiteral("changeCustomer"));
    m_clear->setIcon(QIcon(iconPixmap(QStringLiteral("close"), theme.onSurface, 18)));
    m_clear->setToolTip(translateUiLiteral(QStringLiteral("Cambia cliente")));
    m_clear->setAutoRaise(true);
    connect(m_clear, &QToolButton::clicked, this, &InterventionTargetDialog::changeCustomer);
    searchRow->addWidget(m_clear);
    column->addLayout(searchRow);

    m_chip = new QFrame(form);
    m_chip->setObjectName(QStringLiteral("chosenCustomerChip"));
    m_chip->setStyleSheet(QStringLiteral("QFrame#chosenCustomerChip { border: 1px solid %1; border-radius: 16px; }")
                              .arg(theme.divider.name()));
    auto *chipRow = new QHBoxLayout(m_chip);
    chipRow->setContentsMargins(10, 4, 12, 4);
    auto *check = new QLabel(m_chip);
    check->setPixmap(iconPixmap(QStringLiteral("check"), theme.primary, 16));
    chipRow->addWidget(check);
    m_chipText = Text::plain(QString(), textStyleOf(14, QFont::Medium), Qt::AlignLeft | Qt::AlignVCenter,
                             Text::Overflow::Ellipsis, 1);
    m_chipText->setObjectName(QStringLiteral("chosenCustomer"));
    chipRow->addWidget(m_chipText, 1);
    column->addWidget(m_chip);

    column->addWidget(new Text(QStringLiteral("Impianto (facoltativo)"), textStyleOf(13, QFont::Medium)));
    auto *systemRow = new QHBoxLayout;
    auto *shield = new QLabel(form);
    shield->setPixmap(iconPixmap(QStringLiteral("shield"), theme.hint, 18));
    systemRow->addWidget(shield);
    m_systemBox = new QComboBox(form);
    m_systemBox->setObjectName(QStringLiteral("systemChoice"));
    m_systemBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_systemBox, &QComboBox::activated, this, [this](int index) {
        const int row = index - 1; // after "Nessun impianto"
        m_system = row >= 0 && row < m_systems.size() ? std::optional(m_systems[row]) : std::nullopt;
    });
    systemRow->addWidget(m_systemBox, 1);
    m_systemsProgress = new BusySpinner(16, theme.primary, form);
    systemRow->addWidget(m_systemsProgress);
    column->addLayout(systemRow);
    m_noSystems = new Text(
        QStringLiteral("Il cliente non ha impianti: puoi comunque creare l’intervento direttamente sul cliente."),
        textStyleOf(13, QFont::Normal, theme.fieldLabel));
    m_noSystems->setObjectName(QStringLiteral("noSystemsHint"));
    m_noSystems->setWordWrap(true);
    column->addWidget(m_noSystems);
    column->addStretch();
    m_stack->addWidget(form);
    if (m_compact && parent)
        m_stack->setMinimumHeight(int(parent->window()->height() * 0.58));
    outer->addWidget(m_stack, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(translateUiLiteral(QStringLiteral("Annulla")), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setMinimumHeight(40);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_continue = new QPushButton(QIcon(iconPixmap(QStringLiteral("arrow_forward"), theme.onPrimary, 18)),
                                 translateUiLiteral(QStringLiteral("Continua")), this);
    m_continue->setObjectName(QStringLiteral("continue"));
    m_continue->setMinimumHeight(40);
    m_continue->setAutoDefault(false);
    m_continue->setLayoutDirection(Qt::RightToLeft); // the arrow after the text
    m_continue->setStyleSheet(
        QStringLiteral("QPushButton#continue { background: %1; color: %2; border: none; border-radius: 20px;"
                       " padding: 0 18px; font-weight: 600; }"
                       // The application's filled disabled look: the divider with readable text. The
                       // dark divider is translucent: without its alpha it is as light as the text.
                       " QPushButton#continue:disabled { background: %3; color: %4; }")
            .arg(theme.primary.name(), theme.onPrimary.name(), theme.divider.name(QColor::HexArgb),
                 theme.onSurface.name(QColor::HexRgb)));
    connect(m_continue, &QPushButton::clicked, this, &InterventionTargetDialog::confirm);
    buttons->addWidget(m_continue);
    outer->addLayout(buttons);

    // Floats over the fields below the search field, outside the layout.
    m_optionList = new QListWidget(this);
    m_optionList->setObjectName(QStringLiteral("customerOptions"));
    m_optionList->setIconSize(QSize(20, 20));
    m_optionList->setStyleSheet(QStringLiteral("QListWidget#customerOptions { background: %1; border: 1px solid %2; }"
                                               " QListWidget#customerOptions::item { border-bottom: 1px solid %2;"
                                               " padding: 6px; color: %3; }")
                                    .arg(theme.dialog.name(), theme.divider.name(), theme.onSurface.name()));
    m_optionList->hide();
    connect(m_optionList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { chooseOption(m_optionList->row(item)); });

    redraw();
    loadCustomers(); // catches its own failures
}

InterventionTargetDialog::~InterventionTargetDialog() = default;

QCoro::Task<std::optional<InterventionTarget>> InterventionTargetDialog::open(Company company, QWidget *parent)
{
    auto *dialog = new InterventionTargetDialog(std::move(company), parent ? parent->window() : nullptr);
    // Read when the dialog closes: showInWindowDialog deletes it afterwards.
    auto answer = std::make_shared<std::optional<InterventionTarget>>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, answer] { *answer = dialog->answer(); });
    auto showing = showInWindowDialog(dialog);
    const int code = co_await std::move(showing);
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    co_return *answer;
}

QString InterventionTargetDialog::searchText(const Customer &customer)
{
    QStringList parts{customer.displayName()};
    for (const std::optional<QString> &part : {customer.taxCode(), customer.vatNumber(), customer.city(),
                                               customer.phone(), customer.mobile(), customer.email()})
        parts.append(part.value_or(QString()));
    return parts.join(QLatin1Char(' ')).toLower();
}

QList<Customer> InterventionTargetDialog::matches(const QList<Customer> &customers, const QString &query)
{
    const QString needle = query.trimmed().toLower();
    QList<Customer> found;
    if (needle.size() < 2)
        return found;
    for (const Customer &customer : customers) {
        if (!searchText(customer).contains(needle))
            continue;
        found.append(customer);
        if (found.size() == kMaxOptions)
            break;
    }
    return found;
}

QCoro::Task<> InterventionTargetDialog::loadCustomers()
{
    auto loading = m_choices.load(this, m_customerService, m_company.id());
    if (!co_await std::move(loading))
        co_return;
    if (m_choices.failure()) {
        m_error = *m_choices.failure();
        redraw();
        co_return;
    }
    QList<Customer> customers = m_choices.customers();
    std::stable_sort(customers.begin(), customers.end(), [](const Customer &a, const Customer &b) {
        return lowerKey(a.displayName()) < lowerKey(b.displayName());
    });
    m_choices.setCustomers(std::move(customers));
    redraw();
    refreshOptions();
}

QCoro::Task<> InterventionTargetDialog::selectCustomer(std::optional<Customer> customer)
{
    m_customer = customer;
    m_system.reset();
    m_systems.clear();
    m_loadingSystems = customer.has_value();
    const quint64 request = ++m_systemsRequest;
    redraw();
    if (!customer)
        co_return;

    const auto self = m_scope.self(this);
    const std::shared_ptr<SystemService> service = m_systemService;
    QList<SecuritySystem> systems;
    try {
        auto reading = service->getSystems(customer->id());
        systems = co_await std::move(reading);
    } catch (const std::exception &error) {
        if (!self || request != m_systemsRequest)
            co_return;
        m_loadingSystems = false;
        m_error = failureMessage(error);
        redraw();
        co_return;
    }
    // Dropped when the dialog closed or another customer (or none) was chosen meanwhile.
    if (!self || request != m_systemsRequest)
        co_return;
    std::stable_sort(systems.begin(), systems.end(), [](const SecuritySystem &a, const SecuritySystem &b) {
        return lowerKey(a.name()) < lowerKey(b.name());
    });
    m_systems = std::move(systems);
    if (m_systems.size() == 1)
        m_system = m_systems.first();
    m_loadingSystems = false;
    redraw();
}

void InterventionTargetDialog::confirm()
{
    if (!m_customer) {
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiLiteral(QStringLiteral("Seleziona un cliente.")));
        return;
    }
    m_answer = InterventionTarget{*m_customer, m_system};
    accept();
}

void InterventionTargetDialog::onTextEdited(const QString &text)
{
    if (m_customer && text.trimmed() != m_customer->displayName())
        selectCustomer(std::nullopt); // completes at once without a customer
    refreshOptions();
}

void InterventionTargetDialog::changeCustomer()
{
    m_search->clear();
    selectCustomer(std::nullopt);
    refreshOptions();
    m_search->setFocus();
}

void InterventionTargetDialog::chooseOption(int row)
{
    if (row < 0 || row >= m_options.size())
        return;
    const Customer customer = m_options[row];
    m_search->setText(customer.displayName());
    m_options.clear();
    m_optionList->hide();
    selectCustomer(customer); // catches its own failures
}

void InterventionTargetDialog::refreshOptions()
{
    // Nothing to offer while the typed text is the chosen customer's name.
    const bool showsChoice = m_customer && m_search->text().trimmed() == m_customer->displayName();
    m_options = showsChoice ? QList<Customer>() : matches(m_choices.customers(), m_search->text());
    m_optionList->clear();
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    for (const Customer &customer : std::as_const(m_options)) {
        const QString detail = optionDetail(customer);
        auto *item = new QListWidgetItem(
            QIcon(iconPixmap(customer.customerType() == QLatin1String("company") ? QStringLiteral("building")
                                                                                   : QStringLiteral("person"),
                             theme.hint, 20)),
            detail.isEmpty() ? customer.displayName() : customer.displayName() + QLatin1Char('\n') + detail);
        m_optionList->addItem(item);
    }
    if (m_options.isEmpty()) {
        m_optionList->hide();
        return;
    }
    m_optionList->setCurrentRow(0);
    placeOptions();
    m_optionList->show();
    m_optionList->raise();
}

void InterventionTargetDialog::placeOptions()
{
    const QPoint below = m_search->mapTo(this, QPoint(0, m_search->height() + 2));
    const int width = std::min(kOptionsMaxWidth, std::max(m_search->width(), 240));
    int height = 4;
    for (int row = 0; row < m_optionList->count(); ++row)
        height += m_optionList->sizeHintForRow(row);
    height = std::min({kOptionsMaxHeight, height, std::max(80, this->height() - below.y() - 8)});
    m_optionList->setGeometry(below.x(), below.y(), width, height);
}

bool InterventionTargetDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress && m_optionList->isVisible()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const int step = key == Qt::Key_Down ? 1 : key == Qt::Key_Up ? -1 : 0;
        if (step != 0) {
            const int row = std::clamp(m_optionList->currentRow() + step, 0, m_optionList->count() - 1);
            m_optionList->setCurrentRow(row);
            return true;
        }
        // The keyboard's submit chooses the highlighted option, and goes no further.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_optionList->currentRow() >= 0) {
            chooseOption(m_optionList->currentRow());
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_optionList->hide();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void InterventionTargetDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_optionList && m_optionList->isVisible())
        placeOptions();
}

void InterventionTargetDialog::redraw()
{
    if (m_choices.isLoading()) {
        m_stack->setCurrentIndex(0);
    } else if (m_error) {
        m_errorText->setPlainText(translateUiPrefix(QStringLiteral("Errore: "), *m_error));
        m_stack->setCurrentIndex(1);
        m_optionList->hide();
    } else {
        m_stack->setCurrentIndex(2);
    }
    m_clear->setVisible(m_customer.has_value());
    m_chip->setVisible(m_customer.has_value());
    m_chipText->setPlainText(m_customer ? m_customer->displayName() : QString());

    m_systemBox->clear();
    m_systemBox->addItem(translateUiLiteral(QStringLiteral("Nessun impianto")));
    for (const SecuritySystem &system : std::as_const(m_systems)) {
        const QString location = system.locationLabel();
        m_systemBox->addItem(location.isEmpty() ? system.name() : system.name() + QStringLiteral(" • ") + location);
    }
    const int chosen = m_system ? int(std::find_if(m_systems.cbegin(), m_systems.cend(),
                                                   [&](const SecuritySystem &s) { return s.id() == m_system->id(); })
                                      - m_systems.cbegin())
                                : -1;
    m_systemBox->setCurrentIndex(chosen + 1);
    m_systemBox->setEnabled(m_customer.has_value() && !m_loadingSystems);
    m_systemsProgress->setVisible(m_loadingSystems);
    m_noSystems->setVisible(m_customer && !m_loadingSystems && m_systems.isEmpty());
    m_continue->setEnabled(m_customer.has_value());
}
