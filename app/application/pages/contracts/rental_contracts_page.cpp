/*
 * Shows a company's rental contracts as a searchable list of cards, with three revenue figures
 * above it. read() fetches the contracts, and landed() then rebuilds the figures from rows(), the
 * same rows that describe() turns into cards. Card buttons and card activation lead to openEdit()
 * or openAttachment(), while openNew() and openEdit() share the dialog opener stored by the
 * constructor. The work that waits is done in coroutines, so callbacks and resumed code go through
 * a self handle from m_scope and test it before touching the page. Printing builds its own table,
 * with wording that differs from the cards.
 */
#include "pages/contracts/rental_contracts_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/contracts/rental_revenue_summary.h"
#include "pages/contracts/rental_contract_dialog.h"
#include "pages/documents/document_viewer_page.h"
#include "pages/lists/member_rights_reader.h"
#include "screen/navigator.h"
#include "services/printing/section_print_service.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QJsonValue>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace {

// Builds one figure card: the icon on the left, then value, label and note stacked in the
// stretching column. The card starts without a parent; rebuildRevenue() adds it to a layout, which
// gives it one and so an owner.
QWidget *revenueCard(const QString &icon, const QString &value, const QString &label, const QString &note,
                     const QString &name)
{
    auto *card = new QFrame;
    card->setObjectName(name);
    card->setFrameShape(QFrame::StyledPanel);
    card->setProperty("morvaneRole", QStringLiteral("card"));
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(card));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(roundIconLabel(icon, 20, 22, card->palette(), card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    Text *valueLabel = Text::plain(value, textStyleOf(20, QFont::Black));
    // The child names derive from the card's: "rentalMonthlyCard" gives "rentalMonthlyCardValue"
    // and "rentalMonthlyCardNote".
    valueLabel->setObjectName(name + QStringLiteral("Value"));
    texts->addWidget(valueLabel);
    texts->addWidget(new Text(label, textStyleOf(13, QFont::Bold)));
    // Up to three lines: German and French take three in a third of what an 800-pixel window
    // leaves beside the sidebar.
    auto *noteText = new Text(note, textStyleOf(11, QFont::Normal, theme.hintText), Qt::AlignLeft | Qt::AlignTop,
                              Text::Overflow::Ellipsis, 3);
    noteText->setObjectName(name + QStringLiteral("Note"));
    // With the horizontal hint ignored, a long note cannot widen its card; it takes the width the
    // layout leaves, and wraps or is cut there.
    noteText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(noteText);
    row->addLayout(texts, 1);
    return card;
}

} // namespace

// Static data for the base page. It runs while the base-class arguments are evaluated, before
// m_client exists, so it gets the constructor's raw client argument, which may still be null.
ListPage::Setup RentalContractsPage::setupFor(BackendClient *client)
{
    Setup setup;
    setup.title = QStringLiteral("Noleggi");
    setup.capability = QStringLiteral("can_view_rental_contracts");
    setup.searchPlaceholder = QStringLiteral("Cerca contratto o cliente");
    setup.emptyText = QStringLiteral("Nessun noleggio presente.");
    setup.searchEmptyText = QStringLiteral("Nessun risultato.");
    setup.actionIcon = QStringLiteral("document_plus");
    setup.actionLabel = QStringLiteral("Nuovo noleggio");
    setup.actionShortLabel = QStringLiteral("Nuovo");
    setup.readRights = memberRightsReader(client);
    Names &names = setup.names;
    names.body = QStringLiteral("rentalsBody");
    names.search = QStringLiteral("rentalSearch");
    names.progress = QStringLiteral("rentalsProgress");
    names.error = QStringLiteral("rentalsError");
    names.errorText = QStringLiteral("rentalsErrorText");
    names.retry = QStringLiteral("rentalsRetry");
    names.actionButton = QStringLiteral("newRentalButton");
    names.list.list = QStringLiteral("rentalList");
    names.list.empty = QStringLiteral("rentalsEmpty");
    names.list.card.card = QStringLiteral("rentalCard");
    names.list.card.title = QStringLiteral("rentalCustomerName");
    names.list.card.trailing = QStringLiteral("rentalTrailing");
    names.list.card.details = {QStringLiteral("rentalDetail1"), QStringLiteral("rentalDetail2")};
    return setup;
}

// m_service is built from *m_client, so m_client has to stay declared before it: members are
// initialised in declaration order, whatever order is written here.
RentalContractsPage::RentalContractsPage(const SessionContext &context, QWidget *parent, BackendClient *client)
    : ModelListPage(context, setupFor(client), &searchKey, parent)
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<RentalContractService>(*m_client))
{
    setObjectName(QStringLiteral("RentalContractsPage"));
    m_scope.keep(m_service);
    const std::optional<User> user = context.user();
    // The user id is copied once, here, and every later dialog gets that copy. With no signed-in
    // user it is an empty string.
    m_openDialog = [userId = user ? user->id : QString()](Company company, std::optional<RentalContract> row,
                                                          QWidget *parent) {
        return RentalContractDialog::open(std::move(company), userId, std::move(row), parent);
    };
    // Comes last because read() needs m_service, and openNew() and openEdit() copy m_openDialog.
    start();
}

// The text a search is matched against; both the base page and filteredRows() use this one
// function, so they agree on what matches. Missing values add only an empty string. Fee, dates and
// status are not part of it, while the year is, although the card does not show it.
QString RentalContractsPage::searchKey(const RentalContract &row)
{
    return CardListModel::searchKey({row.contractNumber().value_or(QString()), row.contractYear().value_or(QString()),
                                     row.title().value_or(QString()), row.billingPeriod().value_or(QString()),
                                     row.customerName()});
}

QList<RentalContract> RentalContractsPage::filteredRows(const QList<RentalContract> &rows, const QString &search)
{
    return rowsFound(rows, search, &searchKey);
}

// Day first, so 5 March 2024 becomes 05/03/2024. A missing value, or one that dateOf() cannot turn
// into a date, gives an empty string.
QString RentalContractsPage::displayDate(const std::optional<QString> &value)
{
    const std::optional<QDate> date = RentalContract::dateOf(value);
    return date ? date->toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// The format is Italian whatever the interface language: 12345.5 is written 12.345,50 followed by
// the euro sign.
QString RentalContractsPage::money(double amount)
{
    return QLocale(QLocale::Italian, QLocale::Italy).toCurrencyString(amount, QStringLiteral("€"), 2);
}

// The lines under a card's title, fitted to the rows it has. Number "12", title "Stampante", fee
// "150" and period "mensile" give "12 • Stampante" and "€ 150 mensile" with three rows, but the
// single line "12 • Stampante • € 150 mensile" with two.
QStringList RentalContractsPage::detailLines(const RentalContract &row, int rowsPerItem)
{
    // A single row is taken up by the title, so no details are given.
    if (rowsPerItem < 2)
        return {};
    // Blank text counts as missing, otherwise the joined line would show a bullet with nothing
    // beside it.
    const auto notBlank = [](const std::optional<QString> &text) { return text && !text->trimmed().isEmpty(); };
    QStringList head;
    for (const std::optional<QString> &part : {row.contractNumber(), row.title()})
        if (notBlank(part))
            head.append(*part);
    QStringList tail;
    if (const std::optional<QString> fee = row.feeText()) {
        // Without a billing period the text would end in a space, which trimmed() removes.
        const QString feePart =
            (QStringLiteral("€ ") + *fee + u' ' + row.billingPeriod().value_or(QString())).trimmed();
        tail.append(feePart);
    }
    QStringList dates;
    if (row.subscriptionDate())
        dates.append(translateUiPrefix(QStringLiteral("Sott. "), displayDate(row.subscriptionDate())));
    if (row.firstBillingDate())
        dates.append(translateUiPrefix(QStringLiteral("1ª fatt. "), displayDate(row.firstBillingDate())));
    if (!dates.isEmpty())
        tail.append(dates.join(QStringLiteral(" • ")));
    const QString separator = QStringLiteral(" • ");
    // A contract with nothing to show still gets one line, so its card is not left without
    // details.
    if (head.isEmpty() && tail.isEmpty())
        return {translateUiLiteral(QStringLiteral("Noleggio"))};
    // With room for two lines the money and the dates go to the second.
    if (rowsPerItem >= 3 && !head.isEmpty() && !tail.isEmpty())
        return {head.join(separator), tail.join(separator)};
    // Also reached with three or more rows when one of the two halves is empty; one line is then
    // enough.
    return {(head + tail).join(separator)};
}

// Printed wording for a status. A missing one counts as active, as it does in describe(); an
// unknown one is printed as stored rather than dropped.
QString RentalContractsPage::statusPrintLabel(const std::optional<QString> &status)
{
    const QString value = status.value_or(QStringLiteral("active"));
    if (value == QLatin1String("active"))
        return QStringLiteral("Attivo");
    if (value == QLatin1String("closed"))
        return QStringLiteral("Chiuso");
    if (value == QLatin1String("cancelled"))
        return QStringLiteral("Annullato");
    return value;
}

// One printed row per contract, in the order given; filtering is left to the caller.
SectionPrintTable RentalContractsPage::printTable(const QList<RentalContract> &rows)
{
    QList<QStringList> cells;
    cells.reserve(rows.size());
    for (const RentalContract &row : rows) {
        QStringList contract;
        for (const std::optional<QString> &part : {row.contractNumber(), row.contractYear(), row.title()})
            if (part)
                contract.append(*part);
        const std::optional<QString> fee = row.feeText();
        // A fee of "150" without a period prints as "150 EUR / mensile". The monthly default is
        // applied only here: the card leaves a missing period out.
        const QString feeCell =
            fee ? *fee + QStringLiteral(" EUR / ") + row.billingPeriod().value_or(QStringLiteral("mensile"))
                : QStringLiteral("Canone non inserito");
        cells.append({contract.join(u' '), row.customerName(), feeCell, displayDate(row.subscriptionDate()),
                      statusPrintLabel(row.status())});
    }
    // Headings, cells and the list of numbers go by position, five of each. A new column needs an
    // entry in all three, in the same place.
    return SectionPrintTable({QStringLiteral("Contratto"), QStringLiteral("Cliente"),
                              QStringLiteral("Canone / periodicità"), QStringLiteral("Sottoscrizione"),
                              QStringLiteral("Stato")},
                             std::move(cells), QList<double>{2.4, 2.8, 2.0, 1.4, 1.2},
                             QStringLiteral("Elenco dei noleggi con i filtri applicati."));
}

// The rights argument is not used. The company id is kept in a local, so it lives in the coroutine
// until the read ends. A failed read is not caught here and passes to the caller.
QCoro::Task<ListPage::Apply> RentalContractsPage::read(std::optional<MemberPermission>)
{
    const QString companyId = company().id();
    auto reading = m_service->getContracts(companyId);
    QList<RentalContract> rows = co_await std::move(reading);
    co_return rowsApplied(std::move(rows));
}

// The cards hold finished texts, not a link to rows(), so new contracts count in them only after a
// rebuild.
void RentalContractsPage::landed()
{
    rebuildRevenue();
}

// Monthly value, annual value and active count, in the order rebuildRevenue() picks them by index.
// They come from rows(), not from the filteredRows() that print() uses. The annual sum is in cents
// and is made a double before dividing, so 123456 gives 1234.56 and the cents survive.
QStringList RentalContractsPage::revenueValues() const
{
    const RentalRevenueSummary summary = RentalRevenueSummary::fromRows(rows());
    return {money(summary.monthlyValue()), money(double(summary.annualCents()) / 100.0),
            QString::number(summary.activeCount())};
}

// Puts the revenue panel above the list, which takes the remaining height.
QWidget *RentalContractsPage::buildMain(CardListView *list, QWidget *parent)
{
    auto *main = new QWidget(parent);
    main->setObjectName(QStringLiteral("rentalsMain"));
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_revenue = new QWidget(main);
    m_revenue->setObjectName(QStringLiteral("rentalRevenue"));
    auto *revenueLayout = new QVBoxLayout(m_revenue);
    revenueLayout->setContentsMargins(12, 8, 12, 0);
    column->addWidget(m_revenue);
    column->addWidget(list, 1);
    // m_revenue must be set and have its layout by now. This first build uses whatever rows()
    // holds at this point; landed() repeats it later.
    rebuildRevenue();
    return main;
}

void RentalContractsPage::rebuildRevenue()
{
    // There is no panel to fill until buildMain() has run.
    if (!m_revenue)
        return;
    // On the first call this deletes null, which does nothing. Later it removes the old cards from
    // the layout at once, so old and new ones are not shown together.
    delete m_revenueContent.data();
    const QStringList values = revenueValues();
    const std::array<QWidget *, 3> cards{
        revenueCard(QStringLiteral("euro"), values.at(0), QStringLiteral("Valore mensile"),
                    QStringLiteral("Canoni attivi normalizzati al mese"), QStringLiteral("rentalMonthlyCard")),
        revenueCard(QStringLiteral("calendar"), values.at(1), QStringLiteral("Valore annualizzato"),
                    QStringLiteral("Proiezione dei canoni attivi su 12 mesi"), QStringLiteral("rentalAnnualCard")),
        revenueCard(QStringLiteral("handshake"), values.at(2), QStringLiteral("Noleggi attivi"),
                    QStringLiteral("Contratti con stato Attivo"), QStringLiteral("rentalActiveCard"))};
    // Remembers which arrangement was built, for resizeEvent() to compare with. The width is the
    // page's, not the panel's.
    m_revenueNarrow = width() < kNarrowCardsWidth;
    if (m_revenueNarrow) {
        // A strip that scrolls sideways.
        auto *strip = new QScrollArea(m_revenue);
        strip->setFrameShape(QFrame::NoFrame);
        strip->setFixedHeight(112);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the inner widget grow with the strip. The cards need 3 × 245 + 2 × 10 = 755 pixels:
        // below that the strip scrolls, above it the trailing stretch keeps them to the left.
        strip->setWidgetResizable(true);
        auto *inner = new QWidget;
        inner->setAutoFillBackground(false);
        auto *row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        for (QWidget *card : cards) {
            card->setFixedWidth(245);
            row->addWidget(card);
        }
        row->addStretch();
        // Called after the layout is filled, as QScrollArea wants the widget's layout in place
        // first. The strip owns the inner widget from here on.
        strip->setWidget(inner);
        strip->viewport()->setAutoFillBackground(false);
        m_revenueContent = strip;
    } else {
        auto *inner = new QWidget(m_revenue);
        auto *row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        for (QWidget *card : cards)
            row->addWidget(card, 1);
        m_revenueContent = inner;
    }
    m_revenue->layout()->addWidget(m_revenueContent);
}

void RentalContractsPage::resizeEvent(QResizeEvent *event)
{
    ListPage::resizeEvent(event);
    // Rebuilds only when the width crosses the limit, not on each step of a drag; between
    // crossings the layouts adapt by themselves.
    if (m_revenue && (width() < kNarrowCardsWidth) != m_revenueNarrow)
        rebuildRevenue();
}

// Turns the contract at this index into card content. Texts and picture are made now; the buttons
// are made later by the trailing function, which therefore captures copies and not the row
// reference.
ListCard::Content RentalContractsPage::describe(int index)
{
    const RentalContract &row = rows().at(index);
    ListCard::Content content;
    const QString name = row.customerName();
    // "Cliente" is ours to translate; a stored name is shown as it is.
    content.title = name == QLatin1String("Cliente") ? translateUiLiteral(name) : name;
    content.picture = roundIconPixmap(QStringLiteral("handshake"), 20, 22, palette());
    for (const QString &line : detailLines(row, rowsPerItem()))
        content.details.append({line, QString()});
    const bool hasDocument = !row.documentId().isEmpty();
    const bool wide = !isNarrow();
    const bool editable = canEdit();
    const QString status = row.status().value_or(QStringLiteral("active"));
    const auto self = m_scope.self(this);
    // The buttons find the contract when used, so a card that keeps its widget across keystrokes
    // acts on the contract as it stands then.
    const QString id = row.id();
    // Gives nothing when the page is gone or the contract is no longer in rows(); the click then
    // has no effect.
    const auto current = [self, id]() -> std::optional<RentalContract> {
        if (self)
            for (const RentalContract &shown : self->rows())
                if (shown.id() == id)
                    return shown;
        return std::nullopt;
    };
    // Names everything the trailing widget is drawn from, for example "r1||active|wide|edit" for a
    // contract r1 without a document. Whatever else the function below comes to depend on belongs
    // in this key too, or a kept widget would show the old state.
    content.trailingKey = QStringList{id, row.documentId(), status, wide ? QStringLiteral("wide") : QStringLiteral("narrow"),
                                      editable ? QStringLiteral("edit") : QStringLiteral("view")}
                              .join(u'|');
    content.trailing = [self, current, hasDocument, wide, editable, status](QWidget *parent) -> QWidget * {
        auto *box = new QWidget(parent);
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        // Read from the box after it has its parent, so the icons take the colours in force where
        // the card stands.
        const QColor ink = box->palette().color(QPalette::ButtonText);
        if (hasDocument) {
            QLabel *clip = iconLabel(QStringLiteral("link"), ink, 18, box);
            clip->setObjectName(QStringLiteral("rentalAttachmentIcon"));
            clip->setToolTip(translateUiLiteral(QStringLiteral("Contratto allegato")));
            line->addWidget(clip);
            auto *view = new QToolButton(box);
            view->setObjectName(QStringLiteral("rentalViewContract"));
            view->setIcon(QIcon(iconPixmap(QStringLiteral("document"), ink, 20)));
            view->setToolTip(translateUiLiteral(QStringLiteral("Visualizza contratto")));
            // The button has an icon and no text, so the tooltip doubles as its name for screen
            // readers.
            view->setAccessibleName(view->toolTip());
            view->setAutoRaise(true);
            // The box is the connection's context, so the connection ends with it. A found
            // contract also proves that self is still valid, as current() tests it first.
            QObject::connect(view, &QToolButton::clicked, box, [self, current] {
                if (const std::optional<RentalContract> found = current())
                    self->openAttachment(*found);
            });
            line->addWidget(view);
        }
        // A narrow page leaves the status out to save room. The chip shows the stored value, not
        // the wording of statusPrintLabel().
        if (wide) {
            Text *chip = Text::plain(status, textStyleOf(12, QFont::DemiBold));
            chip->setObjectName(QStringLiteral("rentalStatusChip"));
            chip->setProperty("morvaneRole", QStringLiteral("chip"));
            line->addWidget(chip);
        }
        if (editable) {
            auto *edit = new QToolButton(box);
            edit->setObjectName(QStringLiteral("rentalEdit"));
            edit->setIcon(QIcon(iconPixmap(QStringLiteral("edit"), ink, 20)));
            edit->setToolTip(translateUiLiteral(QStringLiteral("Modifica noleggio")));
            edit->setAccessibleName(edit->toolTip());
            edit->setAutoRaise(true);
            QObject::connect(edit, &QToolButton::clicked, box, [self, current] {
                if (const std::optional<RentalContract> found = current())
                    self->openEdit(*found);
            });
            line->addWidget(edit);
        }
        return box;
    };
    return content;
}

// Does nothing without edit rights or when the row lies past the end of the list; it must not be
// negative. The contract is copied into the coroutine, which carries on after this method returns.
void RentalContractsPage::activate(int row)
{
    if (canEdit() && row < rows().size())
        openEdit(rows().at(row));
}

// Rights are checked again at the moment of use. The empty optional tells the dialog to start a
// new contract, and the dialog's result says whether a save succeeded.
QCoro::Task<> RentalContractsPage::openNew()
{
    if (!canEdit())
        co_return;
    auto editing = editThenReload([this, opener = m_openDialog]() mutable { return opener(company(), std::nullopt, this); });
    co_await std::move(editing);
}

// Takes the contract by value: the dialog stays open across suspensions, and a reference into
// rows() could dangle if the list is replaced meanwhile.
QCoro::Task<> RentalContractsPage::openEdit(RentalContract row)
{
    if (!canEdit())
        co_return;
    auto editing = editThenReload([this, opener = m_openDialog, row = std::move(row)]() mutable { return opener(company(), std::move(row), this); });
    co_await std::move(editing);
}

// Fetches the linked document and pushes a viewer for it. A contract without a document ends here
// quietly.
QCoro::Task<> RentalContractsPage::openAttachment(RentalContract row)
{
    const QString documentId = row.documentId();
    if (documentId.isEmpty())
        co_return;
    const auto self = m_scope.self(this);
    const QString companyId = company().id();
    try {
        auto reading = m_service->getDocument(companyId, documentId);
        AppDocument document = co_await std::move(reading);
        // The page may have been destroyed during the wait, so no member is touched before this
        // test. The catch block tests again, because a failure can arrive just as late.
        if (!self)
            co_return;
        if (Navigator *navigator = Navigator::of(this))
            navigator->push(new DocumentViewerPage(std::move(document))); // nothing is reloaded afterwards
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Impossibile aprire il contratto: "), failureMessage(error));
    }
}

// Prints the filtered contracts. The table is built before the wait, so later list changes do not
// alter this printout, and table and printer both live in the coroutine until printing ends.
QCoro::Task<> RentalContractsPage::print()
{
    const SectionPrintTable table = printTable(filteredRows());
    SectionPrintService printer(m_client);
    auto printing = printer.printList(company().name(), QStringLiteral("Contratti di noleggio"), company().id(), {},
                                      table);
    co_await std::move(printing);
}

void RentalContractsPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &)
{
    StandardSectionActions standard = standardActions();
    const auto self = m_scope.self(this);
    // The action holds the guarded handle rather than a bare pointer, so triggering it after the
    // page is gone does nothing.
    standard.onPrint = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->print();
    };
    actions.append(standard);
}
