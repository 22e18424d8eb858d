/*
 * Shows one entry in three modes that share the same widgets: read-only details of a selected
 * entry, editing an existing one, and typing a new one. The input fields come from SafeScreen and
 * are wrapped in SafeField, so the typed values are within the screen's reach and the buttons pass
 * none along. refresh() works out the mode from the entries flow and derives from it what is
 * visible, locked or enabled. Controls that mirror the screen's state are set with their signals
 * blocked, which keeps a redraw from looking like user input.
 */
#include "pages/safe/safe_entry_view.h"

#include "pages/safe/safe_field.h"
#include "pages/safe/safe_screen.h"
#include "pages/safe/safe_widgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

SafeEntryView::SafeEntryView(SafeScreen &screen)
    : SafeView(screen)
{
    setObjectName(QStringLiteral("safeEntryView"));
    QVBoxLayout *layout = safe_widgets::column(this, 14);
    m_heading = safe_widgets::label(QString(), safe_widgets::Kind::Heading, this);
    m_heading->setObjectName(QStringLiteral("safeEntryHeading"));
    layout->addWidget(m_heading);
    m_subheading = safe_widgets::label(QString(), safe_widgets::Kind::Body, this);
    layout->addWidget(m_subheading);
    m_title = new SafeField(screen, QStringLiteral("Titolo"), screen.titleField(), {});
    m_username = new SafeField(screen, QStringLiteral("Utente"), screen.usernameField(), {});
    m_password = new SafeField(screen, QStringLiteral("Password"), screen.passwordField(), {.secret = true});
    screen.titleField()->setObjectName(QStringLiteral("safeTitle"));
    screen.usernameField()->setObjectName(QStringLiteral("safeUsername"));
    screen.passwordField()->setObjectName(QStringLiteral("safePassword"));
    screen.notesField()->setObjectName(QStringLiteral("safeNotes"));
    for (SafeField *field : {m_title, m_username, m_password})
        layout->addWidget(field);

    // The box holds the toggle and the panel separately, so that closing the generator hides the
    // panel while the toggle stays in reach.
    m_generatorBox = new QWidget(this);
    QVBoxLayout *generator = safe_widgets::column(m_generatorBox, 10);
    m_generatorToggle = safe_widgets::outlined(QString(), QStringLiteral("sparkle"), m_generatorBox);
    m_generatorToggle->setObjectName(QStringLiteral("safeGeneratorToggle"));
    connect(m_generatorToggle, &QPushButton::clicked, &screen, &SafeScreen::toggleGenerator);
    generator->addWidget(m_generatorToggle, 0, Qt::AlignLeft);
    m_generatorPanel = new QWidget(m_generatorBox);
    QVBoxLayout *panel = safe_widgets::column(m_generatorPanel, 8);
    m_lengthLabel = safe_widgets::label(QString(), safe_widgets::Kind::Body, m_generatorPanel);
    panel->addWidget(m_lengthLabel);
    m_length = new QSlider(Qt::Horizontal, m_generatorPanel);
    m_length->setObjectName(QStringLiteral("safeGeneratorLength"));
    m_length->setAccessibleName(QStringLiteral("Lunghezza"));
    // Set before the connect below: a slider starts at 0, so this range lifts it to 8 and emits
    // valueChanged, which would overwrite the screen's length with 8.
    m_length->setRange(8, 64);
    m_length->setSingleStep(1);
    connect(m_length, &QSlider::valueChanged, &screen, &SafeScreen::setGeneratorLength);
    panel->addWidget(m_length);
    // The order matters: refresh() fills these boxes by position from an array in the same order.
    // A new option needs its place in both.
    const QList<std::pair<QString, SafeScreen::Option>> options{
        {QStringLiteral("Maiuscole"), SafeScreen::Option::Uppercase},
        {QStringLiteral("Minuscole"), SafeScreen::Option::Lowercase},
        {QStringLiteral("Numeri"), SafeScreen::Option::Digits},
        {QStringLiteral("Simboli"), SafeScreen::Option::Symbols},
        {QStringLiteral("Escludi caratteri simili (0, O, 1, I, l)"), SafeScreen::Option::ExcludeLookAlikes}};
    for (const auto &[text, option] : options) {
        auto *box = new QCheckBox(text, m_generatorPanel);
        // The init capture copies the option into the handler; a reference would point into a list
        // that is gone when the constructor returns.
        connect(box, &QCheckBox::toggled, &screen,
                [&screen, option = option](bool on) { screen.setGeneratorOption(option, on); });
        panel->addWidget(box);
        m_options.append(box);
    }
    m_noKind = safe_widgets::label(QStringLiteral("Seleziona almeno un tipo di caratteri."), safe_widgets::Kind::Body,
                                   m_generatorPanel);
    panel->addWidget(m_noKind);
    m_generate = safe_widgets::outlined(QStringLiteral("Genera una nuova password"), QStringLiteral("restart"),
                                        m_generatorPanel);
    m_generate->setObjectName(QStringLiteral("safeGenerate"));
    connect(m_generate, &QPushButton::clicked, &screen, &SafeScreen::generatePassword);
    panel->addWidget(m_generate, 0, Qt::AlignLeft);
    screen.generatedField()->setObjectName(QStringLiteral("safeGenerated"));
    // Locked once and for all: refresh() changes the lock of the entry's own fields but leaves
    // this one out, so a generated password can be shown but not typed over.
    m_generated = new SafeField(screen, QStringLiteral("Password generata"), screen.generatedField(),
                                {.locked = true, .secret = true, .ownShownFlag = true});
    panel->addWidget(m_generated);
    m_useGenerated =
        safe_widgets::outlined(QStringLiteral("Usa questa password"), QStringLiteral("check"), m_generatorPanel);
    m_useGenerated->setObjectName(QStringLiteral("safeUseGenerated"));
    // Generating fills a field of its own, and the entry's password stays as it is until this
    // click.
    connect(m_useGenerated, &QPushButton::clicked, &screen, &SafeScreen::useGeneratedPassword);
    panel->addWidget(m_useGenerated, 0, Qt::AlignLeft);
    panel->addWidget(safe_widgets::label(
        QStringLiteral("La password della voce cambia solo premendo “Usa questa password”. Premi poi "
                       "Salva per conservarla."),
        safe_widgets::Kind::Body, m_generatorPanel));
    generator->addWidget(m_generatorPanel);
    layout->addWidget(m_generatorBox);

    QPlainTextEdit *notes = screen.notesField();
    // Tab moves on to the next control instead of being typed into the notes, so the form can be
    // walked by keyboard.
    notes->setTabChangesFocus(true);
    // Room for five lines plus 24 pixels: a line spacing of 16 gives 16 * 5 + 24 = 104.
    notes->setFixedHeight(notes->fontMetrics().lineSpacing() * 5 + 24);
    m_notes = new SafeField(screen, QStringLiteral("Note riservate"), notes, {});
    layout->addWidget(m_notes);

    m_modify = safe_widgets::outlined(QStringLiteral("Modifica"), QStringLiteral("edit"), this);
    m_modify->setObjectName(QStringLiteral("safeModify"));
    connect(m_modify, &QPushButton::clicked, &screen, [&screen] {
        // The selection is read at the time of the click, not captured when the view is built, and
        // a click with nothing selected does nothing.
        if (const auto &selected = screen.entries().selected())
            screen.edit(*selected);
    });
    layout->addWidget(m_modify, 0, Qt::AlignLeft);
    m_confirmDelete = new QCheckBox(QStringLiteral("Voglio eliminare questa voce"), this);
    m_confirmDelete->setObjectName(QStringLiteral("safeConfirmDelete"));
    connect(m_confirmDelete, &QCheckBox::toggled, &screen, &SafeScreen::setDeleteConfirmed);
    layout->addWidget(m_confirmDelete);
    m_delete = safe_widgets::outlined(QStringLiteral("Elimina voce"), QStringLiteral("delete"), this);
    m_delete->setObjectName(QStringLiteral("safeDelete"));
    connect(m_delete, &QPushButton::clicked, &screen, &SafeScreen::remove);
    layout->addWidget(m_delete, 0, Qt::AlignLeft);
    m_save = safe_widgets::filled(QStringLiteral("Salva"), QStringLiteral("save"), this);
    m_save->setObjectName(QStringLiteral("safeSave"));
    connect(m_save, &QPushButton::clicked, &screen, &SafeScreen::save);
    layout->addWidget(m_save);
    m_backToList = safe_widgets::outlined(QStringLiteral("Torna all’elenco"), QStringLiteral("arrow_back"), this);
    m_backToList->setObjectName(QStringLiteral("safeBackToList"));
    connect(m_backToList, &QPushButton::clicked, &screen, &SafeScreen::leaveEditor);
    layout->addWidget(m_backToList);
}

// Sets every mode-dependent widget on each call, in both directions, because the same view goes
// from details to editing and back without being rebuilt.
void SafeEntryView::refresh()
{
    const SafeScreen::State &s = m_screen.state();
    const SafeSession &safe = m_screen.session();
    const SafeEntriesFlow &entries = m_screen.entries();
    // A selected entry means details, and it wins over edited(). Without a selection, edited()
    // tells an existing entry from a new one.
    const bool details = entries.selected().has_value();
    // Without an open area both flags are false, which hides the controls that change the entry.
    const bool writable = safe.openArea() && safe.openArea()->writable();
    const bool personal = safe.openArea() && safe.openArea()->ownerId().has_value();
    m_heading->setText(details    ? QStringLiteral("Dettagli · Sola lettura")
                       : entries.edited() ? QStringLiteral("Dettagli della voce")
                                  : QStringLiteral("Nuova voce"));
    m_subheading->setVisible(!details);
    m_subheading->setText(personal ? QStringLiteral("Cassaforte personale") : QStringLiteral("Cassaforte aziendale"));
    m_notes->setLabel(details ? QStringLiteral("Note") : QStringLiteral("Note riservate"));
    // In details the four fields are locked, in the other modes they are open. The lock is set
    // before each field's own refresh, so that it redraws with the current mode.
    for (SafeField *field : {m_title, m_username, m_password, m_notes}) {
        field->setLocked(details);
        field->refresh();
    }
    m_modify->setVisible(details && writable);
    m_modify->setEnabled(!s.busy);
    // The title can be read just when an entry is selected; otherwise the button is hidden and its
    // old tooltip does not matter.
    if (details)
        m_modify->setToolTip(QStringLiteral("Modifica ") + QString::fromUtf8(entries.selected()->content().title()));

    // Offered just where its result could be saved: not in details, and not in an area the user
    // can only read.
    m_generatorBox->setVisible(!details && writable);
    m_generatorToggle->setText(s.generatorOpen ? QStringLiteral("Chiudi generatore")
                                               : QStringLiteral("Genera password"));
    m_generatorToggle->setEnabled(!s.busy);
    m_generatorPanel->setVisible(s.generatorOpen);
    m_lengthLabel->setText(QStringLiteral("Lunghezza: %1 caratteri").arg(s.length));
    {
        // The screen's length is the one that counts; unblocked, setValue() would send it back
        // through setGeneratorLength() during a redraw.
        const QSignalBlocker blocker(m_length);
        m_length->setValue(s.length);
    }
    m_length->setEnabled(!s.busy);
    // Same order and same count as the options list in the constructor, since the loop below pairs
    // values[i] with m_options[i]. A box added there without a value here would read past the end
    // of the array.
    const bool values[] = {s.uppercase, s.lowercase, s.digits, s.symbols, s.excludeLookAlikes};
    for (int i = 0; i < m_options.size(); ++i) {
        const QSignalBlocker blocker(m_options[i]);
        m_options[i]->setChecked(values[i]);
        m_options[i]->setEnabled(!s.busy);
    }
    // The hint and the generate button follow the same canGenerate(), so whenever the message
    // shows, the button is off.
    m_noKind->setVisible(!m_screen.canGenerate());
    m_generate->setEnabled(!s.busy && m_screen.canGenerate());
    // The field's own text tells whether there is a generated password; once it is emptied, the
    // field and its button disappear together.
    const bool generated = !m_screen.generatedField()->text().isEmpty();
    m_generated->setVisible(generated);
    m_generated->refresh();
    m_useGenerated->setVisible(generated);
    m_useGenerated->setEnabled(!s.busy);

    // Deleting belongs to the editing of an existing entry: a new one has nothing to delete, and
    // details lead here through "Modifica".
    const bool existing = !details && entries.edited() && writable;
    m_confirmDelete->setVisible(existing);
    {
        const QSignalBlocker blocker(m_confirmDelete);
        // Restored from the flow, so a confirmation dropped there also clears the tick. Blocked,
        // or the redraw itself would call setDeleteConfirmed().
        m_confirmDelete->setChecked(entries.deleteConfirmed());
    }
    m_confirmDelete->setEnabled(!s.busy);
    m_delete->setVisible(existing);
    // Two steps are needed: the tick sets deleteConfirmed() through the screen, and the next
    // refresh enables the button.
    m_delete->setEnabled(!s.busy && entries.deleteConfirmed());
    m_save->setVisible(!details && writable);
    m_save->setEnabled(!s.busy);
    // Leaves the editor, so it is hidden in details, where nothing is being edited. Unlike the
    // save button it does not need a writable area.
    m_backToList->setVisible(!details);
    m_backToList->setEnabled(!s.busy);
}
