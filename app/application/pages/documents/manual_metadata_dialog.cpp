#include "pages/documents/manual_metadata_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/dialog_parts.h"
#include "pages/documents/document_metadata_dialog.h"
#include "pages/documents/manual_library_page.h"
#include "services/documents/document_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/labelled_field.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {

constexpr int kManualMetadataContentWidth = 620;

QComboBox *typeChoice(const QString &objectName, const QList<std::pair<QString, QString>> &table, const QString &chosen,
                      QWidget *parent)
{
    auto *choice = new QComboBox(parent);
    choice->setObjectName(objectName);
    for (const auto &[code, label] : table)
        if (code != QLatin1String("all"))
            choice->addItem(translateUiLiteral(label), code);
    choice->setCurrentIndex(std::max(0, choice->findData(chosen)));
    return choice;
}

} // namespace

ManualMetadataDialog::ManualMetadataDialog(Company company, PendingDocumentFile file, QWidget *parent,
                                           BackendClient *client)
    : UploadDialog(parent)
    , m_company(std::move(company))
    , m_file(std::move(file))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<DocumentService>(*m_client))
{
    setObjectName(QStringLiteral("manualMetadataDialog"));
    resize(kManualMetadataContentWidth + 48, 600);
    addHeading(QStringLiteral("Dati manuale"));
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("manualMetadataForm"));
    auto *column = new QVBoxLayout(form);
    column->setSpacing(14);
    const auto pair = [column](QWidget *left, QWidget *right) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(left, 1);
        row->addWidget(right, 1);
        column->addLayout(row);
    };

    m_title = new QLineEdit(form);
    m_title->setObjectName(QStringLiteral("manualTitle"));
    m_title->setText(DocumentMetadataDialog::proposedTitle(m_file.fileName));
    column->addWidget(labelledField(QStringLiteral("Titolo *"), m_title, form));
    m_brand = new QLineEdit(form);
    m_brand->setObjectName(QStringLiteral("manualBrand"));
    m_model = new QLineEdit(form);
    m_model->setObjectName(QStringLiteral("manualModel"));
    pair(labelledField(QStringLiteral("Marca *"), m_brand, form),
         labelledField(QStringLiteral("Modello / Prodotto"), m_model, form));
    m_systemTypeChoice = typeChoice(QStringLiteral("manualSystemType"), ManualLibraryPage::kSystemTypes, m_systemType, form);
    connect(m_systemTypeChoice, &QComboBox::activated, this,
            [this](int index) { setSystemType(m_systemTypeChoice->itemData(index).toString()); });
    m_manualTypeChoice = typeChoice(QStringLiteral("manualType"), ManualLibraryPage::kManualTypes, m_manualType, form);
    connect(m_manualTypeChoice, &QComboBox::activated, this,
            [this](int index) { setManualType(m_manualTypeChoice->itemData(index).toString()); });
    pair(labelledField(QStringLiteral("Tipo impianto"), m_systemTypeChoice, form),
         labelledField(QStringLiteral("Tipo manuale"), m_manualTypeChoice, form));
    m_language = new QLineEdit(QStringLiteral("it"), form);
    m_language->setObjectName(QStringLiteral("manualLanguage"));
    m_language->setPlaceholderText(QStringLiteral("it"));
    m_version = new QLineEdit(form);
    m_version->setObjectName(QStringLiteral("manualVersion"));
    pair(labelledField(QStringLiteral("Lingua"), m_language, form),
         labelledField(QStringLiteral("Versione"), m_version, form));
    m_description = dialog_parts::linesField(QStringLiteral("manualDescription"), form);
    column->addWidget(labelledField(QStringLiteral("Descrizione / Note"), m_description, form));
    column->addStretch();
    addScrollingFields(form);
    addUploadButtons([this] { save(); });
    refresh();
}

ManualMetadataDialog::~ManualMetadataDialog() = default;

QCoro::Task<std::optional<bool>> ManualMetadataDialog::ask(Company company, PendingDocumentFile file, QWidget *parent)
{
    return UploadDialog::ask(new ManualMetadataDialog(std::move(company), std::move(file), parent), parent);
}

void ManualMetadataDialog::setSystemType(const QString &code)
{
    m_systemType = code;
}

void ManualMetadataDialog::setManualType(const QString &code)
{
    m_manualType = code;
}

QCoro::Task<> ManualMetadataDialog::save()
{
    if (isSaving())
        co_return;
    const QString title = m_title->text().trimmed();
    const QString brand = m_brand->text().trimmed();
    // The title is asked for before the brand.
    if (title.isEmpty() || brand.isEmpty()) {
        setError(title.isEmpty() ? QStringLiteral("Inserisci il titolo del manuale.")
                                 : QStringLiteral("Inserisci la marca."));
        co_return;
    }
    setError(std::nullopt);
    DocumentService::UploadOptions options;
    options.documentArea = QStringLiteral("manual");
    options.manualBrand = brand;
    options.manualModel = m_model->text();
    options.manualSystemType = m_systemType;
    options.manualType = m_manualType;
    options.manualLanguage = m_language->text();
    options.manualVersion = m_version->text();
    const QString companyId = m_company.id();
    const QString description = m_description->toPlainText();
    const QString category = QStringLiteral("manuale");
    auto storing = upload(m_service, companyId, m_file, title, category, description, options);
    co_await std::move(storing);
}

void ManualMetadataDialog::refresh()
{
    showError(m_error, m_error && m_error->startsWith(QLatin1String("Inserisci ")));
}
