/*
 * Shows one company's usage as cards, six counters and two storage sizes, whose columns follow the
 * width available. buildBody creates the cards once with empty values, read fetches the figures
 * and hands back a closure that stores them in m_usage, and refresh writes them into the labels
 * already there. Values and labels are matched by position alone, so the order of the cards in
 * fillContent and the order of the figures in refresh must change together. Resize events of the
 * content pass through eventFilter to arrange, which moves the same cards to new grid cells and
 * never rebuilds them.
 */
#include "pages/team/system_usage_page.h"

#include "l10n/translate_ui_literal.h"
#include "services/company/system_usage_repository.h"
#include "utils/app_exception.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_icon.h"
#include "screen/section_page.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/section/unified_section_actions.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {

// The frame has no parent yet: the caller has to add it to a layout, and the widget of that layout
// then owns it.
QFrame *usageCard(const QString &name)
{
    auto *frame = new QFrame;
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

// The application's own icons in the theme's accent, never the desktop theme's.
QLabel *usageIcon(const QString &name, const QWidget *page, int size)
{
    return iconLabel(name, page->palette().color(QPalette::Highlight), size, nullptr);
}

} // namespace

SystemUsagePage::SystemUsagePage(Company company, QWidget *parent, std::shared_ptr<SystemUsageRepository> repository)
    : LoadingPage(std::move(company), [] {
                      // The lambda builds the Setup in place, since the base is initialised before
                      // any statement of the constructor body can run.
                      Setup setup;
                      setup.failureWithKind = true;
                      return setup;
                  }(), parent)
    , m_repository(repository ? std::move(repository) : std::make_shared<SupabaseSystemUsageRepository>())
{
    setObjectName(QStringLiteral("SystemUsagePage"));
    // The base and the members are complete here, so virtual calls made from start() reach this
    // class's overrides; during the base constructor they would not.
    start();
}

// Creates m_toolbar, m_content and the value labels, which refresh and arrange use without a null
// check, so the body has to exist before either of them runs.
QWidget *SystemUsagePage::buildBody(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbar = new UnifiedSectionActions;
    auto *heading = new Text(QStringLiteral("Sistema • Utilizzo"), TextStyle{20, 600, std::nullopt, std::nullopt});
    layout->addWidget(sectionTopBar(heading, m_toolbar, page));

    auto *scroll = new QScrollArea;
    // Lets the inner widget follow the viewport's width. Otherwise the content would keep its own
    // size and the resize events that drive arrange would not follow the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *centre = new QWidget;
    auto *centreLayout = new QHBoxLayout(centre);
    centreLayout->setContentsMargins(16, 16, 16, 16);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("usageContent"));
    m_content->setMaximumWidth(kMaxContentWidth);
    // The columns follow the width, so the content may be narrower than its cards would like.
    m_content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The content is watched rather than the page, because margins and the maximum width make it
    // narrower. A viewport 1020 wide leaves 988 after the two margins of 16, which gives two
    // counter columns, not three.
    m_content->installEventFilter(this);
    // AlignTop holds the cards at their preferred height, while the width fills the cell up to the
    // maximum and is centred beyond it.
    centreLayout->addWidget(m_content, 1, Qt::AlignTop);
    scroll->setWidget(centre);
    fillContent();
    layout->addWidget(buildStates(scroll, page), 1);
    return page;
}

QWidget *SystemUsagePage::buildProgress(QWidget *parent)
{
    auto *progress = new QWidget(parent);
    auto *progressLayout = new QVBoxLayout(progress);
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("usageProgress"));
    // An empty range turns the bar into Qt's busy indicator, as the progress of the read is not
    // known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 4);
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    return progress;
}

// Also creates m_errorText, which showFailure writes to without a check, so this view must be
// built before a failure can be shown.
QWidget *SystemUsagePage::buildFailure(QWidget *parent)
{
    auto *failure = new QWidget(parent);
    auto *errorLayout = new QVBoxLayout(failure);
    QFrame *errorCard = usageCard(QStringLiteral("usageErrorCard"));
    errorCard->setMaximumWidth(560);
    auto *errorCardLayout = new QVBoxLayout(errorCard);
    errorCardLayout->setContentsMargins(24, 24, 24, 24);
    errorCardLayout->setSpacing(10);
    errorCardLayout->addWidget(usageIcon(QStringLiteral("error"), this, 40), 0, Qt::AlignHCenter);
    errorCardLayout->addWidget(new Text(QStringLiteral("Impossibile leggere l’utilizzo"),
                                        TextStyle{18, 700, std::nullopt, std::nullopt}, Qt::AlignCenter));
    m_errorText = new Text(QString(), TextStyle{}, Qt::AlignCenter);
    m_errorText->setObjectName(QStringLiteral("usageErrorText"));
    m_errorText->setWordWrap(true);
    errorCardLayout->addWidget(m_errorText);
    auto *retry = new QPushButton(translateUiLiteral(QStringLiteral("Riprova")));
    retry->setObjectName(QStringLiteral("usageRetry"));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    errorCardLayout->addWidget(retry, 0, Qt::AlignHCenter);
    errorLayout->addWidget(errorCard, 0, Qt::AlignCenter);
    return failure;
}

void SystemUsagePage::showFailure(const QString &text)
{
    m_errorText->setPlainText(text); // the failure's own text
}

SystemUsagePage::~SystemUsagePage() = default;

// Divides by 1024 until the value falls below 1024, testing before it rounds. 1536 gives "1.5 KB";
// 1048575 is still under the limit and rounds up to "1024.0 KB", while 1048576 becomes "1.0 MB". A
// negative number takes the first branch and is printed in bytes.
QString SystemUsagePage::formatBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    double value = static_cast<double>(bytes) / 1024.0;
    if (value < 1024)
        return QString::number(value, 'f', 1) + QStringLiteral(" KB");
    value /= 1024.0;
    if (value < 1024)
        return QString::number(value, 'f', 1) + QStringLiteral(" MB");
    // Two decimals from here on, because one step of the last digit is worth far more: 1610612736
    // gives "1.50 GB".
    value /= 1024.0;
    if (value < 1024)
        return QString::number(value, 'f', 2) + QStringLiteral(" GB");
    // The last unit has no upper test, so 1024 TB is shown as "1024.00 TB".
    value /= 1024.0;
    return QString::number(value, 'f', 2) + QStringLiteral(" TB");
}

// The tests run from the widest down and the first match wins: 999 gives two columns, 649 gives
// one.
int SystemUsagePage::counterColumns(int width)
{
    if (width >= 1000)
        return 3;
    if (width >= 650)
        return 2;
    return 1;
}

// This limit is independent of the counters' limits: at 700 the counters have two columns while
// the storage cards are still stacked.
bool SystemUsagePage::storageSideBySide(int width)
{
    return width >= 760;
}

QCoro::Task<LoadingPage::Apply> SystemUsagePage::read(std::optional<MemberPermission>)
{
    // The local copy keeps the repository alive while the read is suspended, even if the page goes
    // away in the meantime.
    const std::shared_ptr<SystemUsageRepository> repository = m_repository;
    auto reading = repository->loadForCompany(company().id());
    SystemUsage usage = co_await std::move(reading);
    // The coroutine does not touch the page after its wait; m_usage changes only when the returned
    // closure is run, and that must happen while the page exists.
    co_return [this, usage = std::move(usage)] { m_usage = usage; };
}

// Meant to run once per page: it appends to the card and value lists, which nothing here clears,
// and refresh reads those lists by index.
void SystemUsagePage::fillContent()
{
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);

    QFrame *header = usageCard(QStringLiteral("usageHeader"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 18, 20, 18);
    headerLayout->setSpacing(16);
    headerLayout->addWidget(usageIcon(QStringLiteral("chart"), this, 40));
    auto *headerTexts = new QVBoxLayout;
    // The company name is stored data, so it goes through Text::plain and not through the
    // constructor used for the interface texts.
    auto *name = Text::plain(company().name(), TextStyle{22, 700, std::nullopt, std::nullopt});
    name->setObjectName(QStringLiteral("usageCompanyName"));
    headerTexts->addWidget(name);
    headerTexts->addWidget(new Text(QStringLiteral("Utilizzo complessivo di Morvane")));
    headerLayout->addLayout(headerTexts, 1);
    layout->addWidget(header);

    struct Counter
    {
        QString icon;
        QString label;
    };
    // The order is tied to the list of counts in refresh: "Interventi" is third here, so the third
    // count is written on its card.
    const QList<Counter> counters{
        {QStringLiteral("module_customers"), QStringLiteral("Clienti")},
        {QStringLiteral("module_systems"), QStringLiteral("Impianti")},
        {QStringLiteral("module_interventions"), QStringLiteral("Interventi")},
        {QStringLiteral("module_documents"), QStringLiteral("Documenti")},
        {QStringLiteral("people"), QStringLiteral("Utenti")},
        {QStringLiteral("history"), QStringLiteral("Eventi")},
    };
    auto *counterHolder = new QWidget;
    m_counterGrid = new QGridLayout(counterHolder);
    m_counterGrid->setContentsMargins(0, 0, 0, 0);
    m_counterGrid->setSpacing(kGap);
    for (const Counter &counter : counters) {
        QFrame *frame = usageCard(QStringLiteral("usageCounter"));
        auto *cardLayout = new QHBoxLayout(frame);
        cardLayout->setContentsMargins(16, 14, 16, 14);
        cardLayout->setSpacing(14);
        cardLayout->addWidget(usageIcon(counter.icon, this, 28));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Stays empty until refresh has figures to write.
        auto *value = new Text(QString(), TextStyle{24, 700, std::nullopt, std::nullopt});
        value->setObjectName(QStringLiteral("usageValue"));
        texts->addWidget(value);
        texts->addWidget(new Text(counter.label));
        cardLayout->addLayout(texts, 1);
        m_counterCards.append(frame);
        m_counterValues.append(value);
    }
    layout->addWidget(counterHolder);

    // The first card receives the database estimate and the second the file storage, by index in
    // refresh.
    const QList<QPair<QString, QString>> storage{
        {QStringLiteral("Dati utilizzati"), QStringLiteral("Spazio occupato dai dati della tua azienda.")},
        {QStringLiteral("File e documenti"), QStringLiteral("Spazio occupato dai file associati alla tua azienda.")},
    };
    auto *storageHolder = new QWidget;
    m_storageGrid = new QGridLayout(storageHolder);
    m_storageGrid->setContentsMargins(0, 0, 0, 0);
    m_storageGrid->setSpacing(kGap);
    for (const auto &[title, line] : storage) {
        QFrame *frame = usageCard(QStringLiteral("usageStorage"));
        auto *cardLayout = new QVBoxLayout(frame);
        cardLayout->setContentsMargins(18, 16, 18, 16);
        cardLayout->setSpacing(6);
        auto *titleRow = new QHBoxLayout;
        titleRow->addWidget(usageIcon(QStringLiteral("storage"), this, 24));
        titleRow->addWidget(new Text(title, TextStyle{std::nullopt, 600, std::nullopt, std::nullopt}), 1);
        cardLayout->addLayout(titleRow);
        auto *value = new Text(QString(), TextStyle{26, 700, std::nullopt, std::nullopt});
        value->setObjectName(QStringLiteral("usageStorageValue"));
        cardLayout->addWidget(value);
        auto *note = new Text(line);
        note->setWordWrap(true);
        cardLayout->addWidget(note);
        m_storageCards.append(frame);
        m_storageValues.append(value);
    }
    layout->addWidget(storageHolder);
    layout->addStretch();
    // Until this call the cards have no parent and no place in a grid. m_columns starts at 0,
    // which counterColumns never returns, so the first call does not stop at the early return.
    arrange();
}

bool SystemUsagePage::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: it still goes on to the base, so the content handles its resize
    // as usual.
    if (watched == m_content && event->type() == QEvent::Resize)
        arrange();
    return LoadingPage::eventFilter(watched, event);
}

void SystemUsagePage::arrange()
{
    const int width = m_content->width();
    const int columns = counterColumns(width);
    const bool sideBySide = storageSideBySide(width);
    // Dragging the window between two limits changes neither value, so the grids are left alone
    // for most resize events.
    if (columns == m_columns && sideBySide == m_sideBySide && m_counterGrid->count() > 0)
        return;
    m_columns = columns;
    m_sideBySide = sideBySide;
    // removeWidget only takes the card out of the layout; the card keeps its parent and its text
    // and can be added again at once.
    for (QWidget *widget : std::as_const(m_counterCards))
        m_counterGrid->removeWidget(widget);
    // All three columns are set, because QGridLayout remembers the stretch of a column that is no
    // longer used. Going from three to two, the third would otherwise keep its share of the width.
    for (int column = 0; column < 3; ++column)
        m_counterGrid->setColumnStretch(column, column < columns ? 1 : 0);
    // Fills row by row: the sixth card, index 5, lands in row 2, column 1 with two columns and in
    // row 1, column 2 with three.
    for (int i = 0; i < m_counterCards.size(); ++i)
        m_counterGrid->addWidget(m_counterCards.at(i), i / columns, i % columns);
    for (QWidget *widget : std::as_const(m_storageCards))
        m_storageGrid->removeWidget(widget);
    for (int i = 0; i < m_storageCards.size(); ++i) {
        if (sideBySide)
            m_storageGrid->addWidget(m_storageCards.at(i), 0, i);
        else
            m_storageGrid->addWidget(m_storageCards.at(i), i, 0);
    }
    // The second column gives up its stretch when the cards are stacked, so the first takes the
    // full width.
    m_storageGrid->setColumnStretch(0, 1);
    m_storageGrid->setColumnStretch(1, sideBySide ? 1 : 0);
}

void SystemUsagePage::refresh()
{
    LoadingPage::refresh();
    // Left empty while a read is running, so the button carries no action that would start
    // another. Once set, the lambda uses `this` only before its first suspension, so replacing the
    // toolbar's actions during the load does no harm to the running coroutine.
    SectionCallback reload;
    if (!isLoading())
        reload = [this]() -> QCoro::Task<> { co_await load(); };
    m_toolbar->setActions({SectionAction::iconButton(SectionIcon::Refresh, translateUiLiteral(QStringLiteral("Aggiorna")),
                                                     reload),
                           SectionAction::homeButton()});
    // While loading or after a failure the labels keep their former text.
    if (isLoading() || error())
        return;
    const SystemUsage usage = m_usage.value_or(SystemUsage());
    // Same order as the counters in fillContent; each count is written to the label with the same
    // index.
    const QList<qint64> counts{usage.customers(), usage.systems(),
                               usage.interventions(), usage.documents(), usage.users(), usage.auditEvents()};
    for (int i = 0; i < m_counterValues.size(); ++i)
        m_counterValues.at(i)->setText(QString::number(counts.at(i)));
    m_storageValues.at(0)->setText(formatBytes(usage.databaseBytesEstimate()));
    m_storageValues.at(1)->setText(formatBytes(usage.storageBytes()));
}
