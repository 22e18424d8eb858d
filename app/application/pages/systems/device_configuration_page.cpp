#include "pages/systems/device_configuration_page.h"

#include "l10n/translate_ui_literal.h"
#include "pages/systems/retry_button_failure.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
#include "utils/app_exception.h"
#include "widgets/controls/number_badge.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

LoadingPage::Setup configurationPageSetup(const QString &progressName)
{
    LoadingPage::Setup setup;
    setup.names.progress = progressName;
    return setup;
}

} // namespace

DeviceConfigurationPage::DeviceConfigurationPage(Device device, bool canEdit, QString kind, Names names,
                                                 QWidget *parent)
    : LoadingPage(Company(QString(), QString(), QString()), configurationPageSetup(names.progress), parent)
    , m_device(std::move(device))
    , m_canEdit(canEdit)
    , m_kind(std::move(kind))
    , m_names(std::move(names))
{
    setObjectName(m_names.page);
}

QWidget *DeviceConfigurationPage::buildBody(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = Text::plain(m_device.name() + QStringLiteral(" \u00B7 ") + m_kind, textStyleOf(20, QFont::Bold),
                              Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(m_names.title);
    outer->addWidget(sectionTopBar(title, new UnifiedSectionActions({SectionAction::homeButton()}), page));
    auto *body = new QWidget(page);
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(buildStates(body, page), 1);
    finishBody(page, outer);
    return page;
}

void DeviceConfigurationPage::finishBody(QWidget *, QVBoxLayout *) {}

QWidget *DeviceConfigurationPage::buildFailure(QWidget *parent)
{
    m_failure = retry_button_failure::build(m_names.retry, [this] { load(); }, parent);
    return m_failure;
}

void DeviceConfigurationPage::showFailure(const QString &text)
{
    retry_button_failure::show(m_failure, text);
}

void DeviceConfigurationPage::setContent(QWidget *content)
{
    if (m_content) {
        m_bodyLayout->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = content;
    m_bodyLayout->addWidget(content, 1);
}

QCoro::Task<bool> DeviceConfigurationPage::confirmPlain(QWidget *parent, QString objectName, QString title,
                                                        QString text, QString actionLabel)
{
    ConfirmQuestion question{std::move(objectName), std::move(title), std::move(text), QStringLiteral("Annulla"),
                             std::move(actionLabel), {}, true};
    auto asking = askToConfirm(parent, std::move(question));
    co_return co_await std::move(asking);
}

QCoro::Task<> DeviceConfigurationPage::removeThenReload(QString dialogName, QString literalTitle, QString text,
                                                        std::function<QCoro::Task<>()> call)
{
    // One delete at a time: a second press while the first is asked or runs does nothing.
    if (!m_canEdit || m_removing)
        co_return;
    const auto self = m_scope.self(this);
    m_removing = true;
    auto removing = removeOnce(std::move(dialogName), std::move(literalTitle), std::move(text), std::move(call));
    try {
        co_await std::move(removing);
    } catch (...) {
        if (self)
            self->m_removing = false;
        throw;
    }
    if (self)
        m_removing = false;
}

QCoro::Task<> DeviceConfigurationPage::removeOnce(QString dialogName, QString literalTitle, QString text,
                                                  std::function<QCoro::Task<>()> call)
{
    const auto self = m_scope.self(this);
    auto asking = confirmPlain(this, std::move(dialogName), std::move(literalTitle), std::move(text),
                               QStringLiteral("Elimina"));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    try {
        auto deleting = call();
        co_await std::move(deleting);
    } catch (const std::exception &error) {
        // Said to the user: a refused delete must not look like a done one.
        MessageHost *host = self ? MessageHost::of(self) : nullptr;
        if (host)
            host->showSnackBar(translateUiPrefix(QStringLiteral("Errore: "), failureMessage(error)));
        co_return;
    }
    if (self)
        co_await self->load();
}

QPushButton *DeviceConfigurationPage::floatingButton(const QString &objectName, SectionIcon icon,
                                                     const QString &literal, QWidget *parent)
{
    auto *button = new QPushButton(sectionIcon(icon, parent->palette().color(QPalette::HighlightedText)),
                                   translateUiLiteral(literal), parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(48);
    button->setStyleSheet(QStringLiteral("QPushButton#%1 { background: palette(highlight);"
                                         " color: palette(highlighted-text); border: none; border-radius: 16px;"
                                         " padding: 0 20px; font-weight: 600; }")
                              .arg(objectName));
    return button;
}

QHBoxLayout *DeviceConfigurationPage::fillNumberedCard(QFrame *card, int number, const QString &title,
                                                       const QString &subtitle, const CardNames &names)
{
    card->setObjectName(names.card);
    card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(14);
    row->addWidget(numberBadge(number, card->palette(), names.badge, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleText = Text::plain(title, textStyleOf(15, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                                  Text::Overflow::Ellipsis, 1, card);
    titleText->setObjectName(names.title);
    texts->addWidget(titleText);
    if (!subtitle.isEmpty()) {
        auto *line =
            Text::plain(subtitle, TextStyle{}, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 2, card);
        line->setObjectName(names.subtitle);
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    return row;
}

QWidget *DeviceConfigurationPage::cardList(const QString &name, const QString &emptyName,
                                           const QString &emptyLiteral, const QList<QWidget *> &cards,
                                           QWidget *parent)
{
    if (cards.isEmpty()) {
        auto *holder = new QWidget(parent);
        auto *layout = new QVBoxLayout(holder);
        auto *empty = new Text(emptyLiteral, TextStyle{}, Qt::AlignCenter);
        empty->setObjectName(emptyName);
        layout->addWidget(empty, 0, Qt::AlignCenter);
        return holder;
    }
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setObjectName(name + QStringLiteral("Body"));
    list->setStyleSheet(QStringLiteral("QWidget#%1Body { background: transparent; }").arg(name));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    for (QWidget *card : cards) {
        card->setParent(list);
        column->addWidget(card);
    }
    column->addStretch();
    scroll->setWidget(list);
    return scroll;
}
