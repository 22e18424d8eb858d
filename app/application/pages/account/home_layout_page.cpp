#include "pages/account/home_layout_page.h"

#include "backend_client/log.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "utils/log.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/controls/see_through_scroll_area.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>

#include <chrono>

namespace {

constexpr int kNarrowWidth = 520; // below it the two buttons stand one above the other

QLabel *layoutLabel(const QString &text, qreal pixelSize, bool bold, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(int(pixelSize));
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// A row that ticks its check box wherever it is clicked.
class ShortcutRow final : public QFrame
{
public:
    ShortcutRow(const HomeShortcut &shortcut, QCheckBox *check) : m_check(check)
    {
        setObjectName(QStringLiteral("shortcutRow-") + shortcut.id);
        setFrameShape(QFrame::StyledPanel);
        setProperty("morvaneRole", QStringLiteral("card"));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        auto *icon = new QLabel(this);
        icon->setPixmap(shortcut.icon.pixmap(24, 24));
        icon->setFixedSize(24, 24);
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(layoutLabel(shortcut.title, 15, true, this));
        auto *subtitle = layoutLabel(shortcut.subtitle, 13, false, this);
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addWidget(check);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && m_check->isEnabled() && rect().contains(event->position().toPoint()))
            m_check->click();
    }

private:
    QCheckBox *m_check;
};

} // namespace

HomeLayoutPage::HomeLayoutPage(QString prefsKey, QList<HomeShortcut> options, QStringList defaults,
                               std::optional<QStringList> current, QWidget *parent)
    : QWidget(parent), m_prefsKey(std::move(prefsKey)), m_options(std::move(options)),
      m_defaults(std::move(defaults)), m_selected(current ? *current : m_defaults)
{
    setObjectName(QStringLiteral("HomeLayoutPage"));
    SectionPage::markFrame(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    outer->addWidget(sectionTopBar(layoutLabel(QStringLiteral("Layout della home"), 20, true), this));

    QScrollArea *scroll = seeThroughScrollArea(this);
    outer->addWidget(scroll, 1);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    column->addWidget(layoutLabel(QStringLiteral("Pulsanti rapidi"), 22, true));
    column->addSpacing(8);
    auto *intro = layoutLabel(
        QStringLiteral("Scegli le azioni e le sezioni da avere a portata di mano. La scelta vale per il tuo "
                       "utente e questa azienda su questo dispositivo."),
        14, false);
    intro->setWordWrap(true);
    column->addWidget(intro);
    column->addSpacing(20);

    for (const HomeShortcut &shortcut : std::as_const(m_options)) {
        auto *check = new QCheckBox;
        check->setObjectName(QStringLiteral("shortcut-") + shortcut.id);
        check->setAccessibleName(shortcut.title);
        const QString id = shortcut.id;
        connect(check, &QCheckBox::toggled, this, [this, id](bool ticked) { toggle(id, ticked); });
        m_checks.insert(id, check);
        column->addWidget(new ShortcutRow(shortcut, check));
        column->addSpacing(6);
    }

    column->addSpacing(20);
    m_buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    m_buttons->setSpacing(12);
    m_saveButton = new QPushButton(QIcon(iconPixmap(QStringLiteral("save"), palette().color(QPalette::ButtonText), 18)), QString());
    m_saveButton->setObjectName(QStringLiteral("saveLayout"));
    connect(m_saveButton, &QPushButton::clicked, this, &HomeLayoutPage::save);
    m_resetButton = new QPushButton(QStringLiteral("Ripristina pulsanti standard"));
    m_resetButton->setObjectName(QStringLiteral("resetLayout"));
    connect(m_resetButton, &QPushButton::clicked, this, &HomeLayoutPage::resetToDefaults);
    const QString buttonStyle = QStringLiteral(
        "QPushButton { padding: 8px 16px; border-radius: 10px; border: 1px solid palette(mid); }"
        "QPushButton#saveLayout { background: palette(highlight); color: palette(highlighted-text); border: none; }"
        "QPushButton:disabled { color: palette(mid); }");
    m_saveButton->setStyleSheet(buttonStyle);
    m_resetButton->setStyleSheet(buttonStyle);
    m_buttons->addWidget(m_saveButton);
    m_buttons->addWidget(m_resetButton);
    m_buttons->addStretch();
    column->addLayout(m_buttons);
    column->addStretch();
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on

    redraw();
}

void HomeLayoutPage::toggle(const QString &id, bool ticked)
{
    if (m_saving)
        return;
    if (ticked) {
        if (!m_selected.contains(id))
            m_selected.append(id);
    } else {
        m_selected.removeOne(id);
    }
    m_reset = false;
    redraw();
}

void HomeLayoutPage::resetToDefaults()
{
    if (m_saving)
        return;
    m_selected = m_defaults;
    m_reset = true;
    redraw();
}

void HomeLayoutPage::save()
{
    if (m_saving)
        return;
    m_saving = true;
    redraw();
    try {
        Preferences &preferences = Platform::preferences();
        if (m_reset)
            preferences.remove(m_prefsKey);
        else
            preferences.setStringList(m_prefsKey, m_selected);
    } catch (const std::exception &error) {
        // The store writes all or nothing, so the page keeps the user's choice for another try.
        qCWarning(lcPlatform).noquote() << "home layout not saved:" << logText(error);
        m_saving = false;
        redraw();
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(QStringLiteral("Impossibile salvare il layout. Riprova."), std::chrono::seconds(4));
        return;
    }
    Navigator *navigator = Navigator::of(this);
    if (navigator && navigator->currentPage() == this)
        navigator->pop(true);
}

void HomeLayoutPage::redraw()
{
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it) {
        const QSignalBlocker block(it.value());
        it.value()->setChecked(m_selected.contains(it.key()));
        it.value()->parentWidget()->setEnabled(!m_saving);
    }
    m_saveButton->setText(m_saving ? QStringLiteral("Salvataggio…") : QStringLiteral("Salva layout"));
    m_saveButton->setEnabled(!m_saving);
    m_resetButton->setEnabled(!m_saving);
}

void HomeLayoutPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_buttons->setDirection(event->size().width() < kNarrowWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}
