/*
 * Shows one company's profile for viewing and, for administrators, editing, with a live preview of
 * the printed letterhead and a logo upload. The constructor puts the form behind a member-feature
 * gate and starts loading at once, so buildBody and load may finish in either order and each fills
 * the form if the other is done. Widget edits and state changes both end in refresh, which derives
 * visibility, enabled state and previews from the member fields. Save writes the form back and
 * reloads it, while changeLogo uploads separately. Both hold the shared busy flag while talking to
 * the server, so neither can start during the other.
 */
#include "pages/company/company_profile_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "platform/file_selector.h"
#include "platform/platform.h"
#include "services/company/company_profile_service.h"
#include "utils/app_exception.h"
#include "services/permissions/member_access_check.h"
#include "widgets/controls/submit_on_enter.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/member_feature_gate.h"
#include "screen/message_host.h"
#include "widgets/section/section_action.h"
#include "screen/section_page.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"
#include "widgets/section/unified_section_actions.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace {

// The application's own icons in the buttons' ink, never the desktop theme's.
QIcon appIcon(const QWidget *widget, const QString &name)
{
    // The ink is baked into the pixmap when the icon is made, so a button keeps its old colour
    // after a palette change until a new icon is set.
    return QIcon(iconPixmap(name, widget->palette().color(QPalette::ButtonText), 18));
}

// The columns the page edits, in the order a save writes them (the commercial name first).
const QStringList &editedColumns()
{
    // Each name must be "print_footer" or a key that addLine has registered, because save passes
    // them all to field(), which dereferences the widget it looks up. The "Powered by" flag is a
    // boolean, not text, so save adds it separately.
    static const QStringList columns = {
        QStringLiteral("name"),       QStringLiteral("legal_name"), QStringLiteral("vat_number"),
        QStringLiteral("tax_code"),   QStringLiteral("rea"),        QStringLiteral("email"),
        QStringLiteral("pec"),        QStringLiteral("phone"),      QStringLiteral("mobile"),
        QStringLiteral("website"),    QStringLiteral("sdi_code"),   QStringLiteral("address"),
        QStringLiteral("postal_code"), QStringLiteral("city"),      QStringLiteral("province"),
        QStringLiteral("country"),    QStringLiteral("brand_color"), QStringLiteral("print_footer")};
    return columns;
}

// Drops empty parts before joining so that no stray separators appear: "Via Roma 1", "", "Torino",
// "TO" gives "Via Roma 1 • Torino • TO". If every part is empty, the result is an empty string.
QString joinNonEmpty(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(QStringLiteral(" • "));
}

// Hands back the card and, through body, the layout to fill. Body must not be null. The title is
// translated here, so callers pass the untranslated literal; an empty title leaves out the
// heading. The frame has no parent until the caller adds it to a layout.
QFrame *titledCard(const QString &title, QVBoxLayout **body)
{
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(frame);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(translateUiLiteral(title));
        QFont font = heading->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.2);
        heading->setFont(font);
        layout->addWidget(heading);
    }
    *body = layout;
    return frame;
}

} // namespace

// The editing right is read from the member m_company, since the parameter has already been moved
// from. This relies on m_company being declared before m_editor in the class, because members are
// initialised in declaration order.
CompanyProfilePage::CompanyProfilePage(Company company, QWidget *parent, BackendClient *client)
    : QWidget(parent), m_company(std::move(company)), m_client(client),
      m_editor(m_company.isAdministrator())
{
    setObjectName(QStringLiteral("company-profile-page"));
    SectionPage::markFrame(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = new Text(QStringLiteral("Azienda"), textStyleOf(20, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter,
                           Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("company-profile-title"));
    QWidget *topBar = sectionTopBar(title, this);
    m_toolbar = topBar->findChild<UnifiedSectionActions *>();
    m_toolbar->setActions({SectionAction::homeButton()});
    outer->addWidget(topBar);

    // Here this->client() is needed to reach the method with its fallback; the bare name would be
    // the constructor's parameter, which may be null.
    m_gate = new MemberFeatureGate(QStringLiteral("company.manage"), [this](QWidget *parent) { return buildBody(parent); },
                                   accessStatusOver(this->client()));
    outer->addWidget(m_gate, 1);

    // The profile loads while the gate is still asking; the body shows it once built.
    load();
}

// Creates all the widgets and stores the ones other methods need. m_body is assigned near the end
// because refresh takes it as the sign that every widget exists; the edit signals connected along
// the way may fire before that.
QWidget *CompanyProfilePage::buildBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("company-profile-body"));
    auto *outer = new QVBoxLayout(body);
    // Drops the pointers to the line edits of any earlier body before addLine registers the new
    // ones under the same columns.
    m_lines.clear();

    auto *progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setMaximumWidth(200);
    m_progress = new QWidget;
    auto *progressLayout = new QHBoxLayout(m_progress);
    progressLayout->addStretch();
    progressLayout->addWidget(progress);
    progressLayout->addStretch();
    m_progress->setObjectName(QStringLiteral("company-profile-loading"));
    outer->addWidget(m_progress, 1);

    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll, 1);
    auto *content = new QWidget;
    content->setMaximumWidth(1200);
    auto *column = new QVBoxLayout(content);

    // Header card: logo, name, "Logo" button.
    QVBoxLayout *headerBody = nullptr;
    QFrame *header = titledCard(QString(), &headerBody);
    auto *headerRow = new QHBoxLayout;
    headerBody->addLayout(headerRow);
    m_headerLogo = logoPreview(QSize(110, 80), QStringLiteral("company-profile-header-logo"));
    headerRow->addWidget(m_headerLogo);
    auto *names = new QVBoxLayout;
    m_displayName = new QLabel(m_company.name());
    m_displayName->setObjectName(QStringLiteral("company-profile-display-name"));
    QFont nameFont = m_displayName->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.6);
    m_displayName->setFont(nameFont);
    names->addWidget(m_displayName);
    names->addWidget(new QLabel(translateUiLiteral(QStringLiteral("Dati aziendali, branding e intestazioni di stampa."))));
    headerRow->addLayout(names, 1);
    // Stays null for members who may not edit, and refresh checks for that. The upload button
    // further down is created for everyone and merely disabled instead.
    m_logoButton = nullptr;
    if (m_editor) {
        m_logoButton = new QPushButton(appIcon(this, QStringLiteral("image")), translateUiLiteral(QStringLiteral("Logo")));
        m_logoButton->setObjectName(QStringLiteral("company-profile-logo"));
        connect(m_logoButton, &QPushButton::clicked, this, [this] { changeLogo(); });
        headerRow->addWidget(m_logoButton);
    }
    column->addWidget(header);

    // Profile and branding cards, side by side on wide windows.
    m_cards = new QBoxLayout(QBoxLayout::TopToBottom);
    column->addLayout(m_cards);
    QVBoxLayout *profileBody = nullptr;
    QFrame *profileCard = titledCard(QStringLiteral("Profilo aziendale"), &profileBody);
    auto *form = new QGridLayout;
    profileBody->addLayout(form);
    // The helper put captures row by reference, so each call lands on the current row until ++row
    // moves on. The grid has four columns and the spans of a row add up to four: CAP takes 1,
    // Città 2 and Provincia 1.
    int row = 0;
    auto put = [&](QWidget *widget, int col, int span = 1) { form->addWidget(widget, row, col, 1, span); };
    auto labelled = [&](const QString &columnName, const QString &label) {
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(translateUiLiteral(label)));
        layout->addWidget(addLine(columnName, label));
        return box;
    };
    QWidget *nameBox = labelled(QStringLiteral("name"), QStringLiteral("Nome commerciale"));
    // Lives inside the name field's own box, so it appears directly under that field and takes no
    // space while hidden. Only save shows or hides it after this.
    m_nameError = new QLabel(translateUiLiteral(QStringLiteral("Campo obbligatorio")));
    m_nameError->setObjectName(QStringLiteral("company-profile-name-error"));
    m_nameError->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    m_nameError->hide();
    nameBox->layout()->addWidget(m_nameError);
    put(nameBox, 0, 4); ++row;
    put(labelled(QStringLiteral("legal_name"), QStringLiteral("Ragione sociale")), 0, 4); ++row;
    put(labelled(QStringLiteral("vat_number"), QStringLiteral("Partita IVA")), 0, 2);
    put(labelled(QStringLiteral("tax_code"), QStringLiteral("Codice fiscale")), 2, 2); ++row;
    put(labelled(QStringLiteral("rea"), QStringLiteral("REA")), 0, 4); ++row;
    put(labelled(QStringLiteral("address"), QStringLiteral("Indirizzo sede")), 0, 4); ++row;
    put(labelled(QStringLiteral("postal_code"), QStringLiteral("CAP")), 0);
    put(labelled(QStringLiteral("city"), QStringLiteral("Città")), 1, 2);
    put(labelled(QStringLiteral("province"), QStringLiteral("Provincia")), 3); ++row;
    put(labelled(QStringLiteral("country"), QStringLiteral("Nazione")), 0, 4); ++row;
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    put(divider, 0, 4); ++row;
    put(labelled(QStringLiteral("phone"), QStringLiteral("Telefono")), 0, 2);
    put(labelled(QStringLiteral("mobile"), QStringLiteral("Cellulare")), 2, 2); ++row;
    put(labelled(QStringLiteral("email"), QStringLiteral("Email")), 0, 4); ++row;
    put(labelled(QStringLiteral("pec"), QStringLiteral("PEC")), 0, 4); ++row;
    put(labelled(QStringLiteral("website"), QStringLiteral("Sito web")), 0, 4); ++row;
    put(labelled(QStringLiteral("sdi_code"), QStringLiteral("Codice SDI")), 0, 4); ++row;
    m_cards->addWidget(profileCard, 1);

    QVBoxLayout *brandingBody = nullptr;
    QFrame *brandingCard = titledCard(QStringLiteral("Branding e stampe"), &brandingBody);
    auto *note = new QLabel(translateUiLiteral(QStringLiteral("Logo e dati verranno utilizzati automaticamente nelle stampe generate da Morvane.")));
    note->setWordWrap(true);
    brandingBody->addWidget(note);
    brandingBody->addWidget(new QLabel(translateUiLiteral(QStringLiteral("Colore aziendale (es. #168BFF)"))));
    brandingBody->addWidget(addLine(QStringLiteral("brand_color"), QStringLiteral("Colore aziendale (es. #168BFF)")));
    brandingBody->addWidget(new QLabel(translateUiLiteral(QStringLiteral("Piè di pagina personalizzato"))));
    m_footer = new QPlainTextEdit;
    m_footer->setObjectName(QStringLiteral("company-profile-print_footer"));
    // Fixes the height at about four lines of text plus 16 pixels for the frame and margins: with
    // a line spacing of 17 that is 17 * 4 + 16 = 84.
    m_footer->setFixedHeight(m_footer->fontMetrics().lineSpacing() * 4 + 16);
    connect(m_footer, &QPlainTextEdit::textChanged, this, &CompanyProfilePage::refresh);
    brandingBody->addWidget(m_footer);
    m_poweredBy = new QCheckBox(translateUiLiteral(QStringLiteral("Mostra “Powered by Morvane”")));
    m_poweredBy->setObjectName(QStringLiteral("company-profile-powered-by"));
    // Set before the signal is connected, so this default does not trigger refresh. A loaded
    // profile replaces it with the stored choice.
    m_poweredBy->setChecked(true);
    connect(m_poweredBy, &QCheckBox::toggled, this, &CompanyProfilePage::refresh);
    brandingBody->addWidget(m_poweredBy);
    m_uploadButton = new QPushButton(appIcon(this, QStringLiteral("upload_file")), translateUiLiteral(QStringLiteral("Carica / sostituisci logo")));
    m_uploadButton->setObjectName(QStringLiteral("company-profile-upload"));
    connect(m_uploadButton, &QPushButton::clicked, this, [this] { changeLogo(); });
    brandingBody->addWidget(m_uploadButton);
    auto *formats = new QLabel(translateUiLiteral(QStringLiteral(
        "Formati supportati: PNG, JPG/JPEG, WebP, SVG e PDF (max 5 MB). Per i PDF viene utilizzata la prima pagina, "
        "convertita in PNG. PNG/WebP con sfondo trasparente sono consigliati.")));
    formats->setWordWrap(true);
    brandingBody->addWidget(formats);
    brandingBody->addStretch();
    m_cards->addWidget(brandingCard, 1);

    // Letterhead preview.
    QVBoxLayout *previewBody = nullptr;
    QFrame *previewCard = titledCard(QStringLiteral("Anteprima intestazione stampa"), &previewBody);
    auto *previewFrame = new QFrame;
    previewFrame->setFrameShape(QFrame::Box);
    auto *previewRow = new QHBoxLayout(previewFrame);
    m_previewLogo = logoPreview(QSize(110, 65), QStringLiteral("company-profile-preview-logo"));
    previewRow->addWidget(m_previewLogo);
    auto *previewLines = new QVBoxLayout;
    // The position matters, as refresh writes by index: 0 is the company's name, 1 the address, 2
    // the tax numbers and 3 the contacts.
    for (int i = 0; i < 4; ++i) {
        m_previewLines[i] = new QLabel;
        m_previewLines[i]->setObjectName(QStringLiteral("company-profile-preview-line-%1").arg(i));
        previewLines->addWidget(m_previewLines[i]);
    }
    QFont previewFont = m_previewLines[0]->font();
    previewFont.setBold(true);
    previewFont.setPointSizeF(previewFont.pointSizeF() * 1.4);
    m_previewLines[0]->setFont(previewFont);
    previewRow->addLayout(previewLines, 1);
    previewBody->addWidget(previewFrame);
    column->addWidget(previewCard);
    column->addSpacing(80); // room for the floating Save button
    column->addStretch();
    m_scroll->setWidget(content);

    m_saveButton = nullptr;
    if (m_editor) {
        // Parented to the body but put in no layout, so it floats above the scroll area. arrange
        // has to place it each time the body is resized.
        m_saveButton = new QPushButton(appIcon(this, QStringLiteral("save")), translateUiLiteral(QStringLiteral("Salva")), body);
        m_saveButton->setObjectName(QStringLiteral("company-profile-save"));
        connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
        submitOnEnter(body, m_saveButton);
    }
    for (QLineEdit *line : std::as_const(m_lines))
        line->setEnabled(m_editor);
    m_footer->setEnabled(m_editor);
    m_poweredBy->setEnabled(m_editor);
    m_uploadButton->setEnabled(m_editor);
    // The button's position and the direction of the cards depend on the body's size, and the page
    // learns of size changes through eventFilter.
    body->installEventFilter(this);
    // From here on refresh does its work. The profile is filled in only afterwards, if load
    // finished first; otherwise load fills the form itself when it sees m_body.
    m_body = body;
    if (m_profile)
        fillFromProfile(*m_profile);
    refresh();
    return body;
}

// Uses the client given to the constructor, or the shared instance when none was given. The page
// does not take ownership of the given one, which has to outlive it.
BackendClient &CompanyProfilePage::client() const
{
    return m_client ? *m_client : BackendClient::instance();
}

// Registers the line edit under its column name, which is how field and fillFromProfile find it
// again. A column must be added only once per body, or the later widget would replace the earlier
// one in the lookup.
QLineEdit *CompanyProfilePage::addLine(const QString &column, const QString &label)
{
    auto *line = new QLineEdit;
    line->setObjectName(QStringLiteral("company-profile-") + column);
    line->setAccessibleName(translateUiLiteral(label));
    connect(line, &QLineEdit::textChanged, this, &CompanyProfilePage::refresh);
    m_lines.insert(column, line);
    return line;
}

// Builds an empty box. The image and caption labels are named after the box with the suffixes
// "-image" and "-caption", and fillPreview finds them by those names, so the suffixes must match
// in both places.
QWidget *CompanyProfilePage::logoPreview(const QSize &size, const QString &objectName)
{
    auto *box = new QFrame;
    box->setObjectName(objectName);
    box->setFrameShape(QFrame::Box);
    box->setFixedSize(size);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    auto *image = new QLabel;
    image->setObjectName(objectName + QStringLiteral("-image"));
    image->setAlignment(Qt::AlignCenter);
    auto *caption = new QLabel;
    caption->setObjectName(objectName + QStringLiteral("-caption"));
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(image, 1);
    layout->addWidget(caption);
    return box;
}

// Draws the current logo state in one preview box. Without bytes it shows a placeholder; png, jpg,
// jpeg and webp are decoded; other formats get an icon with the extension as caption. For example,
// "svg" gives the kind "drawing" and the caption "SVG", and an unknown extension gives "FILE".
void CompanyProfilePage::fillPreview(QWidget *preview)
{
    auto *image = preview->findChild<QLabel *>(preview->objectName() + QStringLiteral("-image"));
    auto *caption = preview->findChild<QLabel *>(preview->objectName() + QStringLiteral("-caption"));
    const QSize iconSize(32, 32);
    // The box is reused on every refresh, so a caption left by an earlier logo must go first; only
    // the last branch shows it again.
    caption->clear();
    caption->hide();
    QString kind;
    if (!m_logoBytes) {
        kind = QStringLiteral("none");
        image->setPixmap(iconPixmap(QStringLiteral("business"), palette().color(QPalette::PlaceholderText), iconSize.width()));
    } else {
        const QString extension = m_logoExtension.value_or(QString());
        static const QStringList raster = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp")};
        if (raster.contains(extension)) {
            QPixmap pixmap;
            if (pixmap.loadFromData(*m_logoBytes)) {
                kind = QStringLiteral("image");
                // Leaves room for the layout margins and the frame. In the 110x80 header box the
                // room is 104x74, so a 400x200 logo is drawn at 104x52.
                const QSize room = preview->size() - QSize(6, 6);
                image->setPixmap(pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            } else {
                kind = QStringLiteral("broken");
                image->setPixmap(iconPixmap(QStringLiteral("error"), palette().color(QPalette::PlaceholderText), iconSize.width()));
            }
        } else {
            kind = extension == QLatin1String("pdf") ? QStringLiteral("pdf") : QStringLiteral("drawing");
            image->setPixmap(iconPixmap(kind == QLatin1String("pdf") ? QStringLiteral("document") : QStringLiteral("image"),
                                        palette().color(QPalette::PlaceholderText), iconSize.width()));
            caption->setText(extension.isEmpty() ? QStringLiteral("FILE") : extension.toUpper());
            caption->show();
        }
    }
    preview->setProperty("previewKind", kind);
}

// Returns the trimmed text as typed, saved or not. The footer is a multi-line widget kept outside
// m_lines, hence its own case. An unregistered column would yield a null pointer here.
QString CompanyProfilePage::field(const QString &column) const
{
    if (column == QLatin1String("print_footer"))
        return m_footer->toPlainText().trimmed();
    return m_lines.value(column)->text().trimmed();
}

// Brings every widget in line with the current state and can be called at any time, even before
// the body exists. It runs on each keystroke through the textChanged signals, so it must not
// change the edit fields itself.
void CompanyProfilePage::refresh()
{
    if (!m_body)
        return;
    m_progress->setVisible(m_loading);
    m_scroll->setVisible(!m_loading);
    // The heading shows the loaded name, not the one being typed, so it changes only after a save
    // has reloaded the profile. The letterhead preview below does follow the typing.
    m_displayName->setText(m_profile ? m_profile->displayName() : m_company.name());
    fillPreview(m_headerLogo);
    fillPreview(m_previewLogo);
    m_previewLogo->setVisible(m_logoBytes.has_value());
    const QString legal = field(QStringLiteral("legal_name"));
    // The letterhead prefers the legal name and falls back to the commercial one when the legal
    // name is empty.
    m_previewLines[0]->setText(legal.isEmpty() ? field(QStringLiteral("name")) : legal);
    m_previewLines[1]->setText(joinNonEmpty({field(QStringLiteral("address")), field(QStringLiteral("postal_code")),
                                             field(QStringLiteral("city")), field(QStringLiteral("province"))}));
    const QString vat = field(QStringLiteral("vat_number"));
    const QString tax = field(QStringLiteral("tax_code"));
    // The prefix is added only to a number that exists; otherwise joinNonEmpty would see a
    // non-empty "P.IVA " and keep it.
    m_previewLines[2]->setText(joinNonEmpty({vat.isEmpty() ? QString() : QStringLiteral("P.IVA ") + vat,
                                             tax.isEmpty() ? QString() : QStringLiteral("C.F. ") + tax}));
    m_previewLines[3]->setText(joinNonEmpty({field(QStringLiteral("phone")), field(QStringLiteral("email")),
                                             field(QStringLiteral("website"))}));
    if (m_saveButton) {
        // Requires a loaded profile, since saving a form that was never filled would overwrite the
        // stored columns with nulls.
        m_saveButton->setEnabled(!m_busy && m_loaded);
        m_saveButton->setIcon(appIcon(this, m_busy ? QStringLiteral("sync") : QStringLiteral("save")));
    }
    if (m_logoButton)
        m_logoButton->setEnabled(!m_busy);
    m_uploadButton->setEnabled(m_editor && !m_busy);
}

void CompanyProfilePage::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

// The literal is the translatable part and data is appended detail such as an error text. Without
// a message host around the page, the message is dropped.
void CompanyProfilePage::showMessage(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiPrefix(literal, data));
}

// Overwrites whatever is in the form, including unsaved typing. Missing values become empty text,
// except the country, which defaults to "IT" and is therefore written by the next save unless the
// user changes it.
void CompanyProfilePage::fillFromProfile(const CompanyProfile &profile)
{
    const QHash<QString, std::optional<QString>> values = {
        {QStringLiteral("name"), profile.name()},
        {QStringLiteral("legal_name"), profile.legalName()},
        {QStringLiteral("vat_number"), profile.vatNumber()},
        {QStringLiteral("tax_code"), profile.taxCode()},
        {QStringLiteral("rea"), profile.rea()},
        {QStringLiteral("email"), profile.email()},
        {QStringLiteral("pec"), profile.pec()},
        {QStringLiteral("phone"), profile.phone()},
        {QStringLiteral("mobile"), profile.mobile()},
        {QStringLiteral("website"), profile.website()},
        {QStringLiteral("sdi_code"), profile.sdiCode()},
        {QStringLiteral("address"), profile.address()},
        {QStringLiteral("postal_code"), profile.postalCode()},
        {QStringLiteral("city"), profile.city()},
        {QStringLiteral("province"), profile.province()},
        {QStringLiteral("country"), profile.country().value_or(QStringLiteral("IT"))},
        {QStringLiteral("brand_color"), profile.brandColor()},
    };
    // The hash has no fixed order, which does not matter because each value goes to its own field.
    // Every key needs a line edit created by buildBody.
    for (auto it = values.begin(); it != values.end(); ++it)
        m_lines.value(it.key())->setText(it.value().value_or(QString()));
    m_footer->setPlainText(profile.printFooter().value_or(QString()));
    m_poweredBy->setChecked(profile.showPoweredBy());
}

QCoro::Task<> CompanyProfilePage::load()
{
    // The page may be destroyed while a request is running. This guard then turns false, so it
    // must be checked after each co_await before any member is touched.
    const auto self = m_scope.self(this);
    try {
        CompanyProfileService service(client());
        // Both downloads finish before any member changes, so a failure in either one leaves the
        // previous profile and logo in place.
        const CompanyProfile profile = co_await service.getProfile(m_company.id());
        std::optional<QByteArray> logo = co_await service.downloadLogo(profile.logoPath());
        if (!self)
            co_return;
        m_profile = profile;
        if (m_body)
            fillFromProfile(profile);
        m_logoBytes = std::move(logo);
        m_logoExtension.reset();
        // Takes the text after the last dot in lower case, so "logos/acme.PNG" gives "png".
        // Without a path or a dot the extension stays unset and fillPreview treats the logo as an
        // unknown format.
        if (const auto &path = profile.logoPath(); path && path->contains(u'.'))
            m_logoExtension = path->mid(path->lastIndexOf(u'.') + 1).toLower();
        m_loaded = true;
        m_loading = false;
        refresh();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // Ends the loading display so that the form appears even after a failure. m_loaded is left
        // as it was, so a failed reload does not block saving a profile loaded earlier.
        m_loading = false;
        refresh();
        showMessage(QStringLiteral("Errore caricamento azienda: "), errorText(error));
    }
}

// Checks, sends every edited column, then reloads so that the form shows what the server stored.
// It repeats the conditions of the button's enabled state, so a call by another route is held to
// them too.
QCoro::Task<> CompanyProfilePage::save()
{
    if (!m_editor || m_busy || !m_loaded || !m_body)
        co_return;
    if (field(QStringLiteral("name")).isEmpty()) {
        m_nameError->show();
        co_return;
    }
    m_nameError->hide();
    const auto self = m_scope.self(this);
    QJsonObject values;
    for (const QString &column : editedColumns()) {
        const QString text = field(column);
        // A cleared field is sent as JSON null rather than an empty string, so an emptied phone
        // becomes null. The name is exempt, and the check above has already ensured that it is not
        // empty.
        values.insert(column, column != QLatin1String("name") && text.isEmpty() ? QJsonValue() : QJsonValue(text));
    }
    values.insert(QStringLiteral("show_powered_by"), m_poweredBy->isChecked());
    // Set before the first co_await, so a second click cannot start another save while this one
    // waits.
    setBusy(true);
    try {
        CompanyProfileService service(client());
        co_await service.updateProfile(m_company.id(), values);
        if (self)
            co_await load();
        if (self)
            showMessage(QStringLiteral("Dati aziendali salvati."));
    } catch (const std::exception &error) {
        if (self)
            showMessage(QStringLiteral("Errore salvataggio: "), errorText(error));
    }
    // Reached after success and failure alike, because the catch block does not leave the
    // function. Without it the buttons would stay disabled.
    if (self)
        setBusy(false);
}

// Lets the user pick a file, uploads it and shows the image the service returns. It stores only
// the logo, so unsaved text in the form is kept.
QCoro::Task<> CompanyProfilePage::changeLogo()
{
    if (!m_editor || m_busy)
        co_return;
    const auto self = m_scope.self(this);
    QStringList extensions;
    extensions << QStringLiteral("png") << QStringLiteral("jpg") << QStringLiteral("jpeg") << QStringLiteral("webp")
               << QStringLiteral("svg") << QStringLiteral("pdf");
    const std::optional<QString> path =
        co_await Platform::fileSelector().openFile(translateUiLiteral(QStringLiteral("Logo")), extensions);
    // A cancelled dialog gives no path. The busy flag is checked again because it is not set while
    // the dialog is open, so a save or another upload may have begun meanwhile.
    if (!path || !self || m_busy)
        co_return;
    // The extension is taken from the file name alone, in lower case; a file without one is
    // uploaded as "png".
    QString extension = QFileInfo(*path).suffix().toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    setBusy(true);
    try {
        QFile file(*path);
        // Thrown inside the try block so that an unreadable file takes the same route as a failed
        // upload: one message, then the busy flag is cleared.
        if (!file.open(QIODevice::ReadOnly))
            throw AppException(QStringLiteral("Impossibile leggere il file: ") + file.errorString());
        QByteArray bytes = file.readAll();
        CompanyProfileService service(client());
        const CompanyLogoImage logo = co_await service.uploadLogo(std::move(bytes), m_company.id(), extension);
        if (self) {
            // The bytes and extension come from the service's answer, not from the chosen file,
            // since the two can differ: a PDF comes back converted to an image. The message below
            // tests the chosen extension for that reason.
            m_logoBytes = logo.bytes();
            m_logoExtension = logo.extension();
            showMessage(extension == QLatin1String("pdf")
                            ? QStringLiteral("Logo aggiornato: la prima pagina del PDF è stata convertita in PNG per anteprima e stampe.")
                            : QStringLiteral("Logo aziendale aggiornato."));
        }
    } catch (const std::exception &error) {
        if (self)
            showMessage(QStringLiteral("Errore caricamento logo: "), errorText(error));
    }
    if (self)
        setBusy(false);
}

// Only observes the resize and passes the event on, so the body still handles it normally.
bool CompanyProfilePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && event->type() == QEvent::Resize)
        arrange();
    return QWidget::eventFilter(watched, event);
}

// Needs m_body and m_cards to be set, which holds because it is called only for events of m_body.
void CompanyProfilePage::arrange()
{
    // The cards sit side by side from a body width of 1000 pixels; at 999 they are stacked.
    m_cards->setDirection(m_body->width() >= 1000 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (m_saveButton) {
        m_saveButton->adjustSize();
        // Keeps the button 24 pixels from the right and bottom edges: in a 1200x800 body, a 100x36
        // button goes to x = 1076, y = 740. adjustSize comes first because the position depends on
        // the final size.
        m_saveButton->move(m_body->width() - m_saveButton->width() - 24, m_body->height() - m_saveButton->height() - 24);
        // The scroll area covers the same space, so the button is brought to the front to stay
        // visible and clickable.
        m_saveButton->raise();
    }
}
