/*
 * Lists the other users or devices of the open area and, once a row is selected, swaps the list
 * for a detail panel that authorizes or revokes it. Account mode decides which of the two is
 * shown: users, told apart by "user_id", or devices, told apart by "id" and checked through a
 * fingerprint. Input goes to SafeScreen, and refresh() reads the result back from its state,
 * session and devices flow. The widgets hold no decision of their own, so each refresh overwrites
 * what they show.
 */
#include "pages/safe/safe_devices_view.h"

#include "pages/safe/safe_screen.h"
#include "pages/safe/safe_widgets.h"

#include "services/safe/safe_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// A row with no "email", or one that is not a string, gives an empty text and is shown as
// "Utente", so a card or title is never blank.
QString emailOf(const QJsonObject &row)
{
    const QString email = row.value(QStringLiteral("email")).toString();
    return email.isEmpty() ? QStringLiteral("Utente") : email;
}

} // namespace

SafeDevicesView::SafeDevicesView(SafeScreen &screen)
    : SafeView(screen)
{
    setObjectName(QStringLiteral("safeDevicesView"));
    QVBoxLayout *layout = safe_widgets::column(this, 14);
    m_heading = safe_widgets::label(QString(), safe_widgets::Kind::Heading, this);
    layout->addWidget(m_heading);
    m_list = new QWidget(this);
    // Called for the layout it installs on m_list: refresh() later reaches it through
    // m_list->layout().
    safe_widgets::column(m_list, 10);
    layout->addWidget(m_list);

    m_detail = new QWidget(this);
    QVBoxLayout *detail = safe_widgets::column(m_detail, 12);
    m_rowTitle = safe_widgets::label(QString(), safe_widgets::Kind::Title, m_detail);
    detail->addWidget(m_rowTitle);
    m_compareText = safe_widgets::label(
        QStringLiteral("Confronta questo codice con quello mostrato dalla cassaforte sul dispositivo da "
                       "collegare."),
        safe_widgets::Kind::Body, m_detail);
    detail->addWidget(m_compareText);
    m_fingerprint = safe_widgets::selectable(QString(), m_detail);
    m_fingerprint->setObjectName(QStringLiteral("safeRowFingerprint"));
    detail->addWidget(m_fingerprint);
    m_compared = new QCheckBox(QStringLiteral("Ho confrontato i codici: coincidono"), m_detail);
    m_compared->setObjectName(QStringLiteral("safeCodesCompared"));
    // The tick is kept by the screen's devices flow, not by this box; refresh() sets the box from
    // codesCompared().
    connect(m_compared, &QCheckBox::toggled, &screen, &SafeScreen::setCodesCompared);
    detail->addWidget(m_compared);
    m_access = new QComboBox(m_detail);
    m_access->setObjectName(QStringLiteral("safeAccess"));
    m_access->setAccessibleName(QStringLiteral("Accesso"));
    m_access->addItem(QStringLiteral("Lettura"), QStringLiteral("read"));
    m_access->addItem(QStringLiteral("Lettura e modifica"), QStringLiteral("edit"));
    m_access->addItem(QStringLiteral("Amministrazione cassaforte"), QStringLiteral("admin"));
    // Connected after the items are added: the first addItem() moves the index from -1 to 0, which
    // would otherwise reach setChosenAccess() as if the user had picked "read". The item's data is
    // sent, not its translated text.
    connect(m_access, &QComboBox::currentIndexChanged, &screen,
            [this](int index) { m_screen.setChosenAccess(m_access->itemData(index).toString()); });
    detail->addWidget(m_access);
    m_authorize = safe_widgets::filled(QString(), QStringLiteral("link"), m_detail);
    m_authorize->setObjectName(QStringLiteral("safeAuthorize"));
    connect(m_authorize, &QPushButton::clicked, &screen, &SafeScreen::authorizeDevice);
    detail->addWidget(m_authorize);
    m_revoke =
        safe_widgets::outlined(QStringLiteral("Revoca accesso all’utente"), QStringLiteral("person_remove"), m_detail);
    m_revoke->setObjectName(QStringLiteral("safeRevoke"));
    connect(m_revoke, &QPushButton::clicked, &screen, &SafeScreen::revokeDeviceUser);
    detail->addWidget(m_revoke);
    layout->addWidget(m_detail);

    m_backToList = safe_widgets::outlined(QStringLiteral("Torna all’elenco"), QStringLiteral("arrow_back"), this);
    m_backToList->setObjectName(QStringLiteral("safeRowsBack"));
    connect(m_backToList, &QPushButton::clicked, &screen, &SafeScreen::closeRows);
    layout->addWidget(m_backToList);
}

// Runs in two halves: first the list, filled just when no row is selected, then the detail panel,
// whose widgets are set even while it is hidden.
void SafeDevicesView::refresh()
{
    const SafeScreen::State &s = m_screen.state();
    const SafeSession &safe = m_screen.session();
    const SafeDevicesFlow &devices = m_screen.devices();
    const bool account = m_screen.accountMode();
    m_heading->setText(account ? QStringLiteral("Utenti autorizzati") : QStringLiteral("Dispositivi e accessi"));
    safe_widgets::clear(m_list->layout());
    // With no service or device in the session the id stays empty, and the comparisons below then
    // work against an empty text instead of failing.
    const QString viewerUser = safe.service() ? safe.service()->userId() : QString();
    const QString viewerDevice = safe.device() ? safe.device()->deviceId() : QString();
    m_list->setVisible(!devices.selected());
    // rows() may hold nothing, and then neither cards nor the "nobody else" message appear: an
    // absent list is not the same as an empty one.
    if (!devices.selected() && devices.rows()) {
        int shown = 0;
        for (const QJsonObject &row : *devices.rows()) {
            // The viewer's own row is left out, matched by user in account mode and by device
            // otherwise. In device mode another device of the same user is therefore still listed.
            const bool viewer = account ? row.value(QStringLiteral("user_id")).toString() == viewerUser
                                        : row.value(QStringLiteral("id")).toString() == viewerDevice;
            if (viewer)
                continue;
            // In account mode an empty "access" means the user has no access yet; in device mode
            // the line shows the device id.
            const QString subtitle = account ? (row.value(QStringLiteral("access")).toString().isEmpty()
                                                    ? QStringLiteral("Accesso non abilitato")
                                                    : QStringLiteral("Accesso abilitato"))
                                             : row.value(QStringLiteral("id")).toString();
            QPushButton *card = safe_widgets::card(account ? QStringLiteral("person") : QStringLiteral("devices"),
                                                   emailOf(row), subtitle, m_list);
            card->setObjectName(QStringLiteral("safeRow"));
            card->setEnabled(!s.busy);
            // The row is copied into the handler, so the card keeps working on its own data after
            // this loop ends.
            connect(card, &QPushButton::clicked, &m_screen, [&screen = m_screen, row] { screen.selectRow(row); });
            m_list->layout()->addWidget(card);
            ++shown;
        }
        // Counts the cards, not the rows: a list holding just the viewer has one row but no card,
        // and still needs the message.
        if (shown == 0)
            m_list->layout()->addWidget(
                safe_widgets::label(account ? QStringLiteral("Nessun altro utente aziendale disponibile.")
                                            : QStringLiteral("Apri prima la cassaforte sul dispositivo da "
                                                             "collegare e configura il suo PIN."),
                                    safe_widgets::Kind::Large, m_list));
    }

    m_detail->setVisible(devices.selected().has_value());
    // With nothing selected an empty object stands in, so the reads below give empty texts in a
    // hidden panel instead of needing a check each.
    const QJsonObject row = devices.selected().value_or(QJsonObject());
    m_rowTitle->setText(emailOf(row));
    m_compareText->setVisible(!account);
    m_fingerprint->setVisible(!account);
    m_fingerprint->setText(row.value(QStringLiteral("fingerprint")).toString());
    m_compared->setVisible(!account);
    {
        // Without the blocker setChecked() would emit toggled, and a mere redraw would call
        // setCodesCompared() as if the user had clicked.
        const QSignalBlocker blocker(m_compared);
        m_compared->setChecked(devices.codesCompared());
    }
    m_compared->setEnabled(!s.busy);
    // The access choice and the revoke button exist just in a company area, one without an owner
    // id, and not for the viewer's own user, whose other devices can still be selected.
    const bool companyArea = safe.openArea() && !safe.openArea()->ownerId();
    const bool otherUser = row.value(QStringLiteral("user_id")).toString() != viewerUser;
    m_access->setVisible(companyArea && otherUser);
    {
        const QSignalBlocker blocker(m_access);
        // findData() gives -1 for an access not in the box, and max() turns that into 0, the
        // "read" item; "edit" gives 1. The blocker keeps this from coming back as a user's choice.
        m_access->setCurrentIndex(std::max(0, m_access->findData(devices.chosenAccess())));
    }
    m_access->setEnabled(!s.busy);
    m_authorize->setText(account ? QStringLiteral("Salva permessi") : QStringLiteral("Autorizza e collega"));
    m_authorize->setEnabled(!s.busy && devices.codesCompared());
    // Revoking also needs an access to take away: a user whose "access" is empty gets the choice
    // above but not this button.
    m_revoke->setVisible(companyArea && otherUser && !row.value(QStringLiteral("access")).toString().isEmpty());
    m_revoke->setEnabled(!s.busy);
    m_backToList->setEnabled(!s.busy);
}
