#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

enum class ThemeMode { Light, Dark };

// One complete theme: a palette for the widgets' roles and a style sheet for
// what a palette cannot say (radii, borders, input fields). Pages mark their
// cards, top bars, drawers and field labels with the property "morvaneRole"
// ("card", "topBar", "drawer", "fieldLabel", "titleMedium").
struct MorvaneThemeData
{
    ThemeMode mode = ThemeMode::Dark;
    QColor primary;
    QColor onPrimary;
    QColor surface;
    QColor onSurface;
    QColor background;
    QColor card;
    QColor dialog;
    QColor drawer;
    QColor divider;
    QColor inputFill;
    QColor fieldLabel;
    QColor hint;
    // The hint's shade for help lines and subtitles that are read, not typed over: the nearest
    // shade of the hint that reaches 4.5:1 on cards, the page and a selected option's tint.
    QColor hintText;
    QColor enabledBorder;
    QColor titleMedium;
    // Accents beside the primary: `tertiary` for the calendar's survey bars and day markers (read
    // as text on cards, so at least 4.5:1 on them) and `secondaryContainer` for the ring around today.
    QColor tertiary;
    QColor secondaryContainer;
    QPalette palette;
    QString styleSheet;

    bool isDark() const { return mode == ThemeMode::Dark; }
    // Gives the whole application this theme (palette and style sheet), windows,
    // dialogs, menus and scroll bars alike; set before the first window and on
    // every theme change.
    void applyToApplication() const;
    // Keeps `widget` and everything inside it in this theme whatever the
    // application's (the sign-in page stays dark); MorvaneTheme::modeAt then
    // reports this mode for them.
    void applyTo(QWidget *widget) const;
};

class MorvaneTheme final
{
public:
    MorvaneTheme() = delete;

    static const QColor seed;
    static MorvaneThemeData light();
    static MorvaneThemeData dark();
    static MorvaneThemeData forMode(ThemeMode mode);

    // The mode in force for `widget`: the nearest ancestor (or itself) a theme
    // was applied to, else the application's theme, else the current
    // AppThemeScope, else dark.
    static ThemeMode modeAt(const QWidget *widget);
};
