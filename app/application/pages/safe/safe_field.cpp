/*
 * Wraps a text widget supplied by the caller in a captioned row with its tool buttons. Both
 * constructors end in build(), which creates the buttons once; after that only refresh() changes
 * their state. The field keeps no copy of the busy, writable or shown flags: a click goes to
 * SafeScreen, and the result appears here when refresh() reads the screen again.
 */
#include "pages/safe/safe_field.h"

#include "pages/safe/safe_screen.h"
#include "pages/safe/safe_widgets.h"

#include "widgets/controls/svg_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

SafeField::SafeField(SafeScreen &screen, const QString &label, QLineEdit *field, Options options)
    : m_screen(&screen)
    , m_label(label)
    , m_line(field)
    , m_options(options)
{
    build(label, field);
}

SafeField::SafeField(SafeScreen &screen, const QString &label, QPlainTextEdit *field, Options options)
    : m_screen(&screen)
    , m_label(label)
    , m_text(field)
    , m_options(options)
{
    build(label, field);
}

void SafeField::build(const QString &label, QWidget *field)
{
    QVBoxLayout *layout = safe_widgets::column(this, 4);
    m_caption = safe_widgets::label(label, safe_widgets::Kind::Body, this);
    layout->addWidget(m_caption);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    // setParent() makes this widget the owner of the field, but also hides it, which is why show()
    // is called explicitly below.
    field->setParent(this);
    field->setAccessibleName(label);
    QFont font = field->font();
    font.setPointSize(13);
    field->setFont(font);
    field->show();
    row->addWidget(field, 1);
    const QColor ink = palette().color(QPalette::WindowText);
    const auto tool = [this, ink, row](const QString &icon, const QString &tip) {
        auto *button = new QToolButton(this);
        button->setIcon(QIcon(iconPixmap(icon, ink, 22)));
        // The pixmap is painted in a fixed colour, so the icon's name is stored on the button too;
        // refresh() updates both together for the show button.
        button->setProperty(safe_widgets::kIconProperty, icon);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setMinimumSize(44, 44);
        button->setAutoRaise(true);
        row->addWidget(button, 0, Qt::AlignTop);
        return button;
    };
    if (m_options.secret) {
        m_show = tool(QStringLiteral("eye_open"), QStringLiteral("Mostra password"));
        // The screen is the context object and the button a child of this field, so the connection
        // ends with whichever goes first and the captured pointer stays valid.
        connect(m_show, &QToolButton::clicked, m_screen,
                [this] { m_options.ownShownFlag ? m_screen->toggleGeneratedShown() : m_screen->togglePasswordShown(); });
    }
    // Decided once, from the label given at construction: a later setLabel() neither adds nor
    // removes buttons.
    if (m_options.secret || label == QLatin1String("Utente")) {
        m_copy = tool(QStringLiteral("content_copy"), QStringLiteral("Copia ") + label);
        connect(m_copy, &QToolButton::clicked, m_screen, [this] { m_screen->copyField(text(), m_label); });
        // pasteField() takes a QLineEdit, so a multi-line field gets no paste button.
        if (m_line) {
            m_paste = tool(QStringLiteral("clipboard"), QStringLiteral("Incolla ") + label);
            connect(m_paste, &QToolButton::clicked, m_screen, [this] { m_screen->pasteField(m_line); });
        }
    }
    layout->addLayout(row);
}

void SafeField::setLabel(const QString &label)
{
    // The copy button passes m_label to the screen at click time, so it has to change along with
    // the caption.
    m_label = label;
    m_caption->setText(label);
    if (m_line)
        m_line->setAccessibleName(label);
    else
        m_text->setAccessibleName(label);
}

QString SafeField::text() const
{
    return m_line ? m_line->text() : m_text->toPlainText();
}

void SafeField::refresh()
{
    const SafeScreen::State &s = m_screen->state();
    const SafeSession &safe = m_screen->session();
    const bool writable = safe.openArea() && safe.openArea()->writable();
    // With no open area, writable is false and the field is read-only. A field that is not locked,
    // in a writable area, turns read-only while the screen is busy and editable again on the next
    // refresh().
    const bool readOnly = m_options.locked || s.busy || !writable;
    const bool shown = m_options.ownShownFlag ? s.generatedShown : s.passwordShown;
    if (m_line) {
        m_line->setReadOnly(readOnly);
        if (m_options.secret) {
            m_line->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
            // Hidden and read-only: nothing to select, so nothing to drag out.
            m_line->setContextMenuPolicy(readOnly && !shown ? Qt::NoContextMenu : Qt::DefaultContextMenu);
            m_line->setDragEnabled(false);
        }
    } else {
        m_text->setReadOnly(readOnly);
    }
    if (m_show) {
        m_show->setEnabled(!s.busy);
        // Tip and icon name what a click will do, not the present state: a visible password gets
        // "Nascondi" and eye_off.
        const QString tip = shown ? QStringLiteral("Nascondi password") : QStringLiteral("Mostra password");
        m_show->setToolTip(tip);
        m_show->setAccessibleName(tip);
        const QString icon = shown ? QStringLiteral("eye_off") : QStringLiteral("eye_open");
        m_show->setProperty(safe_widgets::kIconProperty, icon);
        m_show->setIcon(QIcon(iconPixmap(icon, m_show->palette().color(QPalette::ButtonText), 22)));
    }
    if (m_copy)
        m_copy->setEnabled(!s.busy);
    if (m_paste) {
        // Hidden where pasting cannot apply, merely disabled while busy, so the row does not
        // change its layout during a short operation.
        m_paste->setVisible(writable && !m_options.locked);
        m_paste->setEnabled(!s.busy);
    }
}
