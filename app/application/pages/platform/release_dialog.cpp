/*
 * Asks for the details of a new release in a modal form and hands them back as a draft; the
 * publishing is left to the caller. open() shows the dialog and waits, and the save button runs
 * validated(), which either fills in the error lines and keeps the dialog open or yields a draft.
 * That draft is stored in m_draft before the dialog is accepted, since open() copies it at that
 * moment. Cancelling gives an empty result.
 */
#include "pages/platform/release_dialog.h"

#include "l10n/translate_ui_literal.h"
#include "screen/in_window_dialog.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Fixes the width of the form inside the scroll area. The dialog opens 48 pixels wider, at 608,
// which leaves room around the form.
constexpr int kReleaseFormWidth = 560;

// Each pair is the visible label and then the stored value. The value goes into the item's user
// data, where validated() reads it through currentData(), so labels can be reworded without
// changing the draft.
QComboBox *choice(const QList<std::pair<QString, QString>> &entries, const QString &objectName)
{
    auto *box = new QComboBox;
    box->setObjectName(objectName);
    for (const auto &[label, value] : entries)
        box->addItem(label, value);
    return box;
}

} // namespace

// Builds the form from top to bottom: every helper appends to the same column, so the order of the
// calls is the order on screen.
ReleaseDialog::ReleaseDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("releaseDialog"));
    setWindowTitle(translateUiLiteral(QStringLiteral("Nuova release")));
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(new Text(QStringLiteral("Nuova release"), textStyleOf(20, QFont::Bold)));
    QScrollArea *scroll = formScrollArea(this);
    auto *form = new QWidget;
    form->setFixedWidth(kReleaseFormWidth);
    auto *column = new QVBoxLayout(form);
    column->setSpacing(6);
    const auto label = [column](const QString &literal) {
        column->addWidget(new Text(literal, textStyleOf(13, QFont::DemiBold)));
    };
    label(QStringLiteral("Piattaforma"));
    m_platform = choice({{QStringLiteral("Windows"), QStringLiteral("windows")},
                         {QStringLiteral("Web"), QStringLiteral("web")},
                         {QStringLiteral("Android"), QStringLiteral("android")},
                         {QStringLiteral("iOS"), QStringLiteral("ios")}},
                        QStringLiteral("releasePlatform"));
    column->addWidget(m_platform);
    label(QStringLiteral("Canale"));
    m_channel = choice({{QStringLiteral("Developer"), QStringLiteral("developer")},
                        {QStringLiteral("Beta"), QStringLiteral("beta")},
                        {QStringLiteral("Stable"), QStringLiteral("stable")}},
                       QStringLiteral("releaseChannel"));
    column->addWidget(m_channel);
    const QColor error = errorTextColor(MorvaneTheme::modeAt(this));
    // Creates the line empty and hidden, straight below the field added last; validated() fills
    // and shows it. The colour is captured by reference, so the helper is usable only within this
    // constructor.
    const auto errorLine = [column, &error](const QString &objectName) {
        Text *line = Text::plain(QString(), textStyleOf(12, QFont::Normal, error));
        line->setObjectName(objectName);
        line->hide();
        column->addWidget(line);
        return line;
    };
    m_version = field(column, QStringLiteral("releaseVersion"), QStringLiteral("Versione"), QStringLiteral("1.0.1"));
    m_versionError = errorLine(QStringLiteral("releaseVersionError"));
    m_build = field(column, QStringLiteral("releaseBuild"), QStringLiteral("Build"));
    m_build->setText(QStringLiteral("1"));
    m_build->setInputMethodHints(Qt::ImhDigitsOnly);
    m_buildError = errorLine(QStringLiteral("releaseBuildError"));
    m_downloadUrl = field(column, QStringLiteral("releaseDownloadUrl"), QStringLiteral("URL download"));
    m_sha256 = field(column, QStringLiteral("releaseSha256"), QStringLiteral("SHA-256"));
    m_minimumVersion = field(column, QStringLiteral("releaseMinimumVersion"), QStringLiteral("Versione minima"));
    label(QStringLiteral("Note release"));
    m_notes = new QPlainTextEdit;
    m_notes->setObjectName(QStringLiteral("releaseNotes"));
    // Sizes the notes by the font, from three to six lines plus 16 pixels: with a line spacing of
    // 20 the box is between 76 and 136 pixels high.
    const int line = m_notes->fontMetrics().lineSpacing();
    m_notes->setMinimumHeight(3 * line + 16);
    m_notes->setMaximumHeight(6 * line + 16);
    column->addWidget(m_notes);
    auto *mandatoryRow = new QHBoxLayout;
    mandatoryRow->addWidget(new Text(QStringLiteral("Aggiornamento obbligatorio"), textStyleOf(14)), 1);
    m_mandatory = new SwitchToggle;
    m_mandatory->setObjectName(QStringLiteral("releaseMandatory"));
    mandatoryRow->addWidget(m_mandatory);
    column->addLayout(mandatoryRow);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    const DialogButtons buttons = DialogButtons::make(this, this, QStringLiteral("Pubblica"));
    // The single equals sign is meant: it stores the result and then tests whether it holds a
    // draft. m_draft has to be set before accept(), because the handler in open() reads it while
    // the dialog is closing.
    connect(buttons.save, &QPushButton::clicked, this, [this] {
        if ((m_draft = validated()))
            accept();
    });
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(buttons.cancel);
    row->addWidget(buttons.save);
    outer->addLayout(row);
    resize(kReleaseFormWidth + 48, 640);
}

// Adds a caption and an edit below it and returns the edit, which belongs to the form once the
// column is installed there. The caption also serves as the accessible name. The hint is only a
// placeholder: a version field showing "1.0.1" is still empty for validated().
QLineEdit *ReleaseDialog::field(QVBoxLayout *column, const QString &objectName, const QString &label,
                                const QString &hint)
{
    column->addWidget(new Text(label, textStyleOf(13, QFont::DemiBold)));
    auto *edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(translateUiLiteral(label));
    column->addWidget(edit);
    return edit;
}

// Checks both required fields before giving up, so two mistakes are reported in one go. The build
// must be a whole decimal number that fits in 64 bits: " 42 " is trimmed and gives 42, while an
// empty field, "12a" or a number too large is refused.
std::optional<AppReleaseAdminService::Draft> ReleaseDialog::validated()
{
    const QString version = m_version->text().trimmed();
    bool whole = false;
    const qint64 build = m_build->text().trimmed().toLongLong(&whole, 10);
    // These two messages are shown as they stand.
    m_versionError->setPlainText(QStringLiteral("Versione obbligatoria"));
    // Set on every attempt, so a message from an earlier try disappears as soon as its field is
    // right, even when the other one still fails.
    m_versionError->setVisible(version.isEmpty());
    m_buildError->setPlainText(QStringLiteral("Numero build non valido"));
    m_buildError->setVisible(!whole);
    if (version.isEmpty() || !whole)
        return std::nullopt;
    AppReleaseAdminService::Draft draft;
    draft.platform = m_platform->currentData().toString();
    draft.channel = m_channel->currentData().toString();
    draft.version = version;
    draft.buildNumber = build;
    // The address, the checksum, the notes and the minimum version go into the draft as typed,
    // without trimming or checks.
    draft.downloadUrl = m_downloadUrl->text();
    draft.sha256 = m_sha256->text();
    draft.releaseNotes = m_notes->toPlainText();
    draft.mandatory = m_mandatory->isChecked();
    draft.minimumVersion = m_minimumVersion->text();
    return draft;
}

// The accepted handler writes into a local of this coroutine, which stays valid because the frame
// is suspended until the dialog has closed. If the dialog is dismissed, the handler does not run
// and the result stays empty. The dialog is parented to the top-level window of the given widget,
// or to nothing if that is null.
QCoro::Task<std::optional<AppReleaseAdminService::Draft>> ReleaseDialog::open(QWidget *parent)
{
    auto *dialog = new ReleaseDialog(parent ? parent->window() : nullptr);
    const QPointer<ReleaseDialog> alive(dialog);
    std::optional<AppReleaseAdminService::Draft> draft;
    // The dialog is deleted once closed: keep its result as it closes.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, &draft] { draft = dialog->m_draft; });
    co_await showInWindowDialog(dialog);
    co_return draft;
}
