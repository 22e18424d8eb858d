#include "theme/morvane_theme.h"

#include "theme/app_theme_controller.h"
#include "theme/app_theme_scope.h"

#include <QApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char *kModeProperty = "morvaneThemeMode";

// Style sheets read #AARRGGBB poorly across Qt versions; rgba() is unambiguous.
QString rgba(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// An opaque colour as #RRGGBB, a translucent one (the dark divider) through rgba().
QString hex(const QColor &color)
{
    return color.alpha() == 255 ? color.name(QColor::HexRgb) : rgba(color, color.alphaF());
}

// The rules both themes share; the %-placeholders take the theme's colours.
QString styleSheetFor(const MorvaneThemeData &theme, const QColor &cardBorder)
{
    const QString cardBorderRule = cardBorder.isValid() ? QStringLiteral("1px solid %1").arg(hex(cardBorder))
                                                        : QStringLiteral("none");
    // Under a style sheet, children stop inheriting the themed widget's
    // palette, so the text colours are repeated here.
    QString sheet;
    sheet += QStringLiteral("QWidget { color: %1; }\n").arg(hex(theme.onSurface));
    sheet += QStringLiteral("QToolTip { color: %1; background: %2; border: 1px solid %3; }\n")
                 .arg(hex(theme.onSurface), hex(theme.dialog), hex(theme.enabledBorder));
    sheet += QStringLiteral("QWidget[morvaneRole=\"card\"] { background: %1; border: %2; border-radius: 18px; }\n")
                 .arg(hex(theme.card), cardBorderRule);
    sheet += QStringLiteral("QDialog { background: %1; border-radius: 20px; }\n").arg(hex(theme.dialog));
    sheet += QStringLiteral("QWidget[morvaneRole=\"topBar\"] { background: #111318; color: #ffffff; border: none; }\n"
                            "QWidget[morvaneRole=\"topBar\"] QLabel, QWidget[morvaneRole=\"topBar\"] QToolButton"
                            " { color: #ffffff; background: transparent; }\n");
    // A top bar's menu is its child: without this its rows' captions took the bar's white ink,
    // unreadable on the light theme's menu.
    sheet += QStringLiteral("QWidget[morvaneRole=\"topBar\"] QMenu QLabel { color: %1; }\n").arg(hex(theme.onSurface));
    sheet += QStringLiteral("QWidget[morvaneRole=\"drawer\"] { background: %1; }\n").arg(hex(theme.drawer));
    sheet += QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %1; }\n").arg(hex(theme.divider));
    sheet += QStringLiteral("QLabel[morvaneRole=\"titleMedium\"] { font-size: 15.5px; color: %1; }\n").arg(hex(theme.titleMedium));
    sheet += QStringLiteral("QLabel[morvaneRole=\"fieldLabel\"] { font-size: 13px; color: %1; }\n").arg(hex(theme.fieldLabel));
    const QString fields = QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateTimeEdit");
    sheet += QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: 12px; padding: 10px 14px;"
                            " font-size: 13px; color: %4; selection-background-color: %5; selection-color: %6; }\n")
                 .arg(fields, hex(theme.inputFill), hex(theme.enabledBorder), hex(theme.onSurface), hex(theme.primary),
                      hex(theme.onPrimary));
    // Style sheets take whole pixels: the focused border is 2 px.
    QString focused = fields;
    focused.replace(QStringLiteral(","), QStringLiteral(":focus,"));
    sheet += QStringLiteral("%1:focus { border: 2px solid %2; padding: 9px 13px; }\n").arg(focused, hex(theme.primary));
    // Pop-ups are windows of their own: without these rules they keep the toolkit's pale look.
    sheet += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px 0; }\n"
                            "QMenu::item { background: transparent; padding: 6px 16px 6px 8px; }\n"
                            "QMenu::item:selected { background: %4; }\n"
                            "QMenu::item:disabled { color: %5; }\n"
                            "QMenu::separator { height: 1px; background: %6; margin: 4px 8px; }\n")
                 .arg(hex(theme.dialog), hex(theme.onSurface), hex(theme.enabledBorder), rgba(theme.primary, 0.16),
                      hex(theme.hint), hex(theme.divider));
    // A combo's list drops below (or above) the combo, up to ten rows tall. The toolkit's other
    // form, the list laid over the combo, is sized before these rules reach it: a row short, so
    // with two or three choices it showed one row and a scroll arrow.
    sheet += QStringLiteral("QComboBox { combobox-popup: 0; }\n"
                            "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
                            " selection-background-color: %4; selection-color: %5; }\n"
                            "QComboBox QAbstractItemView::item { padding: 6px 10px; }\n")
                 .arg(hex(theme.dialog), hex(theme.onSurface), hex(theme.enabledBorder), hex(theme.primary),
                      hex(theme.onPrimary));
    // The arrow sits in the combo's padding, inside its frame: left to the toolkit, its button was
    // drawn over the right border.
    sheet += QStringLiteral("QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
                            " width: 16px; border: none; background: transparent; }\n"
                            "QComboBox::down-arrow { image: url(:/theme/%1); width: 12px; height: 12px; }\n")
                 .arg(theme.isDark() ? QStringLiteral("combo_arrow_dark.svg") : QStringLiteral("combo_arrow_light.svg"));
    // A spin box's (and a time editor's) step buttons likewise: the toolkit drew their frame over
    // the rounded right border.
    sheet += QStringLiteral("QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: padding;"
                            " width: 16px; border: none; background: transparent; }\n"
                            "QAbstractSpinBox::up-button { subcontrol-position: top right; }\n"
                            "QAbstractSpinBox::down-button { subcontrol-position: bottom right; }\n"
                            "QAbstractSpinBox::up-arrow { image: url(:/theme/%1); width: 10px; height: 10px; }\n"
                            "QAbstractSpinBox::down-arrow { image: url(:/theme/%2); width: 10px; height: 10px; }\n")
                 .arg(theme.isDark() ? QStringLiteral("spin_up_dark.svg") : QStringLiteral("spin_up_light.svg"),
                      theme.isDark() ? QStringLiteral("combo_arrow_dark.svg") : QStringLiteral("combo_arrow_light.svg"));
    // The toolkit outlines a check box in a darker shade of the window: on a dark card it vanishes.
    // The tick is the on-primary colour on the primary fill.
    sheet += QStringLiteral("QCheckBox::indicator { width: 14px; height: 14px; border: 2px solid %1; border-radius: 4px;"
                            " background: transparent; }\n"
                            "QCheckBox::indicator:checked { background: %2; border-color: %2; image: url(:/theme/%3); }\n"
                            "QCheckBox::indicator:disabled { border-color: %4; }\n"
                            "QCheckBox::indicator:checked:disabled { background: %4; }\n")
                 .arg(hex(theme.hint), hex(theme.primary),
                      theme.isDark() ? QStringLiteral("checkbox_tick_dark.svg") : QStringLiteral("checkbox_tick_light.svg"),
                      rgba(theme.onSurface, 0.38));
    // Thin scroll bars in the theme's colours: a narrow rail keeps room for its icons.
    sheet += QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }\n"
                            "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }\n"
                            "QScrollBar::handle { background: %1; border-radius: 4px; }\n"
                            "QScrollBar::handle:hover { background: %2; }\n"
                            "QScrollBar::handle:vertical { min-height: 32px; }\n"
                            "QScrollBar::handle:horizontal { min-width: 32px; }\n"
                            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }\n"
                            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
                 .arg(rgba(theme.onSurface, 0.28), rgba(theme.onSurface, 0.45));
    // The button kinds: a plain button is the outlined secondary kind; a page marks the others with
    // morvaneRole: the filled primary action ("primary", or "filled" as the chat's pages call it),
    // a tonal one and a text one. Buttons with a sheet of their own keep it. A disabled button still
    // says what it would do: its text is the readable grey (hintText), its border faint.
    sheet += QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 12px;"
                            " padding: 7px 16px; font-weight: 600; }\n"
                            "QPushButton:hover { background: %3; }\n"
                            "QPushButton:disabled { color: %4; border-color: %5; }\n"
                            // A checkable plain button (a view's segment) shows which one is chosen.
                            "QPushButton:checked, QPushButton:checked:hover { background: %6; color: %7; }\n")
                 .arg(hex(theme.primary), hex(theme.enabledBorder), rgba(theme.primary, 0.08), hex(theme.hintText),
                      hex(theme.divider), hex(theme.secondaryContainer), hex(theme.onSurface));
    sheet += QStringLiteral("QPushButton[morvaneRole=\"primary\"], QPushButton[morvaneRole=\"filled\"] { background: %1;"
                            " color: %2; border: none; border-radius: 12px; padding: 8px 18px; font-weight: 600; }\n"
                            "QPushButton[morvaneRole=\"primary\"]:hover, QPushButton[morvaneRole=\"filled\"]:hover"
                            " { background: %3; }\n"
                            "QPushButton[morvaneRole=\"primary\"]:disabled, QPushButton[morvaneRole=\"filled\"]:disabled"
                            " { background: %4; color: %5; }\n")
                 .arg(hex(theme.primary), hex(theme.onPrimary), hex(theme.primary.darker(110)), hex(theme.divider),
                      rgba(theme.onSurface, 0.6));
    sheet += QStringLiteral("QPushButton[morvaneRole=\"tonal\"] { background: %1; color: %2; border: none;"
                            " border-radius: 12px; padding: 8px 18px; font-weight: 600; }\n"
                            "QPushButton[morvaneRole=\"tonal\"]:hover { background: %3; }\n"
                            "QPushButton[morvaneRole=\"outlined\"] { background: transparent; color: %2;"
                            " border: 1px solid %4; border-radius: 12px; padding: 8px 18px; font-weight: 600; }\n"
                            "QPushButton[morvaneRole=\"outlined\"]:hover, QPushButton[morvaneRole=\"text\"]:hover"
                            " { background: %5; }\n"
                            "QPushButton[morvaneRole=\"text\"] { background: transparent; color: %2; border: none;"
                            " border-radius: 12px; padding: 8px 12px; font-weight: 600; }\n"
                            "QPushButton[morvaneRole=\"tonal\"]:disabled, QPushButton[morvaneRole=\"outlined\"]:disabled,"
                            " QPushButton[morvaneRole=\"text\"]:disabled { color: %6; border-color: %7; }\n")
                 .arg(rgba(theme.primary, 0.16), hex(theme.primary), rgba(theme.primary, 0.24), hex(theme.enabledBorder),
                      rgba(theme.primary, 0.08), hex(theme.hintText), hex(theme.divider));
    return sheet;
}

QPalette paletteFor(const MorvaneThemeData &theme)
{
    QPalette palette;
    palette.setColor(QPalette::Window, theme.background);
    palette.setColor(QPalette::WindowText, theme.onSurface);
    palette.setColor(QPalette::Base, theme.inputFill);
    palette.setColor(QPalette::AlternateBase, theme.surface);
    palette.setColor(QPalette::Text, theme.onSurface);
    palette.setColor(QPalette::Button, theme.surface);
    palette.setColor(QPalette::ButtonText, theme.onSurface);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, theme.primary);
    palette.setColor(QPalette::HighlightedText, theme.onPrimary);
    palette.setColor(QPalette::Link, theme.primary);
    palette.setColor(QPalette::PlaceholderText, theme.hint);
    palette.setColor(QPalette::ToolTipBase, theme.dialog);
    palette.setColor(QPalette::ToolTipText, theme.onSurface);
    QColor disabled = theme.onSurface;
    disabled.setAlphaF(0.38f);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

// Setting a sheet re-polishes the widget's whole tree: not needed when the widget already has
// these rules as its own, or inherits exactly them from the application with no sheet between.
bool needsOwnStyleSheet(const QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() == sheet)
        return false;
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        if (!at->styleSheet().isEmpty())
            return true;
    }
    return !qApp || qApp->styleSheet() != sheet;
}

// Re-polishing a styled widget (its parent moved, a style sheet set above it) puts back the
// palette it had when the style sheet first polished it, dropping its theme's. This puts the
// theme's palette back after each re-polish, which ends with the style change.
class ThemePaletteKeeper : public QObject
{
public:
    ThemePaletteKeeper(QWidget *widget, const QPalette &palette) : QObject(widget), m_palette(palette)
    {
        setObjectName(QStringLiteral("morvaneThemePaletteKeeper"));
        widget->installEventFilter(this);
    }

    void keep(const QPalette &palette) { m_palette = palette; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange && watched == parent())
            static_cast<QWidget *>(watched)->setPalette(m_palette);
        return false;
    }

private:
    QPalette m_palette;
};

} // namespace

const QColor MorvaneTheme::seed = QColor(0xFF168BFFu);

// The scheme colours not named by the brand are the tones a seeded scheme of
// 0xFF168BFF gives for each brightness.
MorvaneThemeData MorvaneTheme::light()
{
    MorvaneThemeData theme;
    theme.mode = ThemeMode::Light;
    theme.primary = QColor(0xFF0061A6u);
    theme.onPrimary = QColor(0xFFFFFFFFu);
    theme.surface = QColor(0xFFF7F9FCu);
    theme.onSurface = QColor(0xFF1A1C1Eu);
    theme.background = QColor(0xFFF3F6FAu);
    theme.card = QColor(0xFFFFFFFFu);
    theme.dialog = QColor(0xFFFFFFFFu);
    theme.drawer = QColor(0xFFFFFFFFu);
    theme.divider = QColor(0xFFDDE6F1u);
    theme.inputFill = QColor(0xFFF8FAFDu);
    theme.fieldLabel = QColor(0xFF526176u);
    theme.hint = QColor(0xFF7B8798u);
    theme.hintText = QColor(0xFF5D6877u);
    theme.enabledBorder = QColor(0xFFB8C4D4u);
    theme.titleMedium = QColor(0xFF172033u);
    theme.tertiary = QColor(0xFF6D5677u);
    theme.secondaryContainer = QColor(0xFFD6E3F7u);
    theme.palette = paletteFor(theme);
    // The same fixed colours give the same sheet: written once, not at every call.
    static const QString sheet = styleSheetFor(theme, QColor(0xFFDDE6F1u));
    theme.styleSheet = sheet;
    return theme;
}

MorvaneThemeData MorvaneTheme::dark()
{
    MorvaneThemeData theme;
    theme.mode = ThemeMode::Dark;
    theme.primary = QColor(0xFF9FCAFFu);
    theme.onPrimary = QColor(0xFF003258u);
    theme.surface = QColor(0xFF07111Fu);
    theme.onSurface = QColor(0xFFE2E2E6u);
    theme.background = QColor(0xFF020A16u);
    theme.card = QColor(0xFF111923u);
    theme.dialog = QColor(0xFF111923u);
    theme.drawer = QColor(0xFF07111Fu);
    // QColor(QRgb) drops the alpha: the default divider is on-surface at 12 %, not a solid light grey.
    theme.divider = QColor::fromRgba(0x1FE2E2E6u);
    theme.inputFill = QColor(0xFF0B1625u);
    theme.fieldLabel = QColor(0xFFBFCBDDu);
    theme.hint = QColor(0xFF8291A6u);
    theme.hintText = QColor(0xFF8C9AADu);
    theme.enabledBorder = QColor(0xFF526176u);
    theme.titleMedium = QColor(0xFFF4F7FBu);
    theme.tertiary = QColor(0xFFD9BDE3u);
    theme.secondaryContainer = QColor(0xFF3B4858u);
    theme.palette = paletteFor(theme);
    static const QString sheet = styleSheetFor(theme, QColor());
    theme.styleSheet = sheet;
    return theme;
}

MorvaneThemeData MorvaneTheme::forMode(ThemeMode mode)
{
    return mode == ThemeMode::Light ? light() : dark();
}

void MorvaneThemeData::applyToApplication() const
{
    const QString modeName = mode == ThemeMode::Light ? QStringLiteral("light") : QStringLiteral("dark");
    // The theme in force already (start-up sets the dark one before the stored choice is read, and
    // that choice is dark by default): setting it again would read the sheet anew and re-polish
    // every widget.
    if (qApp->property(kModeProperty).toString() == modeName && qApp->styleSheet() == styleSheet
        && QApplication::palette() == palette)
        return;
    // The palette first: the style sheet's polish reads it for every widget.
    qApp->setProperty(kModeProperty, modeName);
    QApplication::setPalette(palette);
    qApp->setStyleSheet(styleSheet);
}

void MorvaneThemeData::applyTo(QWidget *widget) const
{
    widget->setProperty(kModeProperty, mode == ThemeMode::Light ? QStringLiteral("light") : QStringLiteral("dark"));
    // Inside a styled parent, setting a style sheet re-polishes the widget and
    // drops its own palette: the palette goes on last, and again after each later re-polish.
    if (needsOwnStyleSheet(widget, styleSheet))
        widget->setStyleSheet(styleSheet);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    for (QObject *child : widget->children()) {
        if (auto *keeper = dynamic_cast<ThemePaletteKeeper *>(child)) {
            keeper->keep(palette);
            return;
        }
    }
    new ThemePaletteKeeper(widget, palette);
}

ThemeMode MorvaneTheme::modeAt(const QWidget *widget)
{
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        const QVariant mode = at->property(kModeProperty);
        if (mode.isValid())
            return mode.toString() == u"light" ? ThemeMode::Light : ThemeMode::Dark;
    }
    if (qApp) {
        const QVariant mode = qApp->property(kModeProperty);
        if (mode.isValid())
            return mode.toString() == u"light" ? ThemeMode::Light : ThemeMode::Dark;
    }
    if (const AppThemeController *controller = AppThemeScope::current())
        return controller->mode();
    return ThemeMode::Dark;
}
