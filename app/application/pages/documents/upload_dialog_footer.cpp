/*
 * Builds the bottom strip of an upload dialog and later switches its state. `add` creates the
 * widgets, hangs them in the dialog's outer layout and returns a small struct of plain pointers to
 * them; `show` then works through those pointers. The widgets belong to Qt's parent tree, so the
 * struct may be copied freely but must not be used after the dialog is gone. `add` sets no
 * visibility or enabling itself, so `show` is also what establishes the first state.
 */
#include "pages/documents/upload_dialog_footer.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

UploadDialogFooter UploadDialogFooter::add(QDialog *dialog, QBoxLayout *outer, int cancelledCode,
                                           std::function<void()> onUpload)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(dialog->parentWidget() ? dialog->parentWidget() : dialog));
    UploadDialogFooter footer;
    footer.error = new Text(QString(), textStyleOf(13));
    footer.error->setObjectName(QStringLiteral("uploadError"));
    footer.error->setWordWrap(true);
    footer.error->setStyleSheet(QStringLiteral("color: %1;").arg(errorTextColor(MorvaneTheme::modeAt(dialog)).name()));
    outer->addWidget(footer.error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    footer.cancel = new QPushButton(translateUiLiteral(QStringLiteral("Annulla")), dialog);
    footer.cancel->setObjectName(QStringLiteral("cancel"));
    footer.cancel->setMinimumHeight(40);
    // Ends the dialog with the caller's own code, so the opener can tell a cancel from its other
    // results.
    QObject::connect(footer.cancel, &QPushButton::clicked, dialog, [dialog, cancelledCode] { dialog->done(cancelledCode); });
    buttons->addWidget(footer.cancel);
    footer.progress = new BusySpinner(18, theme.primary, dialog);
    footer.progress->setObjectName(QStringLiteral("uploadProgress"));
    buttons->addWidget(footer.progress);
    footer.upload = new QPushButton(QIcon(iconPixmap(QStringLiteral("cloud_upload"), theme.onPrimary, 18)),
                                    translateUiLiteral(QStringLiteral("Carica")), dialog);
    footer.upload->setObjectName(QStringLiteral("upload"));
    footer.upload->setMinimumHeight(40);
    // The `#upload` selector matches the object name set above, so renaming the button would drop
    // this style. The radius of 20 is half the minimum height of 40, which rounds the ends fully.
    footer.upload->setStyleSheet(
        QStringLiteral("QPushButton#upload { background: %1; color: %2; border: none; border-radius: 20px;"
                       " padding: 0 18px; font-weight: 600; } QPushButton#upload:disabled { background: %3; }")
            .arg(theme.primary.name(), theme.onPrimary.name(), theme.divider.name()));
    // The callback is moved into the connection and lives as long as it does. An empty one is
    // skipped, since calling an empty `std::function` throws.
    QObject::connect(footer.upload, &QPushButton::clicked, dialog, [onUpload = std::move(onUpload)] {
        if (onUpload)
            onUpload();
    });
    buttons->addWidget(footer.upload);
    outer->addLayout(buttons);
    return footer;
}

void UploadDialogFooter::show(const std::optional<QString> &message, bool ownMessage, bool saving,
                              bool uploadEnabled) const
{
    if (message) {
        if (ownMessage)
            error->setText(*message);
        else
            error->setPlainText(*message);
    }
    // Without a message the old text stays in the label, merely hidden.
    error->setVisible(message.has_value());
    cancel->setEnabled(!saving);
    // Saving wins over `uploadEnabled`: with both true the button is disabled, so a second click
    // cannot start another upload.
    upload->setEnabled(uploadEnabled && !saving);
    progress->setVisible(saving);
}
