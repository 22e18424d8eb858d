#include "pages/imports/import_center_page.h"

#include "l10n/shown_language.h"
#include "pages/documents/bulk_document_import_page.h"
#include "pages/imports/import_data_page.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "screen/section_registry.h"
#include "screen/section_request.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/centred_column.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// de, en, fr, it.
struct PageTexts
{
    const char16_t *de;
    const char16_t *en;
    const char16_t *fr;
    const char16_t *it;
};

const PageTexts kTitle{u"Importieren", u"Import", u"Importer", u"Importa"};
const PageTexts kHeadline{u"Was möchten Sie importieren?", u"What do you want to import?",
                          u"Que souhaitez-vous importer ?", u"Cosa vuoi importare?"};
const PageTexts kIntroduction{
    u"Wählen Sie den Inhaltstyp. Vor dem Speichern können Sie die von Morvane vorgeschlagenen Zuordnungen prüfen.",
    u"Choose the type of content. Before saving, you can review the associations proposed by Morvane.",
    u"Choisissez le type de contenu. Avant l’enregistrement, vous pourrez vérifier les associations proposées par "
    u"Morvane.",
    u"Scegli il tipo di contenuto. Prima del salvataggio potrai verificare le associazioni proposte da Morvane."};
const PageTexts kTileTitles[] = {
    {u"Anlagen", u"Systems", u"Installations", u"Impianti"},
    {u"Codes", u"Codes", u"Codes", u"Codici"},
    {u"Dokumentation", u"Documentation", u"Documentation", u"Documentazioni"},
};
const PageTexts kTileTexts[] = {
    {u"Importieren Sie Anlagen aus CSV- oder XLSX-Dateien und ordnen Sie sie den richtigen Kunden zu.",
     u"Import systems from CSV or XLSX files and link them to the correct customers.",
     u"Importez des installations depuis des fichiers CSV ou XLSX et associez-les aux bons clients.",
     u"Importa impianti da file CSV o XLSX e collegali ai clienti corretti."},
    {u"Importieren Sie Codes aus CSV oder XLSX und prüfen Sie Kunde und Anlage vor dem Speichern.",
     u"Import codes from CSV or XLSX and verify the customer and system before saving.",
     u"Importez des codes depuis un fichier CSV ou XLSX et vérifiez le client et l’installation avant "
     u"l’enregistrement.",
     u"Importa codici da CSV o XLSX e verifica cliente e impianto prima del salvataggio."},
    {u"Importieren Sie mehrere Dokumente und ordnen Sie erkannte Dateien automatisch den richtigen Kunden zu.",
     u"Import multiple documents and automatically link recognized files to the correct customers.",
     u"Importez plusieurs documents et associez automatiquement les fichiers reconnus aux bons clients.",
     u"Importa più documenti e associa automaticamente quelli riconosciuti ai clienti corretti."},
};
const char *const kTileIcons[] = {"shield", "key", "folder"};
const char *const kTileNames[] = {"importSystemsTile", "importCodesTile", "importDocumentsTile"};

} // namespace

ImportCenterPage::ImportCenterPage(Company company, QWidget *parent) : QWidget(parent), m_company(std::move(company))
{
    setObjectName(QStringLiteral("ImportCenterPage"));
    SectionPage::markFrame(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_gate = new MemberFeatureGate(QStringLiteral("import"), [this](QWidget *parent) { return buildAuthorized(parent); });
    m_gate->setTitleBar(QString::fromUtf16(kTitle.it));
    layout->addWidget(m_gate);
}

ImportCenterPage::~ImportCenterPage() = default;

QString ImportCenterPage::l(const QString &languageCode, const QString &de, const QString &en, const QString &fr,
                            const QString &it)
{
    return pickLanguage(languageCode, it, en, fr, de, en);
}

QString ImportCenterPage::l(const QString &de, const QString &en, const QString &fr, const QString &it) const
{
    return l(shownLanguage(this), de, en, fr, it);
}

QList<QPushButton *> ImportCenterPage::tiles() const
{
    QList<QPushButton *> tiles;
    for (const QPointer<QPushButton> &tile : m_tiles)
        if (tile)
            tiles.append(tile);
    return tiles;
}

QWidget *ImportCenterPage::buildAuthorized(QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("importCenterBody"));
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_title = Text::plain(QString(), textStyleOf(20, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter,
                          Text::Overflow::Ellipsis, 1);
    m_title->setObjectName(QStringLiteral("importCenterTitle"));
    outer->addWidget(sectionTopBar(m_title, body));

    auto *scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    const CentredColumn centred = centredColumn(QStringLiteral("importCenterContent"));
    QWidget *content = centred.content;
    QWidget *columnHolder = centred.holder;
    QVBoxLayout *column = centred.column;

    m_headline = Text::plain(QString(), textStyleOf(22, QFont::Bold));
    m_headline->setObjectName(QStringLiteral("importCenterHeadline"));
    m_headline->setWordWrap(true);
    column->addWidget(m_headline);
    m_introduction = Text::plain(QString(), textStyleOf(14, QFont::Normal, theme.hintText));
    m_introduction->setObjectName(QStringLiteral("importCenterIntroduction"));
    m_introduction->setWordWrap(true);
    column->addWidget(m_introduction);

    m_tiles.clear();
    m_tileTitles.clear();
    m_tileTexts.clear();
    for (int i = 0; i < 3; ++i) {
        auto *tile = new QPushButton(columnHolder);
        tile->setObjectName(QString::fromLatin1(kTileNames[i]));
        tile->setProperty("morvaneRole", QStringLiteral("card"));
        tile->setCursor(Qt::PointingHandCursor);
        tile->setMinimumHeight(96);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(16);
        auto *badge = new QLabel(tile);
        badge->setFixedSize(48, 48);
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 24px; }").arg(theme.inputFill.name()));
        badge->setPixmap(iconPixmap(QString::fromLatin1(kTileIcons[i]), theme.primary, 24));
        row->addWidget(badge);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *title = Text::plain(QString(), textStyleOf(16, QFont::Bold));
        auto *text = Text::plain(QString(), textStyleOf(13, QFont::Normal, theme.hintText));
        text->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(text);
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(tile);
        chevron->setPixmap(iconPixmap(QStringLiteral("chevron_right"), theme.hintText, 24));
        row->addWidget(chevron);
        column->addWidget(tile);
        m_tiles.append(tile);
        m_tileTitles.append(title);
        m_tileTexts.append(text);
    }
    connect(m_tiles.at(0), &QPushButton::clicked, this, [this] { openSystemsImport(); });
    connect(m_tiles.at(1), &QPushButton::clicked, this, [this] { openCodesImport(); });
    connect(m_tiles.at(2), &QPushButton::clicked, this, [this] { openDocumentsImport(); });
    column->addStretch();

    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    retranslate();
    return body;
}

void ImportCenterPage::retranslate()
{
    const auto pick = [this](const PageTexts &texts) {
        return l(QString::fromUtf16(texts.de), QString::fromUtf16(texts.en), QString::fromUtf16(texts.fr),
                 QString::fromUtf16(texts.it));
    };
    if (m_title)
        m_title->setPlainText(pick(kTitle));
    if (m_headline)
        m_headline->setPlainText(pick(kHeadline));
    if (m_introduction)
        m_introduction->setPlainText(pick(kIntroduction));
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        if (m_tileTitles.at(i))
            m_tileTitles.at(i)->setPlainText(pick(kTileTitles[i]));
        if (m_tileTexts.at(i))
            m_tileTexts.at(i)->setPlainText(pick(kTileTexts[i]));
        if (m_tiles.at(i))
            m_tiles.at(i)->setAccessibleName(pick(kTileTitles[i]));
    }
}

void ImportCenterPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

QCoro::Task<> ImportCenterPage::open(QWidget *page)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !page) {
        delete page;
        co_return;
    }
    auto pushing = navigator->push(page);
    co_await std::move(pushing);
}

QCoro::Task<> ImportCenterPage::openSystemsImport()
{
    return open(new ImportDataPage(m_company, ImportEntityType::systems));
}

QCoro::Task<> ImportCenterPage::openCodesImport()
{
    // The code import starts without a customer or system chosen.
    return open(SectionRegistry::instance().create(QStringLiteral("vault_import"), m_company, SectionRequest{}));
}

QCoro::Task<> ImportCenterPage::openDocumentsImport()
{
    return open(new BulkDocumentImportPage(m_company));
}
