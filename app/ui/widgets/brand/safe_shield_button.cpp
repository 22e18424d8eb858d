/*
 * A tool button with the logo as its icon that, when pressed, runs the caller's action or else
 * opens the section registered as "safe" for its company.
 */
#include "widgets/brand/safe_shield_button.h"

#include "screen/section_registry.h"
#include "widgets/brand/morvane_logo.h"
#include "screen/navigator.h"

#include <QIcon>
#include <QPixmap>

namespace {
constexpr int kPadding = 5;
constexpr int kMinimumTapSize = 48;
} // namespace

SafeShieldButton::SafeShieldButton(Company company, int size, std::function<void()> action, QWidget *parent)
    : QToolButton(parent)
    , m_company(std::move(company))
    , m_size(size)
    , m_action(std::move(action))
{
    setObjectName(QStringLiteral("SafeShieldButton"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Apri cassaforte"));
    QIcon icon;
    // One pixmap for each ratio keeps the icon sharp on both: size 28 gives sides of 28 and 56
    // device pixels.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap = MorvaneLogo::pixmap(size, ratio);
        pixmap.setDevicePixelRatio(ratio);
        icon.addPixmap(pixmap);
    }
    setIcon(icon);
    setIconSize(QSize(size, size));
    // Size 28 needs 38 with padding and is raised to 48; above size 38 the padding decides.
    const int side = qMax(size + 2 * kPadding, kMinimumTapSize);
    setMinimumSize(side, side);
    connect(this, &QToolButton::clicked, this, &SafeShieldButton::press);
}

QSize SafeShieldButton::sizeHint() const
{
    const int side = qMax(m_size + 2 * kPadding, kMinimumTapSize);
    return {side, side};
}

void SafeShieldButton::press()
{
    if (m_action) {
        m_action();
        return;
    }
    // The page is created only once a navigator is found, and a null page is not pushed.
    if (Navigator *navigator = Navigator::of(this))
        if (QWidget *safe = SectionRegistry::instance().create(QStringLiteral("safe"), m_company))
            navigator->push(safe);
}
