#pragma once

#include <QColor>
#include <QToolButton>

#include <optional>

class AppThemeController;
class QVariantAnimation;

// The theme switch: a sun while the theme is dark, a moon while it is light,
// cross-fading on a change; a press toggles the theme of AppThemeScope. Its
// tooltips stay Italian in every language.
class MorvaneThemeIconButton : public QToolButton
{
    Q_OBJECT

public:
    enum class Glyph { Sun, Moon };

    explicit MorvaneThemeIconButton(std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);

    Glyph glyph() const { return m_glyph; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync(bool animate);
    QColor iconColor() const;

    AppThemeController *m_controller;
    std::optional<QColor> m_color;
    Glyph m_glyph = Glyph::Sun;
    Glyph m_previousGlyph = Glyph::Sun;
    QVariantAnimation *m_fade;
};
