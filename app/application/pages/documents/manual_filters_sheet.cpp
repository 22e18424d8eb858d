#include "pages/documents/manual_filters_sheet.h"

#include "l10n/translate_ui_literal.h"
#include "pages/documents/manual_library_page.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/labelled_field.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

ManualFiltersSheet::ManualFiltersSheet(ManualLibraryPage *page, QWidget *parent)
    : QDialog(parent)
    , m_page(page)
{
    setObjectName(QStringLiteral("manualFiltersSheet"));
    setModal(true);
    setMinimumWidth(440);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(14);

    auto *head = new QHBoxLayout;
    head->addWidget(new Text(QStringLiteral("Filtri manualistica"), textStyleOf(22, QFont::ExtraBold)), 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeFilters"));
    close->setToolTip(translateUiLiteral(QStringLiteral("Chiudi")));
    close->setIcon(sectionIcon(SectionIcon::Close, palette().color(QPalette::ButtonText)));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(close);
    layout->addLayout(head);

    m_brand = new QComboBox(this);
    m_brand->setObjectName(QStringLiteral("brandFilter"));
    connect(m_brand, &QComboBox::activated, this, [this](int index) {
        if (m_page)
            m_page->setBrandFilter(m_brand->itemData(index).toString());
        redraw();
    });
    layout->addWidget(labelledField(QStringLiteral("Marca"), m_brand, this));
    const auto typeChoice = [this](const QString &name, const QList<std::pair<QString, QString>> &table) {
        auto *choice = new QComboBox(this);
        choice->setObjectName(name);
        for (const auto &[code, label] : table)
            choice->addItem(translateUiLiteral(label), code);
        return choice;
    };
    m_systemType = typeChoice(QStringLiteral("systemTypeFilter"), ManualLibraryPage::kSystemTypes);
    connect(m_systemType, &QComboBox::activated, this, [this](int index) {
        if (m_page)
            m_page->setSystemTypeFilter(m_systemType->itemData(index).toString());
        redraw();
    });
    layout->addWidget(labelledField(QStringLiteral("Tipo impianto"), m_systemType, this));
    m_manualType = typeChoice(QStringLiteral("manualTypeFilter"), ManualLibraryPage::kManualTypes);
    connect(m_manualType, &QComboBox::activated, this, [this](int index) {
        if (m_page)
            m_page->setManualTypeFilter(m_manualType->itemData(index).toString());
        redraw();
    });
    layout->addWidget(labelledField(QStringLiteral("Tipo manuale"), m_manualType, this));
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_reset = new QPushButton(QIcon(iconPixmap(QStringLiteral("filter_off"), palette().color(QPalette::ButtonText), 18)),
                              translateUiLiteral(QStringLiteral("Azzera filtri")), this);
    m_reset->setObjectName(QStringLiteral("resetFilters"));
    m_reset->setMinimumHeight(40);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (m_page)
            m_page->resetFilters();
        redraw();
    });
    buttons->addWidget(m_reset, 1);
    m_apply = new QPushButton(translateUiLiteral(QStringLiteral("Applica")), this);
    m_apply->setObjectName(QStringLiteral("applyFilters"));
    m_apply->setMinimumHeight(40);
    m_apply->setStyleSheet(QStringLiteral("QPushButton#applyFilters { background: %1; color: %2; border: none;"
                                          " border-radius: 20px; padding: 0 18px; font-weight: 600; }")
                               .arg(theme.primary.name(), theme.onPrimary.name()));
    connect(m_apply, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_apply, 1);
    layout->addLayout(buttons);
    redraw();
}

void ManualFiltersSheet::redraw()
{
    if (!m_page)
        return;
    const ManualLibraryPage::Filter &filter = m_page->filter();
    {
        const QSignalBlocker blocker(m_brand);
        m_brand->clear();
        m_brand->addItem(translateUiLiteral(QStringLiteral("Tutte le marche")), QStringLiteral("all"));
        for (const QString &brand : m_page->brands())
            m_brand->addItem(brand, brand);
        m_brand->setCurrentIndex(std::max(0, m_brand->findData(filter.brand)));
    }
    const QSignalBlocker systems(m_systemType);
    m_systemType->setCurrentIndex(std::max(0, m_systemType->findData(filter.systemType)));
    const QSignalBlocker manuals(m_manualType);
    m_manualType->setCurrentIndex(std::max(0, m_manualType->findData(filter.manualType)));
}
