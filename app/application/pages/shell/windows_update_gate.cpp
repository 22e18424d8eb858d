/*
 * Looks for a newer release once, after the gate is first shown, and offers it in a dialog inside
 * the window. WindowsUpdateGate runs the check and waits for the dialog to close;
 * WindowsUpdateDialog starts the download and returns to its buttons when that fails. Both work on
 * the same WindowsUpdateService, which is how the gate can cancel a download the dialog began. A
 * failed check is only logged, and the application goes on without an update.
 */
#include "pages/shell/windows_update_gate.h"

#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "services/update/windows_update_service.h"
#include "services/log.h"
#include "utils/app_exception.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "widgets/text/text.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

// Builds the dialog in its idle state. A mandatory update loses the close button here, the "later"
// button in setBusy() and dismissal in reject(); all three are needed to keep it open.
WindowsUpdateDialog::WindowsUpdateDialog(WindowsUpdateInfo info, std::shared_ptr<WindowsUpdateService> service,
                                         QWidget *parent)
    : QDialog(parent)
    , m_info(std::move(info))
    , m_service(std::move(service))
    , m_busyArea(new QWidget(this))
    , m_progress(new QProgressBar(m_busyArea))
    , m_laterButton(new QPushButton(this))
    , m_installButton(new QPushButton(this))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("windowsUpdateDialog"));
    setModal(true);
    setMinimumWidth(420);
    const QString titleLiteral = QStringLiteral("Aggiornamento Morvane ");
    setWindowTitle(translateUiPrefix(titleLiteral, m_info.version()));
    if (m_info.mandatory())
        setWindowFlag(Qt::WindowCloseButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(0);
    auto *titleText = new Text(QString(), TextStyle{20.0, QFont::DemiBold, std::nullopt, std::nullopt}, Qt::AlignLeft,
                               Text::Overflow::Clip, 0, this);
    titleText->setText(titleLiteral, m_info.version());
    titleText->setObjectName(QStringLiteral("updateTitle"));
    layout->addWidget(titleText);
    layout->addSpacing(16);
    auto *body = new Text(QStringLiteral("È disponibile una nuova versione di Morvane."), this);
    body->setWordWrap(true);
    layout->addWidget(body);
    if (!m_info.notes().isEmpty()) {
        layout->addSpacing(12);
        auto *notes = Text::plain(m_info.notes(), this); // the release's own notes
        notes->setObjectName(QStringLiteral("updateNotes"));
        notes->setWordWrap(true);
        layout->addWidget(notes);
    }

    auto *busyLayout = new QVBoxLayout(m_busyArea);
    busyLayout->setContentsMargins(0, 18, 0, 0);
    busyLayout->setSpacing(0);
    m_progress->setRange(0, 0); // indeterminate
    m_progress->setTextVisible(false);
    busyLayout->addWidget(m_progress);
    busyLayout->addSpacing(8);
    busyLayout->addWidget(new Text(QStringLiteral("Download e verifica aggiornamento…"), m_busyArea));
    layout->addWidget(m_busyArea);

    layout->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_laterButton->setObjectName(QStringLiteral("updateLater"));
    m_installButton->setObjectName(QStringLiteral("updateInstall"));
    m_installButton->setIcon(
        QIcon::fromTheme(QStringLiteral("system-software-update"), style()->standardIcon(QStyle::SP_BrowserReload)));
    m_installButton->setDefault(true);
    buttons->addWidget(m_laterButton);
    buttons->addWidget(m_installButton);
    layout->addLayout(buttons);

    // Names QDialog::reject() outright and so skips the override below. That is harmless for a
    // mandatory update, whose "later" button is hidden.
    connect(m_laterButton, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    connect(m_installButton, &QPushButton::clicked, this, [this] { install(); });
    retranslate();
    // Comes after retranslate() because it ends in adjustSize(), which needs the button texts in
    // place.
    setBusy(false);
}

// QDialog sends Escape and the closing of the window through here, so returning early keeps a
// mandatory update on screen.
void WindowsUpdateDialog::reject()
{
    if (m_info.mandatory())
        return;
    QDialog::reject();
}

void WindowsUpdateDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void WindowsUpdateDialog::retranslate()
{
    m_laterButton->setText(translateUiLiteral(QStringLiteral("Più tardi")));
    m_installButton->setText(translateUiLiteral(QStringLiteral("Aggiorna ora")));
}

// Switches between the buttons and the progress area, and fits the dialog's size to what is then
// visible. An optional update can still be dismissed through reject() while busy; the gate then
// cancels the download.
void WindowsUpdateDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_busyArea->setVisible(busy);
    m_laterButton->setVisible(!m_info.mandatory() && !busy);
    m_installButton->setEnabled(!busy);
    adjustSize();
}

// Downloads and installs the update. Success leaves the dialog busy, since only the failure path
// brings the buttons back.
QCoro::Task<> WindowsUpdateDialog::install()
{
    // A second call during a download does nothing, so one dialog never runs two at a time.
    if (m_busy)
        co_return;
    const auto self = m_scope.self(this);
    setBusy(true);
    try {
        auto installing = m_service->downloadAndInstall(m_info);
        co_await std::move(installing);
    } catch (const std::exception &error) {
        // The dialog may have been destroyed or dismissed during the download; a failure is then
        // not reported.
        if (!self || !isVisible())
            co_return;
        setBusy(false);
        // The search for a message host starts at the parent, which for the gate's dialog is the
        // window it was created for, and at the dialog itself only when it has no parent.
        if (MessageHost *host = MessageHost::of(parentWidget() ? parentWidget() : this))
            host->showSnackBar(translateUiPrefix(QStringLiteral("Aggiornamento non riuscito: "), errorText(error)));
    }
}

// Without a service passed in, the gate creates its own.
WindowsUpdateGate::WindowsUpdateGate(QWidget *child, QWidget *parent, std::shared_ptr<WindowsUpdateService> service)
    : PassThroughContainer(child, parent)
    , m_service(service ? std::move(service) : std::make_shared<WindowsUpdateService>())
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("WindowsUpdateGate"));
}

WindowsUpdateGate::~WindowsUpdateGate()
{
    m_scope.end(); // before the dialog goes, whose end the check is waiting for
    // The dialog is created with window() as its parent, not the gate, so it would not go with the
    // gate by itself. Deleting a null pointer does nothing when no dialog is left.
    delete m_dialog.data();
}

void WindowsUpdateGate::showEvent(QShowEvent *event)
{
    PassThroughContainer::showEvent(event);
    // A widget gets a show event each time it is shown again; the flag limits the gate to one
    // check in its lifetime.
    if (m_checkScheduled)
        return;
    m_checkScheduled = true;
    // After the frame that showed the gate, whatever the sign-in state.
    QTimer::singleShot(0, this, [this] { _check(); });
}

// Runs the check and, when there is a release to offer, the dialog. checkFinished() is emitted
// once on each path where the gate is still alive, and not at all when it was destroyed during a
// wait.
QCoro::Task<> WindowsUpdateGate::_check()
{
    const auto self = m_scope.self(this);
    std::optional<WindowsUpdateInfo> info;
    try {
        auto checking = m_service->checkForUpdate();
        info = co_await std::move(checking);
    } catch (const ManifestStatusException &error) {
        // Also in the check log; the application goes on without an update.
        if (error.status() == 404)
            qCInfo(lcUpdate) << "no release is published on the update channel; nothing to install";
        else
            qCInfo(lcUpdate).noquote() << "update check did not complete:" << logText(error);
    } catch (const std::exception &error) {
        // info stays empty after a failure, so the code below treats it like a check that found
        // nothing.
        qCInfo(lcUpdate).noquote() << "update check did not complete:" << logText(error);
    }
    // Members may be read only after this test, because the gate can be destroyed while the check
    // is waiting.
    if (!self)
        co_return;
    // A gate hidden by the time the answer arrives shows no dialog, and a later show does not ask
    // again.
    if (!info || !isVisible()) {
        emit checkFinished();
        co_return;
    }
    auto *dialog = new WindowsUpdateDialog(*info, m_service, window());
    // Kept so that the destructor can delete a dialog that is still open.
    m_dialog = dialog;
    // Unattended runs (the end-to-end update test) accept at once, as a click would; only for a
    // manifest served by this machine, so that a stray variable cannot install a real release unasked.
    if (qEnvironmentVariableIntValue("MORVANE_UPDATE_AUTO_ACCEPT") == 1
        && WindowsUpdateService::isLoopbackUrl(QUrl(m_service->environment().manifestUrl.trimmed())))
        QTimer::singleShot(0, dialog, [dialog] { dialog->install(); });
    // Suspends until the dialog has closed, without blocking the event loop, so the download and
    // the rest of the window go on meanwhile.
    co_await showInWindowDialog(dialog);
    if (!self)
        co_return;
    // A dismissed optional update must not end the application later.
    m_service->cancelDownload();
    emit checkFinished();
}
