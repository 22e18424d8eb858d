/*
 * Builds the customer form for both the new and the edit dialog, with the variant deciding layout,
 * translation and some locking. The constructor creates the widgets, and refresh() derives what is
 * visible and enabled from the type, the switches and the saving, reading and locked flags. The
 * setters change one of these and call refresh(), apart from setRental(), on which no other field
 * depends. The address block is added on the first show, when the window around the form can be
 * measured. At the end fillFields() copies the entries into the caller's record.
 */
#include "pages/customers/customer_form.h"

#include "l10n/translate_ui_literal.h"
#include "models/contracts/assistance_contract_summary.h"
#include "pages/customers/address_autocomplete_fields.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/date_picker_dialog.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/controls/tab_order.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFrame *formDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// A card around the switches it holds, in the theme's card colour.
QFrame *formCard(QWidget *parent, const char *objectName)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(objectName));
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent));
    // The rule names the frame by its object name, so the border and background stay off frames
    // nested in the card, such as the divider. The name must therefore be set before the style
    // sheet is built.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                             .arg(frame->objectName(), theme.card.name(), theme.divider.name()));
    return frame;
}

// A switch with its title and subtitle beside it.
QWidget *formSwitchRow(SwitchToggle *toggle, const QString &title, Text *subtitle)
{
    // The row starts without a parent and gets one when the caller adds it to a card's layout.
    // Adding the toggle to this layout moves it into the row, whatever parent it was created with.
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new Text(title, textStyleOf(15, QFont::DemiBold)));
    // Without wrapping, a long subtitle would force the whole form to be at least as wide as its
    // text.
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

CustomerForm::CustomerForm(Variant variant, QWidget *parent) : QWidget(parent), m_variant(variant)
{
    setObjectName(QStringLiteral("customerForm"));
    const bool editing = variant == Variant::Edit;
    // The mode is looked up at the parent when there is one. The colours are read once here, so
    // the icons and style sheets below keep them for the life of the form.
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);

    // Type selector.
    auto *types = new QHBoxLayout;
    types->setSpacing(0);
    auto *group = new QButtonGroup(this);
    // Takes the button by reference to the member pointer, so that the call both creates the
    // button and stores it for refresh() to use.
    const auto segment = [&](QToolButton *&button, const char *name, const QString &label, const QString &icon) {
        button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        QIcon both;
        // A button holds two pixmaps because a checked segment is filled with the primary colour:
        // the Off icon is drawn for the plain fill, the On icon for the primary one. Qt picks
        // between them by the checked state.
        both.addPixmap(iconPixmap(icon, theme.onSurface, 18), QIcon::Normal, QIcon::Off);
        both.addPixmap(iconPixmap(icon, theme.onPrimary, 18), QIcon::Normal, QIcon::On);
        button->setIcon(both);
        button->setText(translateUiLiteral(label));
        button->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid %3;"
                                             " padding: 6px 12px; } QToolButton:checked { background: %4; color: %5;"
                                             " border-color: %4; } QToolButton:disabled { color: %6; }")
                                  .arg(theme.inputFill.name(), theme.onSurface.name(), theme.enabledBorder.name(),
                                       theme.primary.name(), theme.onPrimary.name(), theme.hint.name()));
        button->setMinimumHeight(36);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button);
        types->addWidget(button);
    };
    segment(privateButton, "typePrivate", QStringLiteral("Privato"),
            editing ? QStringLiteral("person_outline") : QStringLiteral("person"));
    segment(companyButton, "typeCompany", QStringLiteral("Azienda"), QStringLiteral("business"));
    privateButton->setChecked(true);
    // Connected to clicked, not toggled: refresh() sets the checked state itself, and with toggled
    // each such change would lead back into setCustomerType().
    connect(privateButton, &QToolButton::clicked, this, [this] { setCustomerType(QStringLiteral("private")); });
    connect(companyButton, &QToolButton::clicked, this, [this] { setCustomerType(QStringLiteral("company")); });
    column->addLayout(types);

    // The new dialog translates these labels; the edit dialog shows its own as they stand.
    const bool translated = !editing;
    firstName = lineEdit("firstName");
    lastName = lineEdit("lastName");
    m_privateNames = new QWidget(this);
    // Both branches are cast to QBoxLayout because the conditional operator needs one common type.
    // Editing puts the two names side by side, the new dialog puts them one above the other.
    auto *names = editing ? static_cast<QBoxLayout *>(new QHBoxLayout(m_privateNames))
                          : static_cast<QBoxLayout *>(new QVBoxLayout(m_privateNames));
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(12);
    names->addWidget(labelled(QStringLiteral("Nome"), firstName, translated), 1);
    names->addWidget(labelled(QStringLiteral("Cognome"), lastName, translated), 1);
    column->addWidget(m_privateNames);
    companyName = lineEdit("companyName");
    // The box is kept, not just the line edit, so that refresh() hides the label together with its
    // field.
    m_companyNameBox = labelled(QStringLiteral("Ragione sociale"), companyName, translated);
    column->addWidget(m_companyNameBox);

    taxCode = lineEdit("taxCode");
    vatNumber = lineEdit("vatNumber");
    // Tax codes are written in capitals.
    connect(taxCode, &QLineEdit::textEdited, this, [this](const QString &text) {
        // setText() does not emit textEdited, so this cannot call itself again; for the same
        // reason text set by code is not capitalised here. setText() also moves the cursor to the
        // end, hence the restore: typing "s" after the R of "RMR" gives "RsMR" with the cursor at
        // 2, and it stays at 2 in "RSMR".
        if (text != text.toUpper()) {
            const int cursor = taxCode->cursorPosition();
            taxCode->setText(text.toUpper());
            taxCode->setCursorPosition(cursor);
        }
    });
    auto *taxes = new QHBoxLayout;
    taxes->setSpacing(12);
    taxes->addWidget(labelled(QStringLiteral("Codice fiscale"), taxCode, translated), 1);
    taxes->addWidget(labelled(QStringLiteral("Partita IVA"), vatNumber, translated), 1);
    column->addLayout(taxes);

    email = lineEdit("email");
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(labelled(QStringLiteral("Email"), email, translated));
    phone = lineEdit("phone");
    mobile = lineEdit("mobile");
    phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    mobile->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    auto *phones = editing ? static_cast<QBoxLayout *>(new QHBoxLayout) : static_cast<QBoxLayout *>(new QVBoxLayout);
    phones->setSpacing(12);
    phones->addWidget(labelled(QStringLiteral("Telefono"), phone, translated), 1);
    phones->addWidget(labelled(QStringLiteral("Cellulare"), mobile, translated), 1);
    column->addLayout(phones);
    address = lineEdit("address");
    column->addWidget(labelled(QStringLiteral("Indirizzo"), address, translated));

    country = lineEdit("country");
    city = lineEdit("city");
    province = lineEdit("province");
    postalCode = lineEdit("postalCode");
    country->setText(QStringLiteral("Italia"));
    // These four have the form as parent but no place in a layout yet, so if shown they would lie
    // over its top left corner.
    for (QLineEdit *field : {country, city, province, postalCode})
        field->hide(); // until the address block lays them out
    m_addressSlot = new QVBoxLayout;
    m_addressSlot->setContentsMargins(0, 0, 0, 0);
    // Reserves the place between the address line and the first card; showEvent() fills it later,
    // when the column is already complete.
    column->addLayout(m_addressSlot);

    // First card: the assistance contract (and, when editing, the rental contract).
    QFrame *first = formCard(this, "contractCard");
    auto *firstColumn = new QVBoxLayout(first);
    firstColumn->setSpacing(10);
    assistanceSwitch = new SwitchToggle(first);
    assistanceSwitch->setObjectName(QStringLiteral("assistanceSwitch"));
    firstColumn->addWidget(
        formSwitchRow(assistanceSwitch, QStringLiteral("Contratto di assistenza"),
                      new Text(editing ? QStringLiteral("Indica se il cliente ha un contratto attivo.")
                                       : QStringLiteral("Abilita il cliente come cliente con contratto."),
                               textStyleOf(12, QFont::Normal, theme.hintText))));
    m_assistanceFields = new QWidget(first);
    auto *contract = new QVBoxLayout(m_assistanceFields);
    contract->setContentsMargins(0, 0, 0, 0);
    contract->setSpacing(8);
    fee = lineEdit("annualFee");
    fee->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    contract->addWidget(labelled(QStringLiteral("Canone annuo (€, IVA esclusa)"), fee, false));
    contract->addWidget(Text::plain(QStringLiteral("Facoltativo · lascia vuoto se non ancora definito"),
                                    textStyleOf(12, QFont::Normal, theme.hintText)));
    contractType = lineEdit("contractType");
    contract->addWidget(labelled(QStringLiteral("Tipo contratto *"), contractType, translated));
    startDate = lineEdit("startDate");
    startDate->setReadOnly(true);
    startDate->setCursor(Qt::PointingHandCursor);
    // The field is read-only, so the date comes from the picker. A mouse release on the text
    // reaches it through eventFilter(), a click on the calendar icon through the action below.
    startDate->installEventFilter(this);
    QAction *calendar = startDate->addAction(QIcon(iconPixmap(QStringLiteral("calendar"), theme.hintText, 18)),
                                             QLineEdit::TrailingPosition);
    connect(calendar, &QAction::triggered, this, [this] { pickStartDate(); });
    contract->addWidget(labelled(QStringLiteral("Data inizio contratto *"), startDate, translated));
    firstColumn->addWidget(m_assistanceFields);

    // The rental switch: in the first card when editing, at the top of the second otherwise.
    rentalSwitch = new SwitchToggle(this);
    rentalSwitch->setObjectName(QStringLiteral("rentalSwitch"));
    rentalSubtitle = new Text(QStringLiteral("Crea la voce nell’elenco Noleggi e abilita i controlli periodici."),
                              textStyleOf(12, QFont::Normal, theme.hintText));
    rentalSubtitle->setObjectName(QStringLiteral("rentalSubtitle"));
    QWidget *rentalRow = formSwitchRow(rentalSwitch, QStringLiteral("Contratto di noleggio"), rentalSubtitle);
    QFrame *second = formCard(this, "simCard");
    auto *secondColumn = new QVBoxLayout(second);
    secondColumn->setSpacing(10);
    // Editing gives one card with assistance, divider and rental, and a second with the SIM alone.
    // The new dialog gives one card with assistance alone, and a second with rental, divider and
    // SIM. The SIM row is added further down, so it lands below the divider.
    if (editing) {
        firstColumn->addWidget(formDivider(first));
        firstColumn->addWidget(rentalRow);
    } else {
        secondColumn->addWidget(rentalRow);
        secondColumn->addWidget(formDivider(second));
    }
    column->addWidget(first);

    simSwitch = new SwitchToggle(second);
    simSwitch->setObjectName(QStringLiteral("simSwitch"));
    simSubtitle = new Text(QStringLiteral("Abilita la gestione dei dati della SIM associata al cliente."),
                           textStyleOf(12, QFont::Normal, theme.hintText));
    simSubtitle->setObjectName(QStringLiteral("simSubtitle"));
    secondColumn->addWidget(formSwitchRow(simSwitch, QStringLiteral("SIM dati"), simSubtitle));
    m_simFields = new QWidget(second);
    auto *sim = new QVBoxLayout(m_simFields);
    sim->setContentsMargins(0, 0, 0, 0);
    sim->setSpacing(8);
    simPhone = lineEdit("simPhone");
    simPhone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    sim->addWidget(labelled(QStringLiteral("Numero di telefono"), simPhone, false));
    simPin = lineEdit("simPin");
    simPuk = lineEdit("simPuk");
    simPin->setInputMethodHints(Qt::ImhDigitsOnly);
    simPuk->setInputMethodHints(Qt::ImhDigitsOnly);
    auto *codes = new QHBoxLayout;
    codes->setSpacing(12);
    codes->addWidget(labelled(QStringLiteral("PIN"), simPin, false), 1);
    codes->addWidget(labelled(QStringLiteral("PUK"), simPuk, false), 1);
    sim->addLayout(codes);
    simSerial = lineEdit("simSerial");
    sim->addWidget(labelled(QStringLiteral("Seriale"), simSerial, false));
    secondColumn->addWidget(m_simFields);
    column->addWidget(second);

    notes = new QPlainTextEdit(this);
    notes->setObjectName(QStringLiteral("notes"));
    notes->setTabChangesFocus(true); // a form field: Tab goes on to the buttons
    // Heights follow the font. With a line spacing of 16 pixels, editing allows from 3 * 16 + 16 =
    // 64 to 5 * 16 + 16 = 96 pixels, and the new dialog at most 4 * 16 + 16 = 80.
    const int line = notes->fontMetrics().lineSpacing();
    if (editing) {
        notes->setMinimumHeight(line * 3 + 16);
        notes->setMaximumHeight(line * 5 + 16);
    } else {
        notes->setMaximumHeight(line * 4 + 16);
    }
    column->addWidget(labelled(QStringLiteral("Note"), notes, translated));
    // Takes the spare height, so that a tall dialog does not pull the fields apart.
    column->addStretch();

    // Connected so that a click by the user runs the same clearing and refreshing as a call from
    // code.
    connect(assistanceSwitch, &QCheckBox::toggled, this, &CustomerForm::setAssistance);
    connect(simSwitch, &QCheckBox::toggled, this, &CustomerForm::setDataSim);
    // Must stay at the end: refresh() uses the buttons, boxes, switches and subtitles without null
    // checks, so all of them have to exist by now.
    refresh();
}

QLineEdit *CustomerForm::lineEdit(const char *objectName)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(objectName));
    return edit;
}

// Adding the field to the box's layout also makes the box its parent, so hiding or showing the
// returned box acts on label and field as one. With `translated` false the label is shown exactly
// as passed.
QWidget *CustomerForm::labelled(const QString &label, QWidget *field, bool translated)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    Text *text = translated ? new Text(label) : Text::plain(label);
    text->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    column->addWidget(text);
    column->addWidget(field);
    return box;
}

void CustomerForm::setCustomerType(const QString &type)
{
    // Reduces any input to one of two values, so the rest of the form can test for "company"
    // alone. The comparison is case-sensitive: "Company" or an empty string gives "private".
    m_type = type == QLatin1String("company") ? QStringLiteral("company") : QStringLiteral("private");
    refresh();
}

bool CustomerForm::assistance() const { return assistanceSwitch->isChecked(); }
bool CustomerForm::rental() const { return rentalSwitch->isChecked(); }
bool CustomerForm::dataSim() const { return simSwitch->isChecked(); }

// Switching off empties the contract fields, so switching on again starts blank; switching on
// clears nothing. A caller that fills the form must therefore not switch off after setting the
// values. When the call changes the switch, the nested run has already done the work and the outer
// one repeats it, which changes nothing further.
void CustomerForm::setAssistance(bool on)
{
    if (assistanceSwitch->isChecked() != on)
        assistanceSwitch->setChecked(on); // comes back here through toggled
    if (!on) {
        fee->clear();
        contractType->clear();
        startDate->clear();
    }
    refresh();
}

void CustomerForm::setRental(bool on)
{
    rentalSwitch->setChecked(on);
}

void CustomerForm::setDataSim(bool on)
{
    // After a click the switch already has the new state, so this is skipped and only the clearing
    // and refresh below run. Switching off drops all four SIM entries, not just hides them.
    if (simSwitch->isChecked() != on)
        simSwitch->setChecked(on);
    if (!on) {
        simPhone->clear();
        simPin->clear();
        simPuk->clear();
        simSerial->clear();
    }
    refresh();
}

void CustomerForm::setSaving(bool saving)
{
    m_saving = saving;
    refresh();
}

// The two flags stay apart because both disable the switch, but only a running read changes the
// subtitle in the edit dialog. The call replaces both, so ending a read with (false, true) leaves
// the switch disabled.
void CustomerForm::setRentalState(bool reading, bool locked)
{
    m_rentalReading = reading;
    m_rentalLocked = locked;
    refresh();
}

void CustomerForm::setDataSimState(bool reading, bool locked)
{
    m_simReading = reading;
    m_simLocked = locked;
    refresh();
}

// Recomputes the view from the stored state and can be called at any time after construction. It
// reads the switches but never flips them, so it does not set off their toggled handlers.
void CustomerForm::refresh()
{
    const bool editing = m_variant == Variant::Edit;
    const bool company = m_type == QLatin1String("company");
    // The two buttons are in an exclusive group, where Qt ignores an attempt to uncheck the
    // checked one. Going from private to company, the first call has no effect and the second
    // checks company, which unchecks private. In the other direction the first call already does
    // both.
    privateButton->setChecked(!company);
    companyButton->setChecked(company);
    m_privateNames->setVisible(!company);
    m_companyNameBox->setVisible(company);
    m_assistanceFields->setVisible(assistance());
    m_simFields->setVisible(dataSim());

    privateButton->setEnabled(!(editing && m_saving));
    companyButton->setEnabled(!(editing && m_saving));
    assistanceSwitch->setEnabled(!m_saving);
    fee->setEnabled(!m_saving);
    contractType->setEnabled(!m_saving);
    // Needs all three flags to be false. For example, a finished save with a rental read still
    // running keeps the switch disabled until setRentalState() reports the end of the read.
    rentalSwitch->setEnabled(!m_saving && !m_rentalReading && !m_rentalLocked);
    simSwitch->setEnabled(!m_saving && !m_simReading && !m_simLocked);
    for (QLineEdit *field : {simPhone, simPin, simPuk, simSerial})
        field->setEnabled(!m_saving);
    if (editing) {
        rentalSubtitle->setText(m_rentalReading
                                    ? QStringLiteral("Verifica noleggio in corso…")
                                    : QStringLiteral("Crea la voce nell’elenco Noleggi e abilita i controlli periodici."));
        simSubtitle->setText(m_simReading
                                 ? QStringLiteral("Verifica dati SIM in corso…")
                                 : QStringLiteral("Abilita la gestione dei dati della SIM associata al cliente."));
    }
}

void CustomerForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times; the block is built on the first show only, so the compact
    // choice made then is not revisited when the window is resized.
    if (addressBlock)
        return;
    const QWidget *dialog = window();
    // Measures the window behind the dialog, as the dialog's own width says little about the room
    // on screen. A dialog without a parent, or a form that is its own window, is measured itself.
    const QWidget *host = dialog && dialog->parentWidget() ? dialog->parentWidget()->window() : dialog;
    const bool compact = host && host->width() < kCompactBelow;
    // The block is given the same four line edits, not copies, so text set before the first show
    // is kept and fillFields() reads them the same way before and after.
    addressBlock = new AddressAutocompleteFields(country, city, province, postalCode, compact, this);
    m_addressSlot->addWidget(addressBlock);
    // They were hidden explicitly, and Qt does not show such a widget again along with its parent,
    // so each needs its own call.
    for (QLineEdit *field : {country, city, province, postalCode})
        field->show();
    // The address fields moved into a block built now: Tab goes through them where they show.
    orderTabsByLayout(this);
}

bool CustomerForm::eventFilter(QObject *watched, QEvent *event)
{
    // Reacts to the release of any mouse button over the field and swallows it. Other events, and
    // those of other objects, take the normal path.
    if (watched == startDate && event->type() == QEvent::MouseButtonRelease) {
        pickStartDate();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> CustomerForm::pickStartDate()
{
    // The edit dialog opens no picker while saving; the new one still does.
    if (m_picking || (m_variant == Variant::Edit && m_saving))
        co_return;
    m_picking = true;
    const auto self = m_scope.self(this);
    const QDate current = QDate::fromString(startDate->text().trimmed(), Qt::ISODate);
    // Editing opens the picker on the date in the field if it parses, so "2023-05-10" opens on 10
    // May 2023, while an empty or unreadable text opens on today. The new dialog opens on today
    // even when a date is already entered.
    const QDate selected = m_variant == Variant::Edit && current.isValid() ? current : QDate::currentDate();
    auto picking = DatePickerDialog::pick(selected, kFirstDate, kLastDate, this);
    const std::optional<QDate> picked = co_await std::move(picking);
    // The form may have been destroyed while the picker was open, so no member may be touched
    // before this test.
    if (!self)
        co_return;
    m_picking = false;
    // No date means the picker gave no choice, and the field keeps its text. The ISO form written
    // here is the one fillFields() parses.
    if (picked)
        startDate->setText(picked->toString(Qt::ISODate));
}

// Copies the entries as they stand and checks no required field. The rental switch and the SIM
// entries are not written into `fields`.
void CustomerForm::fillFields(CustomerService::CustomerFields &fields) const
{
    fields.customerType = customerType();
    // Only the names of the chosen type are copied. Names typed before a change of type stay in
    // their hidden fields but are left out, and the matching members of `fields` keep what the
    // caller put there.
    if (customerType() == QLatin1String("company")) {
        fields.companyName = companyName->text();
    } else {
        fields.firstName = firstName->text();
        fields.lastName = lastName->text();
    }
    fields.taxCode = taxCode->text();
    fields.vatNumber = vatNumber->text();
    fields.email = email->text();
    fields.phone = phone->text();
    fields.mobile = mobile->text();
    fields.address = address->text();
    fields.country = country->text();
    fields.city = city->text();
    fields.province = province->text();
    fields.postalCode = postalCode->text();
    fields.notes = notes->toPlainText();
    fields.hasAssistanceContract = assistance();
    // Without a contract its fee, type and start date in `fields` are not touched, so they too
    // keep the caller's values.
    if (fields.hasAssistanceContract) {
        fields.assistanceContractAnnualFee = parseAnnualFee(fee->text());
        fields.assistanceContractType = contractType->text();
        const QDate start = QDate::fromString(startDate->text().trimmed(), Qt::ISODate);
        // An empty or unreadable date leaves the member as it was. A valid one becomes midnight
        // local time: "2024-03-05" gives 5 March 2024 at 00:00.
        if (start.isValid())
            fields.assistanceContractStartDate = QDateTime(start, QTime(0, 0));
    }
}
