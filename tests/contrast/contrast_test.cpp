/*
 * Opens the application's pages and dialogs against a test backend, renders each one to an image
 * and checks that texts and icon-only controls stand out from their background, in the light and
 * the dark theme. A table of rows says how to build each view; openWindow() puts it in a fresh
 * window, signs in where needed and waits until loading ends, and measure() reads the pixels. A
 * second pass opens most rows in English and looks for literals left in Italian. Two smaller tests
 * check menus and check boxes. The fixture data is written once in initTestCase(), before any row
 * opens, and the rows' lambdas read it from the fixture and a few globals.
 */
#include "support/await.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/role_permissions.h"
#include "support/screenshots.h"
#include "support/software_passkeys.h"
#include "support/test_backend.h"
#include "support/wait_times.h"
#include "theme/app_theme_controller.h"
#include "theme/app_theme_scope.h"

#include "backend_client/backend_client.h"
#include "main/authenticated_home.h"
#include "models/company/company.h"
#include "models/configuration/backend_configuration.h"
#include "pages/account/account_info_page.h"
#include "pages/activities/activities_page.h"
#include "pages/activities/activity_dialog.h"
#include "pages/activities/activity_worklog_page.h"
#include "pages/calendar/appointment_dialog.h"
#include "pages/calendar/calendar_conflict_dialog.h"
#include "pages/calendar/calendar_connections_page.h"
#include "pages/calendar/calendar_oauth_dialog.h"
#include "pages/calendar/calendar_detail_dialog.h"
#include "pages/calendar/calendar_page.h"
#include "pages/calendar/calendar_shared_page.h"
#include "pages/calendar/dav_connection_dialog.h"
#include "widgets/calendar/calendar_entry_list.h"
#include "pages/statistics/statistics_page.h"
#include "pages/account/passkey_management_page.h"
#include "pages/company/company_profile_page.h"
#include "pages/customers/customer_detail_page.h"
#include "pages/customers/customer_form.h"
#include "pages/customers/new_system_dialog.h"
#include "pages/customers/edit_customer_dialog.h"
#include "pages/customers/new_customer_dialog.h"
#include "pages/customers/customers_page.h"
#include "pages/devices/device_access_page.h"
#include "pages/hardware/hardware_choice_dialog.h"
#include "pages/hardware/hardware_code_scanner_page.h"
#include "pages/hardware/hardware_identify_page.h"
#include "pages/hardware/hardware_identify_review_page.h"
#include "pages/home/dashboard_page.h"
#include "pages/interventions/intervention_material_requests.h"
#include "pages/documents/bulk_document_import_page.h"
#include "pages/servers/architecture_mode_page.h"
#include "pages/servers/company_server_infrastructure_page.h"
#include "pages/servers/server_code_dialog.h"
#include "pages/imports/import_center_page.h"
#include "pages/imports/import_data_page.h"
#include "pages/documents/bulk_import_dialogs.h"
#include "pages/materials/material_request_dialog.h"
#include "pages/materials/material_requests_page.h"
#include "support/placeholder_dialog.h"
#include "pages/interventions/interventions_page.h"
#include "pages/site_surveys/site_survey_dialog.h"
#include "pages/site_surveys/site_survey_estimate_request_page.h"
#include "pages/site_surveys/site_surveys_page.h"
#include "pages/contracts/rental_contract_dialog.h"
#include "pages/contracts/rental_contracts_page.h"
#include "pages/work_orders/work_order_detail_page.h"
#include "pages/work_orders/work_order_dialog.h"
#include "pages/work_orders/work_orders_page.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "l10n/translate_ui_literal.h"
#include "support/placeholder_page.h"
#include "pages/platform/developer_console_page.h"
#include "pages/platform/developer_release_management_page.h"
#include "pages/platform/developer_server_management_page.h"
#include "pages/platform/developer_support_session_page.h"
#include "pages/platform/release_dialog.h"
#include "pages/safe/safe_page.h"
#include "pages/safe/safe_screen.h"
#include "pages/contracts/contract_check_dialog.h"
#include "pages/contracts/contract_checks_page.h"
#include "pages/support/support_access_page.h"
#include "pages/vault/vault_approve_device_dialog.h"
#include "pages/vault/vault_import_page.h"
#include "pages/vault/vault_setup_page.h"
#include "pages/shell/persistent_navigation_shell.h"
#include "pages/signin/login_page.h"
#include "pages/signin/password_recovery_page.h"
#include "pages/signin/recovery_link_page.h"
#include "pages/signin/registration_page.h"
#include "pages/signin/server_configuration_page.h"
#include "pages/notifications/device_notifications_page.h"
#include "pages/notifications/notification_settings_page.h"
#include "pages/interventions/intervention_dialog.h"
#include "pages/interventions/intervention_target_dialog.h"
#include "pages/systems/alarm_area_dialog.h"
#include "pages/systems/alarm_control_panel_page.h"
#include "pages/systems/alarm_zone_dialog.h"
#include "pages/systems/alarm_zone_import_page.h"
#include "pages/systems/edit_device_dialog.h"
#include "pages/systems/edit_system_dialog.h"
#include "pages/systems/edit_vault_entry_dialog.h"
#include "pages/systems/network_port_dialog.h"
#include "pages/systems/network_switch_page.h"
#include "pages/systems/new_device_dialog.h"
#include "pages/systems/new_vault_entry_dialog.h"
#include "pages/systems/system_detail_page.h"
#include "pages/systems/systems_page.h"
#include "pages/team/audit_log_page.h"
#include "pages/team/invite_company_member_dialog.h"
#include "pages/team/received_invitations_dialog.h"
#include "pages/team/system_usage_page.h"
#include "pages/team/team_page.h"
#include "pages/tickets/self_ticketing_accounts_page.h"
#include "pages/tickets/self_tickets_page.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/company/company_service.h"
#include "services/session/session_context.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_service.h"
#include "theme/morvane_theme.h"
#include "utils/uuid_v4.h"
#include "pages/communications/communications_frame_native.h"
#include "pages/communications/communications_page.h"
#include "pages/communications/company_messenger.h"
#include "services/communications/chat_bridge.h"
#include "widgets/communications/new_chat_dialog.h"
#include "widgets/communications/publish_dialog.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/section/section_view_action.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSet>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHash>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "pages/documents/customer_documents_library_page.h"
#include "pages/documents/document_metadata_dialog.h"
#include "pages/documents/document_viewer_page.h"
#include "pages/documents/documents_page.h"
#include "pages/documents/manual_library_page.h"
#include "pages/documents/manual_metadata_dialog.h"
#include "pages/documents/upload_source_sheet.h"
#include "services/documents/document_service.h"
#include "pages/safe/safe_page.h"
#include "reserved_content.h"
#include "services/safe/safe_device_store.h"
#include "services/safe/safe_service.h"
#include <QListWidget>
#include "runner/test_entry.h"
#include "widgets/documents/excel_table_grid.h"
#include "widgets/documents/excel_workbook_viewer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace {

// The WCAG AA ratio for normal text. Ratios are compared unrounded, so 4.49 fails.
constexpr double kMinimumContrast = 4.5;
// The WCAG AA ratio for icons and control outlines. Disabled buttons with a label are held to this
// lower limit as well.
constexpr double kMinimumPictureContrast = 3.0;

// Turns one 8-bit sRGB channel into linear light between 0 and 1, as the WCAG formula asks. Dark
// values take the straight part of the curve: 10 gives 10 / 255 = 0.0392, below the threshold, so
// 0.0392 / 12.92 = 0.0030, while 11 gives 0.0431 and already takes the power branch.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance of a colour. The three weights add up to 1, so black gives 0 and white gives
// 1. Alpha is ignored, so a caller has to pass the colour as it finally appears on screen.
double luminance(QRgb rgb)
{
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// WCAG contrast ratio, the same whichever colour comes first because the lighter one is put on
// top. It runs from 1 for equal luminance to 21 for black on white: (1 + 0.05) / (0 + 0.05). The
// added 0.05 also keeps the division valid when the darker colour is pure black.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a text control shows, or empty when it shows no text (an icon, an empty field).
QString shownText(const QWidget *widget)
{
    // A label with a pixmap counts as showing no text. As QLabel is neither a button nor a field,
    // measure() then skips it, so plain pictures in labels are not checked.
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->pixmap().isNull() ? label->text().trimmed() : QString();
    // Covers push buttons, tool buttons, check boxes and radio buttons, which share this base
    // class. An empty result here is what lets isPictureOnly() take over for buttons that carry
    // just an icon.
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text().trimmed();
    // Reads what the field holds, not what it draws, so a password field counts as having text
    // even though it shows dots. A placeholder is not returned; the translation test asks for that
    // separately.
    if (const auto *field = qobject_cast<const QLineEdit *>(widget))
        return field->text().trimmed();
    // Other widget classes, such as combo boxes and multi-line editors, give an empty text and are
    // therefore passed over by measure().
    return {};
}

// A control that shows no text but must be seen: a button with only an icon, a check box without a label.
bool isPictureOnly(const QWidget *widget)
{
    // Anything that is not a button fails the cast and is not a picture-only control, so the check
    // below relies on the null test coming first.
    const auto *button = qobject_cast<const QAbstractButton *>(widget);
    // A button with a label is measured as text at the stricter ratio, even when it has an icon
    // beside the label.
    if (!button || !button->text().trimmed().isEmpty())
        return false;
    // A check box has no icon of its own, since the style paints its box. It needs the extra test
    // or an unlabelled check box would be skipped.
    return !button->icon().isNull() || qobject_cast<const QCheckBox *>(button);
}

// One measured control: the ratio found, the ratio it must reach, and a description used in the
// failure message. Keeping the minimum beside the ratio lets the test compare text and pictures in
// one loop.
struct Finding
{
    QString where;
    double ratio;
    double minimum;
};

// The contrast in `area` of `window`'s picture (clipped to what `widget`'s ancestors show): the
// colour most of its pixels have is the background, the pixel farthest from it the text.
std::optional<double> contrastIn(QWidget *window, const QImage &picture, const QWidget *widget, QRect area)
{
    // The rectangle arrives in the widget's own coordinates and is moved into the window's, which
    // are then used directly as pixel positions. This needs a picture with one pixel per logical
    // unit, as grab() gives at a device pixel ratio of 1.
    area.moveTopLeft(widget->mapTo(window, area.topLeft()));
    // Keeps the loops below inside the image; QImage::pixel() must not be asked for a position
    // outside it. The loop after this one narrows the area further, one ancestor at a time.
    area = area.intersected(picture.rect());
    // Only what the window shows: a control scrolled out of its viewport is not drawn here.
    for (QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        area = area.intersected(QRect(up->mapTo(window, QPoint(0, 0)), up->size()));
    // Less than 4 pixels in either direction is too little to tell text from background, for
    // example the last 3 rows of a label sliding out of a scroll area. No value means "not
    // judged", which the caller skips, and is different from a poor ratio.
    if (area.width() < 4 || area.height() < 4)
        return std::nullopt;
    // Counts how often each colour occurs. The alpha byte is forced to opaque so that pixels
    // differing only in alpha fall under one key.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    // Takes the most frequent colour as the background, which holds because glyphs cover less of a
    // control than the space around them. On a tie, the colour the hash happens to visit first
    // wins.
    QRgb background = 0;
    // Starting below zero lets the first colour win without a special case. The size check above
    // guarantees at least 16 counted pixels, so the hash is not empty here.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    // The farthest colour counts rather than an average, because antialiased glyph edges blend
    // into the background and only the solid core of a stroke shows the real text colour. An area
    // of a single colour stays at 1.0, so text drawn in its own background colour is reported as a
    // failure instead of being skipped.
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(background, it.key()));
    return best;
}

// Every enabled, visible text control (and picture-only control) in `window`, measured on the rendered
// picture; the cards a calendar list draws count as their texts and directions buttons.
QList<Finding> measure(QWidget *window, const QImage &picture)
{
    // Filled in the order findChildren() returns the widgets, so the failure message lists faint
    // controls in the order of the widget tree, not from worst to best.
    QList<Finding> findings;
    // The search is recursive and also returns the contents of dialogs parented to this window, as
    // well as hidden pages. Both have to be filtered out below.
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // A hidden widget has no pixels in the picture, and a widget of another top-level window
        // was not drawn into this one. Without the second test a child dialog's labels would be
        // looked up at wrong places in this image.
        if (!widget->isVisible() || widget->window() != window)
            continue;
        // This list draws its cards itself, so there are no child labels to find. It is asked for
        // the rectangles of its texts instead.
        if (const auto *list = qobject_cast<const CalendarEntryList *>(widget)) {
            // Goes through every entry, including those scrolled out of sight. contrastIn() clips
            // them to what the ancestors show and returns no value when too little remains.
            for (qsizetype index = 0; index < list->count(); ++index) {
                const QList<QRect> texts = list->textRects(index);
                // The three texts a card can show, in the order they are drawn: first the time,
                // then the title, last the kind.
                const QStringList shown{list->when(index), list->title(index), list->kind(index)};
                for (qsizetype part = 0; part < texts.size(); ++part) {
                    // A title may take several rectangles, so the position decides which text a
                    // rectangle belongs to: the first is the time, the last is the kind,
                    // everything between is the title. With four rectangles, parts 1 and 2 both
                    // map to the title. The choice only affects the wording of a failure, not the
                    // measurement.
                    const QString text = shown.at(part == 0 ? 0 : part == texts.size() - 1 ? 2 : 1);
                    if (const std::optional<double> best = contrastIn(window, picture, list, texts.at(part)))
                        findings.append({QStringLiteral("calendarEntryList \"") + text.left(40) + QStringLiteral("\""),
                                         *best, kMinimumContrast});
                }
                // The directions button is measured only for entries that have a destination. It
                // is held to the 3:1 ratio of pictures.
                if (!list->destination(index).isEmpty())
                    if (const std::optional<double> best = contrastIn(window, picture, list, list->mapButtonRect(index)))
                        findings.append({QStringLiteral("calendarEntryList directions"), *best, kMinimumPictureContrast});
            }
            // The list was measured through its cards, so it must not go on to the general path.
            continue;
        }
        // Decides how the widget is judged: a text is measured at 4.5:1, a control without text
        // only if it is a button with an icon or a bare check box.
        const QString text = shownText(widget);
        const bool pictureOnly = text.isEmpty() && isPictureOnly(widget);
        // A disabled button still says what it would do once enabled: its label is read at 3:1.
        const bool disabledButton = !widget->isEnabled() && !text.isEmpty() && qobject_cast<const QAbstractButton *>(widget);
        // Leaves out widgets with nothing to read and most disabled ones. Of the disabled controls
        // only buttons with a label stay in; a disabled label, field or icon-only button is
        // skipped.
        if ((text.isEmpty() && !pictureOnly) || (!widget->isEnabled() && !disabledButton))
            continue;
        // The contents rectangle leaves out the widget's frame and margins, so a strong border set
        // through them is not mistaken for text.
        const std::optional<double> best = contrastIn(window, picture, widget, widget->contentsRect());
        // No value means the control is clipped away or nearly so, for instance below the fold of
        // a scroll area. It is skipped, not failed.
        if (!best)
            continue;
        // The object name is the quickest way to find a control in the sources. Widgets without
        // one are reported by class name, so a failure always names something.
        const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                            : widget->objectName();
        // Pictures, marks and disabled buttons need 3:1 against what is beside them, text 4.5:1.
        findings.append({name + QStringLiteral(" \"") + text.left(40) + QStringLiteral("\""), *best,
                         pictureOnly || disabledButton ? kMinimumPictureContrast : kMinimumContrast});
    }
    // May be empty when nothing was readable. The contrast test treats that as a failure, so a
    // blank page cannot pass.
    return findings;
}

// A cloud configuration for the pages that take one in their constructor. The host ends in
// .invalid, a reserved domain that does not resolve, so nothing can be reached through it. The
// signed-in rows use the test backend, which initTestCase() sets up separately.
BackendConfiguration configuration()
{
    return BackendConfiguration(BackendMode::cloud, QStringLiteral("https://cloud.example.invalid"), QStringLiteral("key"),
                                std::nullopt);
}

// The records that rows build their pages from, read back from the database at the end of
// initTestCase() and passed to each row by const reference. Values that only one or two rows need
// live in the globals below instead.
struct Fixture
{
    Company company;
    Customer customer;
    SecuritySystem system;
    Device device; // a network switch of the system, with one port
    QString userId; // the signed-in owner
};

// A material request of the fixture's company, shown expanded with its buttons; set when it is made.
QString materialRequestId;
// A work order of the fixture's customer, with a quote; set when it is made.
QString workOrderId;
// A self-ticket of the fixture's customer, as the desk lists it; set when it is made.
QJsonObject selfTicket;
// A shared appointment of the fixture's company as read, and a conflict over it with its entry
// embedded; set when they are made.
QJsonObject calendarAppointment;
// Like the globals above, it is read when a row is opened, not when rows() is called. The lambdas
// capture none of these values, so building the table is possible at any time, but opening a row
// needs initTestCase() to have finished.
QJsonObject calendarConflict;
// A code of the fixture's system, and a system without codes; set when they are made.
std::optional<VaultEntry> vaultEntry;
// Kept as the raw JSON row and turned into a system inside the row that uses it.
QJsonObject codelessSystem;

// The system's page on its codes tab once they are read; `reveal` shows the first code.
QWidget *systemCodesPage(const Fixture &f, const SecuritySystem &system, bool reveal)
{
    // The page is made here and handed back on every path, including the timeouts, so the caller
    // can still push it and thereby take ownership of it.
    auto *page = new SystemDetailPage(f.company, f.customer, system);
    // Not loaded in time: the row's wait reports it.
    if (!QTest::qWaitFor([page] { return !page->isPermissionLoading() && !page->isEntriesLoading(); }, 15000))
        return page;
    // The tab may be missing, in which case the page stays on its current tab. Switching is
    // possible only now because the tabs depend on the permission that was just waited for.
    if (page->vaultTab())
        page->tabs()->setCurrentWidget(page->vaultTab());
    // Revealing decrypts asynchronously, so the value is waited for as well. Without that the
    // picture could be taken while the code is still masked. The guard on an empty list protects
    // first().
    if (reveal && !page->entries().isEmpty()) {
        page->revealVaultEntry(page->entries().first());
        if (!QTest::qWaitFor([page] { return !page->revealedValues().isEmpty(); }, 15000))
            return page;
    }
    // Reached with the codes tab chosen and, if asked for, a code in clear. The page has not been
    // shown yet; openWindow() pushes it afterwards.
    return page;
}

// One page or dialog to check. `open` builds a page (pushed onto the window's navigator, inside
// the signed-in shell unless `bare`) or opens a dialog over `window` and returns it.
struct Row
{
    // Also serves as the test's data tag, and with underscores for spaces as the screenshot's file
    // name. italianOnly() compares its beginning, so renaming a row can move it in or out of the
    // translation test.
    const char *name;
    // Decides the surroundings in openWindow(). Page and Dialog get a signed-in session and the
    // navigation shell, BarePage gets only the navigator, and SignInPage becomes the navigator's
    // first page in the dark theme.
    enum Kind { Page, BarePage, SignInPage, Dialog } kind;
    std::function<QWidget *(const Fixture &fixture, QWidget *window)> open;
    // Steps a user takes on the shown page to reach the view measured; false when one fails.
    std::function<bool(QWidget *page)> reach = {};
};

// The password safe, prepared once with its PIN, the company area and one entry; every row opens
// the page locked and unlocks it on the keypad as a user would.
const QString kSafePin = QStringLiteral("246810");

// One storage shared by initTestCase(), which creates the safe's device in it, and by every
// SafePage row, which must find that same device there. Being a function-local static, it is made
// on first use and outlives the pages that hold a pointer to it.
FakeSecureStorage &safeStorage()
{
    static FakeSecureStorage storage;
    return storage;
}

// Runs the event loop until the page reports no work in progress. False means the time ran out,
// and the callers pass that on as a failed step.
bool safeIdle(SafePage *page)
{
    return QTest::qWaitFor([page] { return !page->screen().state().busy; }, kBackendWaitMs);
}

// Presses one named button as a user could: it must exist, be enabled and be visible within the
// page. It then waits for the work the click started, so calls can be chained without waits
// between them.
bool safeClick(SafePage *page, const QString &name)
{
    auto *button = page->findChild<QPushButton *>(name);
    // A button may be enabled only after a previous step has finished drawing, hence the wait.
    // Visibility is tested relative to the page, so the state of the surrounding window does not
    // matter.
    if (!button || !QTest::qWaitFor([button, page] { return button->isEnabled() && button->isVisibleTo(page); }, 5000))
        return false;
    // click() has no effect on a disabled button, which is why the wait above has to succeed
    // first.
    button->click();
    return safeIdle(page);
}

// Enters digits on the page's own keypad, where each key is named after its digit: "2" presses
// safeKey2. There is no wait between the keys, and the PIN is not submitted here; that takes the
// separate unlock button.
bool safeType(SafePage *page, const QString &digits)
{
    for (const QChar digit : digits) {
        auto *key = page->findChild<QPushButton *>(QStringLiteral("safeKey") + digit);
        // A missing key stops the entry part way, leaving the digits already typed. The callers
        // then give the row up.
        if (!key)
            return false;
        key->click();
    }
    return true;
}

// The views of the safe that get rows of their own. Each one after the PIN lies at least one step
// further in, and reachSafe() walks there in that order.
enum class SafeView { Pin, Areas, Area, Editor, Devices };

// Builds the steps for one view as a function fitting Row::reach. The view is captured by value
// because the function is stored in the table and runs long after this call has returned. Each
// stage returns as soon as the wanted view is showing.
std::function<bool(QWidget *)> reachSafe(SafeView view)
{
    return [view](QWidget *opened) {
        auto *page = qobject_cast<SafePage *>(opened);
        // The page does its first reading right after it opens, so the keypad is used only once
        // that is over.
        if (!page || !safeIdle(page))
            return false;
        // Three digits are typed and not submitted, so the PIN view is measured with a partly
        // filled entry.
        if (view == SafeView::Pin)
            return safeType(page, QStringLiteral("123"));
        // Typing, pressing unlock and checking the lock are separate conditions, because the click
        // also counts as done when the PIN was refused. Only locked() tells whether the safe
        // really opened.
        if (!safeType(page, kSafePin) || !safeClick(page, QStringLiteral("safeUnlock")) || page->screen().locked())
            return false;
        if (view == SafeView::Areas)
            return true;
        // The remaining views lie inside the company area. openArea() confirms that the area is
        // open and not merely that its button could be pressed.
        if (!safeClick(page, QStringLiteral("safeAreaCompany")) || !page->screen().session().openArea())
            return false;
        // The devices view is entered from the open area, so it branches off here, before the
        // plain area view returns.
        if (view == SafeView::Devices)
            return safeClick(page, QStringLiteral("safeDevices"));
        if (view == SafeView::Area)
            return true;
        // Only the editor is left. It needs an entry to edit, the one initTestCase() saved in this
        // area; an empty list fails the row rather than measuring the wrong view.
        auto *list = page->findChild<QListWidget *>(QStringLiteral("safeEntries"));
        if (!list || list->count() == 0)
            return false;
        // Emits the list's own signal instead of simulating a mouse press, so the item's position
        // and scrolling do not matter. Whatever the page connected to itemClicked runs as it would
        // for a real click.
        emit list->itemClicked(list->item(0));
        // The order matters and each step depends on the one before: the entry is selected, put
        // into editing, the generator unfolded and a password generated. The chain stops at the
        // first step that fails.
        return page->screen().entries().selected() && safeClick(page, QStringLiteral("safeModify"))
               && safeClick(page, QStringLiteral("safeGeneratorToggle"))
               && safeClick(page, QStringLiteral("safeGenerate"));
    };
}

// Every call gives a new page on the shared storage, which already holds the device made with
// kSafePin. That is why the rows can unlock it without registering again.
QWidget *openSafe(const Fixture &f)
{
    return new SafePage(f.company, SafePage::Environment{&BackendClient::instance(), &safeStorage()});
}

// The import view: a picked file of four rows, one repeating another, previewed for the company
// area after the PIN, as "Importa password" leads there.
bool reachSafeImport(QWidget *opened)
{
    // Static, as Platform keeps a pointer to it while the file is being chosen, beyond a single
    // statement. The same object serves each run of the row.
    static FakeFileSelector files;
    // Static too, so the file stays on disk while the page may still be reading it. The folder is
    // removed when the program ends.
    static QTemporaryDir dir;
    auto *page = qobject_cast<SafePage *>(opened);
    // The import starts from the open company area, so the steps of that view are reused first.
    if (!page || !reachSafe(SafeView::Area)(opened))
        return false;
    const QString path = dir.filePath(QStringLiteral("esportazione.csv"));
    QFile file(path);
    // Opening for writing truncates the file, so running the row again in the other theme rewrites
    // the same content instead of appending to it.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("Titolo;Nome utente;Password;Sito\nPosta aziendale;ada@example.com;pw1;https://posta.example\n"
               "Centrale di allarme;installatore;pw2;\nRouter ufficio;admin;pw3;http://192.168.1.1\n"
               "Router ufficio;admin;pw3;http://192.168.1.1\n");
    // Closed before the page reads it; otherwise the last bytes could still sit in the write
    // buffer.
    file.close();
    Platform::setFileSelector(&files);
    // Assigned, not appended: each run leaves exactly one answer, a choice of one file, whatever
    // an earlier run consumed.
    files.openAnswers = {{path}};
    page->screen().chooseImport();
    // The import waits for the PIN once the file is chosen. The result is stored instead of being
    // tested at once, so that the selector can be removed first on both outcomes.
    const bool picked = QTest::qWaitFor([page] { return page->screen().importing().waiting(); }, kBackendWaitMs);
    // Taken out before any return below, so that a failed pick does not leave the fake installed
    // for the rows that follow.
    Platform::setFileSelector(nullptr);
    // The PIN is entered a second time here, because the import asks for it even though the safe
    // was just unlocked.
    if (!picked || !safeType(page, kSafePin))
        return false;
    // Called on the screen directly, so unlike safeClick() it brings no wait with it; the next
    // statement waits for the preview.
    page->screen().unlock();
    // Both conditions are needed: the table may exist while the page is still busy, and buttons
    // disabled during that work would be judged in a state that lasts only a moment.
    return QTest::qWaitFor([page] { return page->screen().importing().table() && !page->screen().state().busy; },
                           kBackendWaitMs);
}

// Every built page and dialog. A new page or dialog adds its row here.
QList<Row> rows()
{
    // Opens the dialog and returns null, as nearly all Dialog rows do. openWindow() ignores the
    // result for that kind and takes the active modal widget instead, so it is the dialog's being
    // modal that lets it be found.
    const auto confirm = [](const Fixture &, QWidget *window) -> QWidget * {
        ConfirmQuestion question;
        question.objectName = QStringLiteral("contrastConfirm");
        question.title = QStringLiteral("Elimina cliente");
        question.text = QStringLiteral("Eliminare il cliente selezionato?");
        question.cancelLabel = QStringLiteral("Annulla");
        question.actionLabel = QStringLiteral("Elimina");
        askToConfirm(window, question);
        return nullptr;
    };
    // Built anew on each call. The tests store only a position in this list, so the order must be
    // the same on every call; it may not depend on the fixture or on earlier rows.
    return {
        {"LoginPage", Row::SignInPage,
         [](const Fixture &, QWidget *) -> QWidget * { return new LoginPage(configuration()); }},
        {"RegistrationPage", Row::BarePage, [](const Fixture &, QWidget *) -> QWidget * { return new RegistrationPage; }},
        {"RegistrationPage invited", Row::BarePage,
         [](const Fixture &, QWidget *) -> QWidget * { return new RegistrationPage(RegistrationPage::Purpose::Invitation); }},
        {"ServerConfigurationPage", Row::BarePage,
         [](const Fixture &, QWidget *) -> QWidget * { return new ServerConfigurationPage(configuration()); }},
        {"PasswordRecoveryPage", Row::BarePage, [](const Fixture &, QWidget *) -> QWidget * { return new PasswordRecoveryPage; }},
        {"RecoveryLinkPage", Row::BarePage, [](const Fixture &, QWidget *) -> QWidget * { return new RecoveryLinkPage; }},
        {"CommunicationsFrame failed", Row::BarePage,
         [](const Fixture &, QWidget *) -> QWidget * {
             // Without a profile folder the frame fails at once and shows its failure text.
             return new CommunicationsFrame([](QStringList) { return QCoro::Task<QJsonObject>(); }, nullptr,
                                            QUrl(QStringLiteral("https://relay.example")), QString(), nullptr);
         }},
        {"CommunicationsPage ticket thread", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             // A chat page that publishes one conversation with messages of both sides.
             const auto frames = [](const CompanyMessenger::Authorize &, ChatBridge *bridge, QWidget *parent) -> QWidget * {
                 // Covers the looks a thread can have: a message from the other side, one marked
                 // as mine, and one with a file attached.
                 const QJsonArray messages{
                     QJsonObject{{"id", "1"}, {"sender", "Anna Neri"}, {"text", "Il cliente chiede un sopralluogo"}, {"time", 0}},
                     QJsonObject{{"id", "2"}, {"sender", "Io"}, {"text", "Passo domani"}, {"time", 60000}, {"mine", true}},
                     QJsonObject{{"id", "3"}, {"sender", "Anna Neri"}, {"text", "Ecco la foto"}, {"time", 120000},
                                 {"files", QJsonArray{QJsonObject{{"name", "cancello.jpg"}, {"mime", "image/jpeg"}, {"index", 0}}}}}};
                 // The snapshot is handed to the bridge while the frame is being made, so the page
                 // has its conversation without any chat service behind it.
                 bridge->receive({{"type", "morvane.snapshot"},
                                  {"data", QJsonObject{{"selected", "t"}, {"title", "Assistenza clienti"},
                                                       {"features", QJsonObject{{"chat.send", true}}},
                                                       {"rooms", QJsonArray{QJsonObject{{"id", "t"}, {"name", "Assistenza clienti"},
                                                                                        {"preview", "Ecco la foto"}, {"unread", 1}}}},
                                                       {"messages", messages}, {"ticket", true}}}});
                 // A blank widget takes the place of the real chat frame. What is measured is the
                 // part of the page drawn around it from the snapshot.
                 return new QWidget(parent);
             };
             return new CommunicationsPage(f.company, QStringLiteral("ticket"), false, frames);
         }},
        {"PublishDialog", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             showInWindowDialog(new PublishDialog(std::make_shared<QString>(), window));
             return nullptr;
         }},
        {"NewChatDialog", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             showInWindowDialog(new NewChatDialog({{QStringLiteral("u1"), QStringLiteral("Anna Neri")},
                                                   {QStringLiteral("u2"), QStringLiteral("Bruno Verdi")}},
                                                  std::make_shared<QJsonObject>(), window));
             return nullptr;
         }},
        {"AuthenticatedHome", Row::Page, [](const Fixture &, QWidget *) -> QWidget * { return new AuthenticatedHome; }},
        {"CustomersPage", Row::Page, [](const Fixture &f, QWidget *) -> QWidget * { return new CustomersPage(SessionContext(f.company, std::nullopt)); }},
        {"CustomersPage three rows", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new CustomersPage(SessionContext(f.company, std::nullopt));
             // Set before the page is shown, so the first layout already uses the fuller rows and
             // no switch has to be waited for.
             page->setDensity(CustomersPage::Density::Complete);
             return page;
         }},
        {"AccountInfoPage", Row::Page, [](const Fixture &f, QWidget *) -> QWidget * { return new AccountInfoPage(f.company); }},
        {"PasskeyManagementPage", Row::Page, [](const Fixture &, QWidget *) -> QWidget * { return new PasskeyManagementPage; }},
        {"CompanyProfilePage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new CompanyProfilePage(f.company); }},
        // The fixture's company has an active, a pending and a revoked request.
        {"SupportAccessPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new SupportAccessPage(f.company); }},
        // Signed in as a member, not an operator: the diagnostics read is refused and shown as such.
        {"DeveloperSupportSessionPage active", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             // Built in memory, not read from the database. The expiry is taken from the current
             // time plus 7200 seconds, so the session still has two hours left whenever the test
             // runs.
             return new DeveloperSupportSessionPage(SupportAccessRequest::fromMap(QJsonObject{
                 {QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-000000000001")},
                 {QStringLiteral("company_name"), f.company.name()},
                 {QStringLiteral("status"), QStringLiteral("active")},
                 {QStringLiteral("reason"), QStringLiteral("Errore importazione")},
                 {QStringLiteral("scopes"), QJsonArray{QStringLiteral("diagnostics"), QStringLiteral("customers")}},
                 {QStringLiteral("approved_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                 {QStringLiteral("expires_at"), QDateTime::currentDateTimeUtc().addSecs(7200).toString(Qt::ISODateWithMs)}}));
         }},
        {"DeveloperSupportSessionPage expired", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             // The status is the same as in the row above, but approved_at and expires_at are left
             // out. The page therefore has no remaining time to work with.
             return new DeveloperSupportSessionPage(SupportAccessRequest::fromMap(QJsonObject{
                 {QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-000000000002")},
                 {QStringLiteral("company_name"), f.company.name()},
                 {QStringLiteral("status"), QStringLiteral("active")},
                 {QStringLiteral("scopes"), QJsonArray{QStringLiteral("customers")}}}));
         }},
        // Signed in as a member, not an operator: the console's refusal, no release listed, the
        // server list's error card.
        {"DeveloperConsolePage refused", Row::BarePage,
         [](const Fixture &, QWidget *) -> QWidget * { return new DeveloperConsolePage(*SessionContext::current()); }},
        {"DeveloperReleaseManagementPage", Row::Page,
         [](const Fixture &, QWidget *) -> QWidget * { return new DeveloperReleaseManagementPage; }},
        {"DeveloperServerManagementPage", Row::Page,
         [](const Fixture &, QWidget *) -> QWidget * { return new DeveloperServerManagementPage; }},
        {"ReleaseDialog", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             ReleaseDialog::open(window);
             return nullptr;
         }},
        {"DeviceAccessPage", Row::Page, [](const Fixture &f, QWidget *) -> QWidget * { return new DeviceAccessPage(f.company); }},
        {"TeamPage", Row::Page, [](const Fixture &f, QWidget *) -> QWidget * { return new TeamPage(f.company); }},
        {"AuditLogPage", Row::Page, [](const Fixture &f, QWidget *) -> QWidget * { return new AuditLogPage(SessionContext(f.company, std::nullopt)); }},
        {"SystemUsagePage", Row::Page, [](const Fixture &f, QWidget *) -> QWidget * { return new SystemUsagePage(f.company); }},
        {"PlaceholderPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             return new PlaceholderPage(QStringLiteral("systems"), QStringLiteral("Impianti"),
                                        SessionContext(f.company, std::nullopt), SectionRequest{});
         }},
        {"SystemsPage", Row::Page, [](const Fixture &f, QWidget *) -> QWidget * { return new SystemsPage(SessionContext(f.company, std::nullopt)); }},
        {"HardwareIdentifyPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new HardwareIdentifyPage(f.company); }},
        {"HardwareCodeScannerPage", Row::Page,
         [](const Fixture &, QWidget *) -> QWidget * { return new HardwareCodeScannerPage; }},
        {"HardwareIdentifyReviewPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             return new HardwareIdentifyReviewPage(f.company, f.system.id(), f.customer.id(), f.system.systemType(),
                                                   std::nullopt, QStringLiteral("00-1A-2B-3C-4D-5E"));
         }},
        {"NotificationSettingsPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new NotificationSettingsPage(f.company); }},
        {"BulkDocumentImportPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new BulkDocumentImportPage(f.company);
             // One known customer for the matching to work with. The first file's folder carries
             // the same name, the second file has no folder and no name to match.
             const QList<CustomerMatch> customers{{f.customer.id(), QStringLiteral("Mario Rossi")}};
             ImportCandidate failed = document_matching::candidateFrom(
                 QByteArray("x"), QStringLiteral("contratto.pdf"), QStringLiteral("Mario Rossi/contratto.pdf"), customers,
                 {}, QStringLiteral("Mario Rossi"));
             // The flags are set by hand after matching, so the card shows a duplicate and a
             // failed upload at once without a server having to refuse anything.
             failed.duplicate = true;
             failed.error = QStringLiteral("Upload fallito dopo 3 tentativi: rete assente");
             ImportCandidate stored = document_matching::candidateFrom(QByteArray("x"), QStringLiteral("foto.jpg"),
                                                                       QStringLiteral("foto.jpg"), customers, {});
             // Marked as stored without any upload, so that the finished look is on the page
             // beside the failed one.
             stored.uploaded = true;
             page->appendCandidates({failed, stored});
             return page;
         }},
        {"ImportDataPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             // The table is handed over already parsed, with headings and one row, so the page
             // shows its mapping step without a file having to be chosen.
             auto *page = new ImportDataPage(f.company, ImportEntityType::customers);
             page->setTable(ImportTable{QStringLiteral("clienti.csv"), {QStringLiteral("Cognome"), QStringLiteral("Nome"), QStringLiteral("Note")},
                                        {{QStringLiteral("Rossi"), QStringLiteral("Mario"), QStringLiteral("Cliente storico")}}});
             return page;
         }},
        {"VaultSetupPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             // Static because the page receives a bare pointer to it, and the page is destroyed
             // only in cleanup(), after this lambda has returned.
             static FakeSecureStorage storage;
             auto *page = new VaultSetupPage(f.company, f.userId, nullptr, nullptr, &storage);
             // The whole state of the page is described here and applied in one go, so the devices
             // below need not exist in the backend.
             VaultSetupPage::Snapshot snapshot;
             // Starts from the ordinary owner's permission and changes only the vault access,
             // which keeps the other fields consistent with the role.
             MemberPermission::Fields fields =
                 rolePermission(f.company.id(), QStringLiteral("owner"), QStringLiteral("u")).fields();
             fields.vaultAccess = QStringLiteral("admin");
             snapshot.permission = MemberPermission(fields);
             const QString key = QStringLiteral("q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80=");
             // Five devices covering the combinations of the two flags that are used here: neither
             // set, the first set, both set. The last two differ in having a date or none, since
             // both forms appear on the page.
             snapshot.devices = {
                 VaultDeviceRecord(QStringLiteral("1"), QStringLiteral("Windows-7F3A21"), false, false, key),
                 VaultDeviceRecord(QStringLiteral("2"), QStringLiteral("Windows-C0FFEE"), true, false, key),
                 VaultDeviceRecord(QStringLiteral("3"), QStringLiteral("Windows-B16B00"), true, false, key),
                 VaultDeviceRecord(QStringLiteral("4"), QStringLiteral("Windows-D15C0B"), true, true, key,
                                   QDateTime(QDate(2026, 2, 3), QTime(9, 41))),
                 VaultDeviceRecord(QStringLiteral("5"), QStringLiteral("Windows-0DDBA1"), true, true, key)};
             snapshot.deviceName = QStringLiteral("Windows-C0FFEE");
             // Points at the second device in the list, so one card is shown as this computer
             // while the third, with the same flags, is shown as another one.
             snapshot.currentDeviceId = QStringLiteral("2");
             snapshot.localKeyPair = true;
             snapshot.localPublicKey = key;
             snapshot.keyAvailable = true;
             page->apply(snapshot);
             // Hidden widgets are not measured, so the section behind this button is unfolded
             // first. If the button is not there, the page is measured as it is.
             if (auto *toggle = page->findChild<QPushButton *>(QStringLiteral("vaultRevokedToggle")))
                 toggle->click();
             return page;
         }},
        {"VaultApproveDeviceDialog", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             showInWindowDialog(new VaultApproveDeviceDialog(
                 QStringLiteral("Windows-7F3A21"),
                 QStringLiteral("3f:9a:00:12:7c:e4:51:bb:08:6d:2f:91:c3:aa:5e:07:19:d2:84:6b:f0:33:ce:a1:5b:70:e9:26:4d:18:b5:c2"),
                 window));
             return nullptr;
         }},
        {"VaultImportPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             static FakeSecureStorage storage;
             auto *page = new VaultImportPage(f.company, std::nullopt, std::nullopt, nullptr, nullptr, &storage);
             // Three rows with three outcomes, put together by hand so that no file has to be read
             // or matched.
             VaultImportPreview preview;
             preview.table.fileName = QStringLiteral("codici_tecnici.xlsx");
             VaultImportRow ready;
             ready.rowNumber = 2;
             ready.title = QStringLiteral("Codice installatore");
             ready.value = QStringLiteral("482913");
             ready.username = QStringLiteral("installatore");
             // The ready row refers to the fixture's own customer and system, so the names on its
             // card are real ones.
             ready.customer = f.customer;
             ready.system = f.system;
             ready.status = VaultImportStatus::ready;
             ready.automatic = true;
             ready.message = QStringLiteral("Cliente riconosciuto da Partita IVA. Unico impianto del cliente associato "
                                            "automaticamente. Codice tecnico pronto per l’importazione.");
             // Neither customer nor system is set, and the status keeps its default. Only the
             // message explains why the row was left out.
             VaultImportRow unmatched;
             unmatched.rowNumber = 3;
             unmatched.title = QStringLiteral("Codice utente");
             unmatched.value = QStringLiteral("1234");
             unmatched.message = QStringLiteral("Nominativo ambiguo. Associazione automatica non certa: riga non importata.");
             // Has a title but no value, which is what its message says is wrong with it.
             VaultImportRow invalid;
             invalid.rowNumber = 4;
             invalid.title = QStringLiteral("Codice tecnico");
             invalid.status = VaultImportStatus::invalid;
             invalid.message = QStringLiteral("Codice mancante: riga non importata.");
             preview.rows = {ready, unmatched, invalid};
             page->setPreview(preview);
             return page;
         }},
        {"ImportCenterPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new ImportCenterPage(f.company); }},
        {"CompanyServerInfrastructurePage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new CompanyServerInfrastructurePage(f.company); }},
        {"ServerCodeDialog", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             showInWindowDialog(new ServerCodeDialog(QStringLiteral("K7QP-M2ZX-9RTH-4WDF"),
                                                     QStringLiteral("2026-01-15T09:30:00.123456+00:00"),
                                                     QStringLiteral("it"), window));
             return nullptr;
         }},
        {"ArchitectureModePage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new ArchitectureModePage(f.company); }},
        {"FolderModeDialog", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             FolderModeDialog::ask(window);
             return nullptr;
         }},
        {"CustomerSearchDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             CustomerSearchDialog::ask({{f.customer.id(), QStringLiteral("Mario Rossi")}, {QStringLiteral("x"), QStringLiteral("Bianchi Srl")}},
                                       f.customer.id(), window);
             return nullptr;
         }},
        {"DeviceNotificationsPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new DeviceNotificationsPage(f.company); }},
        {"MaterialRequestsPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new MaterialRequestsPage(SessionContext(f.company, std::nullopt));
             // Expanded by its id before the list is loaded. The id is known because
             // initTestCase() chose it itself when inserting the request.
             page->setExpanded(materialRequestId, true);
             return page;
         }},
        {"MaterialRequestDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             FormDialog::run(new MaterialRequestDialog(f.company, std::nullopt, window), window);
             return nullptr;
         }},
        {"InterventionsPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new InterventionsPage(SessionContext(f.company, std::nullopt), {}); }},
        {"InterventionsPage agenda", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new InterventionsPage(SessionContext(f.company, std::nullopt), {});
             page->setView(QStringLiteral("calendar"));
             return page;
         }},
        {"CalendarPage week wide", Row::Page,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             window->resize(1900, 720); // room for the week grid beside the day panel
             return new CalendarPage(f.company);
         }},
        {"CalendarPage month narrow", Row::Page,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             // Replaces the 1280 by 720 that openWindow() set. Every row gets a new window, so the
             // size does not carry over to the next one.
             window->resize(900, 720);
             auto *page = new CalendarPage(f.company);
             page->setView(CalendarView::Month);
             // The filters are hidden widgets until opened, and hidden widgets are not measured.
             page->setFiltersVisible(true);
             return page;
         }},
        {"CalendarDetailDialog intervention", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             // Made in memory with the customer and the system embedded, as a joined query would
             // deliver them. It starts at 08:00 UTC and lasts 90 minutes, so a shown end time
             // would be 09:30 UTC.
             const Intervention intervention = Intervention::fromMap(QJsonObject{
                 {"id", "00000000-0000-4000-8000-000000000002"}, {"company_id", f.company.id()},
                 {"customer_id", f.customer.id()}, {"status", "scheduled"}, {"request_received_at", "2026-03-02T08:30:00Z"},
                 {"scheduled_at", "2026-03-04T08:00:00Z"}, {"scheduled_duration_minutes", 90},
                 {"description", "Sirena esterna guasta, verificare batteria"}, {"technician_name", "Mario Bianchi"},
                 {"customers", QJsonObject{{"customer_type", "company"}, {"company_name", "Rossi Srl"},
                                           {"address", "Via Roma 1"}, {"city", "Torino"}}},
                 {"systems", QJsonObject{{"name", "Magazzino"}}}});
             CalendarDetailDialog::ask(CalendarPage::interventionDetails(intervention, window));
             return nullptr;
         }},
        {"CalendarDetailDialog appointment", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             // Uses the appointment as it was read back from the database, with the fields the
             // server filled in.
             CalendarDetailDialog::ask(CalendarPage::appointmentDetails(CalendarAppointment(calendarAppointment), window));
             return nullptr;
         }},
        {"CalendarSharedPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             return new CalendarSharedPage(SessionContext(f.company, std::nullopt));
         }},
        {"AppointmentDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             editCalendarAppointment(window, f.company.id(), calendarAppointment);
             return nullptr;
         }},
        {"CalendarConflictDialog", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             CalendarConflictDialog::choose(CalendarConflict::fromMap(calendarConflict), window);
             return nullptr;
         }},
        {"SafePage PIN", Row::Page, [](const Fixture &f, QWidget *) { return openSafe(f); }, reachSafe(SafeView::Pin)},
        {"SafePage areas", Row::Page, [](const Fixture &f, QWidget *) { return openSafe(f); },
         reachSafe(SafeView::Areas)},
        {"SafePage area", Row::Page, [](const Fixture &f, QWidget *) { return openSafe(f); }, reachSafe(SafeView::Area)},
        {"SafePage editor", Row::Page, [](const Fixture &f, QWidget *) { return openSafe(f); },
         reachSafe(SafeView::Editor)},
        {"SafePage devices", Row::Page, [](const Fixture &f, QWidget *) { return openSafe(f); },
         reachSafe(SafeView::Devices)},
        {"SafePage import", Row::Page, [](const Fixture &f, QWidget *) { return openSafe(f); }, reachSafeImport},
        {"CalendarConnectionsPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             return new CalendarConnectionsPage(SessionContext(f.company, std::nullopt));
         }},
        {"DavConnectionDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             linkDavCalendar(window, f.company.id(), QStringLiteral("nextcloud"));
             return nullptr;
         }},
        {"CalendarOAuthDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             linkOAuthCalendar(window, f.company.id(), QStringLiteral("google"));
             return nullptr;
         }},
        {"WorkOrdersPage", Row::Page, [](const Fixture &f, QWidget *) -> QWidget * { return new WorkOrdersPage(SessionContext(f.company, std::nullopt)); }},
        {"WorkOrdersPage three rows", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new WorkOrdersPage(SessionContext(f.company, std::nullopt));
             page->setRowsPerItem(3);
             return page;
         }},
        {"SiteSurveysPage", Row::Page, [](const Fixture &f, QWidget *) -> QWidget * { return new SiteSurveysPage(SessionContext(f.company, std::nullopt)); }},
        {"SiteSurveysPage three rows", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new SiteSurveysPage(SessionContext(f.company, std::nullopt));
             page->setRowsPerItem(3);
             return page;
         }},
        {"SiteSurveyDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             SiteSurveyDialog::open(f.company, f.userId, std::nullopt, window);
             return nullptr;
         }},
        {"SiteSurveyDialog compact", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             window->resize(640, 720); // a window narrower than the dialog's wide layout
             SiteSurveyDialog::open(f.company, f.userId, std::nullopt, window);
             return nullptr;
         }},
        {"SiteSurveyDialog edit, planned", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             const QJsonObject row{{"id", QStringLiteral("00000000-0000-4000-8000-0000000000aa")},
                                   {"company_name", QStringLiteral("Villa Verdi")},
                                   {"scheduled_at", QStringLiteral("2026-03-05T08:07:00Z")},
                                   {"status", QStringLiteral("scheduled")},
                                   {"request", QStringLiteral("Antifurto perimetrale")}};
             // Built directly because the static open() used by the row above is called without an
             // existing survey. The data comes from the map, so nothing has to be stored for it.
             auto *dialog = new SiteSurveyDialog(f.company, f.userId, SiteSurvey::fromMap(row), window);
             // cleanup() rejects the dialog, and with this attribute that also deletes it.
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             // show() does not make a dialog modal by itself, while openWindow() looks for the
             // active modal widget. The modality therefore has to come from the dialog class.
             dialog->show();
             return nullptr;
         }},
        {"SiteSurveyEstimateRequestPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             const QJsonObject row{{"id", QStringLiteral("00000000-0000-4000-8000-0000000000ab")},
                                   {"company_name", QStringLiteral("Villa Verdi")},
                                   {"request", QStringLiteral("Antifurto perimetrale")}};
             return new SiteSurveyEstimateRequestPage(f.company, row);
         }},
        {"RentalContractsPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new RentalContractsPage(SessionContext(f.company, std::nullopt));
             page->setRowsPerItem(3);
             return page;
         }},
        {"RentalContractsPage narrow", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             // Narrower than 720: the figures become a strip.
             auto *holder = new QWidget;
             // A wide window is kept and only the page is held narrow inside it; the stretch takes
             // up the rest. The holder is what gets pushed onto the navigator and owns both.
             auto *row = new QHBoxLayout(holder);
             row->setContentsMargins(0, 0, 0, 0);
             auto *page = new RentalContractsPage(SessionContext(f.company, std::nullopt));
             page->setFixedWidth(380);
             row->addWidget(page);
             row->addStretch(1);
             return holder;
         }},
        {"SelfTicketsPage staff", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             return new SelfTicketsPage(SessionContext(f.company, std::nullopt), std::nullopt, true);
         }},
        {"SelfTicketsPage portal", Row::Page,
         [](const Fixture &, QWidget *) -> QWidget * {
             // The customer's side of the page: it gets neither a company nor a customer, in
             // contrast to the staff row above.
             return new SelfTicketsPage(SessionContext(std::nullopt, std::nullopt), std::nullopt, false);
         }},
        {"SelfTicketsPage new ticket dialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             // The page serves only to open its dialog. It is a child of the window, so it is
             // destroyed with it in cleanup().
             auto *page = new SelfTicketsPage(SessionContext(f.company, std::nullopt), f.customer.id(), true, window);
             // Hidden so that it does not lie over the shell as a loose child widget. The dialog
             // it opens is a window of its own and stays visible.
             page->hide();
             page->create();
             return nullptr;
         }},
        {"SelfTicketsPage ticket dialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             auto *page = new SelfTicketsPage(SessionContext(f.company, std::nullopt), f.customer.id(), true, window);
             page->hide();
             // Opens the ticket from the stored JSON, so the dialog does not depend on the list of
             // this hidden page having been loaded.
             page->detail(SelfTicket::fromMap(selfTicket));
             return nullptr;
         }},
        {"SelfTicketingAccountsPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             return new SelfTicketingAccountsPage(f.company.id(), f.customer.id(), QStringLiteral("Mario Rossi"));
         },
         // What the user reads once the page settled: every account's card with its buttons usable
         // (a capture taken while the page rebuilds would measure buttons the user never sees).
         [](QWidget *opened) {
             // The cast guards the pointer used in the wait. If the row ever opened another type
             // of page, this step would fail instead of crashing.
             auto *page = qobject_cast<SelfTicketingAccountsPage *>(opened);
             return page && QTest::qWaitFor([page] {
                 // A page that is not loading yet has no cards either, so both are tested; the
                 // cards alone could still be the old ones during a reload.
                 if (page->isLoading() || page->findChildren<QFrame *>(QStringLiteral("accountCard")).isEmpty())
                     return false;
                 // The pattern matches accountInviteButton and accountRevokeButton only, leaving
                 // out other buttons of the page that may rightly stay disabled.
                 const QList<QPushButton *> buttons = page->findChildren<QPushButton *>(QRegularExpression(
                     QStringLiteral("^account(Invite|Revoke)Button$")));
                 // The empty list is excluded first, because all_of() is true for no elements and
                 // the wait would end before any button exists.
                 return !buttons.isEmpty() && std::all_of(buttons.cbegin(), buttons.cend(), [](const QPushButton *button) {
                     return button->isEnabled() && button->isVisible();
                 });
             }, kBackendWaitMs);
         }},
        {"ContractChecksPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             return new ContractChecksPage(SessionContext(f.company, std::nullopt), f.customer);
         }},
        {"ContractCheckDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             ContractCheckDialog::open(f.company, f.customer, {f.system}, QStringLiteral("Mario Bianchi"), std::nullopt,
                                       window);
             return nullptr;
         }},
        {"ContractCheckDialog edit, signed", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             // A check already sent and signed, with one item that needs attention and carries a
             // note, so the states that a new check does not have are visible too.
             const ContractCheck check = ContractCheck::fromMap(QJsonObject{
                 {"id", "00000000-0000-4000-8000-0000000000cc"}, {"company_id", f.company.id()},
                 {"customer_id", f.customer.id()}, {"status", "sent"}, {"performed_at", "2026-03-05T09:30:00Z"},
                 {"created_at", "2026-03-05T09:30:00Z"}, {"signature_base64", "iVBORw0KGgo="},
                 {"signed_by_name", "Luigi Rossi"}, {"next_check_due", "2027-03-05"},
                 {"check_items", QJsonArray{QJsonObject{{"label", "Centrale"}, {"result", "attention"}, {"notes", "Batteria"}}}}});
             auto *dialog = new ContractCheckDialog(f.company, f.customer, {f.system}, QStringLiteral("Mario Bianchi"), check,
                                                    window);
             // Needed for the same reason as in the survey dialog above: rejecting it in cleanup()
             // has to free it, as no static open() looks after it here.
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->show();
             return nullptr;
         }},
        {"RentalContractDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             RentalContractDialog::open(f.company, f.userId, std::nullopt, window);
             return nullptr;
         }},
        {"WorkOrderDetailPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new WorkOrderDetailPage(f.company, workOrderId); }},
        {"WorkOrderDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             WorkOrderDialog::open(f.company, f.userId, window);
             return nullptr;
         }},
        {"ActivitiesPage", Row::Page, [](const Fixture &f, QWidget *) -> QWidget * { return new ActivitiesPage(SessionContext(f.company, std::nullopt)); }},
        {"ActivitiesPage three rows", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new ActivitiesPage(SessionContext(f.company, std::nullopt));
             page->setRowsPerItem(3);
             return page;
         }},
        {"ActivityDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             ActivityDialog::open(f.company, f.userId, window);
             return nullptr;
         }},
        {"ActivityWorklogPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new ActivityWorklogPage(SessionContext(f.company, std::nullopt));
             // The filter fields only count when they are visible, so they are opened before
             // measuring.
             page->toggleFilters();
             page->setRowsPerItem(3);
             return page;
         }},
        {"StatisticsPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new StatisticsPage(SessionContext(f.company, std::nullopt));
             page->toggleFilters();
             page->setRowsPerItem(3);
             return page;
         }},
        {"StatisticsPage narrow", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new StatisticsPage(SessionContext(f.company, std::nullopt));
             page->toggleFilters();
             // Holds the page itself at 500 pixels although the window is wider, which gives the
             // narrow layout without a holder around it.
             page->setFixedWidth(500);
             return page;
         }},
        {"InterventionMaterialRequests", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *holder = new QWidget;
             auto *column = new QVBoxLayout(holder);
             // This is a section of another page rather than a page. It is put into a column of
             // its own so that it can be pushed like one.
             column->addWidget(new InterventionMaterialRequests(f.company.id(), QStringLiteral("00000000-0000-4000-8000-000000000000"),
                                                                f.customer.id(), {}));
             // The stretch keeps the section at its natural height at the top instead of letting
             // it fill the page.
             column->addStretch(1);
             return holder;
         }},
        {"InterventionDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             // Edited by an administrator: every section, the cost preview and a stored signature.
             InterventionDialog::Inputs inputs;
             inputs.intervention = Intervention::fromMap(QJsonObject{
                 {"id", "00000000-0000-4000-8000-000000000001"}, {"company_id", f.company.id()},
                 {"customer_id", f.customer.id()}, {"status", "in_progress"},
                 {"request_received_at", "2025-03-04T08:30:00Z"}, {"scheduled_at", "2025-03-05T08:30:00Z"},
                 {"started_at", "2025-03-05T08:40:00Z"}, {"description", "Sirena guasta"},
                 {"hourly_rate", 40}, {"signature_base64", "iVBORw0KGgo="}});
             inputs.isAdministrator = true;
             inputs.targetLabel = f.customer.displayName();
             // The inputs are moved into the dialog and must not be used after this call.
             InterventionDialog::open(std::move(inputs), window);
             return nullptr;
         }},
        {"InterventionTargetDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             InterventionTargetDialog::open(f.company, window);
             return nullptr;
         }},
        {"DashboardPage", Row::Page, [](const Fixture &, QWidget *) -> QWidget * { return new DashboardPage; }},
        {"DashboardPage classic", Row::Page,
         [](const Fixture &, QWidget *) -> QWidget * {
             // Narrower than the web layout's 760: the classic one.
             auto *holder = new QWidget;
             auto *row = new QHBoxLayout(holder);
             row->setContentsMargins(0, 0, 0, 0);
             auto *page = new DashboardPage;
             // Fixed on the page and not on the window, so the shell keeps its wide form and only
             // the dashboard changes its layout.
             page->setFixedWidth(700);
             row->addWidget(page);
             row->addStretch(1);
             return holder;
         }},
        {"PlaceholderDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             showInWindowDialog(new PlaceholderDialog(QStringLiteral("new_customer"), QStringLiteral("Nuovo cliente"),
                                                      SessionContext(f.company, std::nullopt), window));
             return nullptr;
         }},
        {"ConfirmDialog", Row::Dialog, confirm},
        {"EditSystemDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             EditSystemDialog::open(f.company, f.customer, f.system, window);
             return nullptr;
         }},
        {"NewCustomerDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             auto *dialog = new NewCustomerDialog(f.company, window);
             // Every optional block open, so its fields and notes are checked too.
             dialog->form()->setAssistance(true);
             dialog->form()->setDataSim(true);
             showInWindowDialog(dialog);
             return nullptr;
         }},
        {"EditCustomerDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             auto *dialog = new EditCustomerDialog(f.customer, window);
             // Opened for the same reason as in the new customer's dialog: fields in a closed
             // block are hidden and would go unmeasured.
             dialog->form()->setAssistance(true);
             showInWindowDialog(dialog);
             return nullptr;
         }},
        {"CustomerDetailPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new CustomerDetailPage(f.company, f.customer); }},
        {"CustomerDetailPage systems", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new CustomerDetailPage(f.company, f.customer);
             // The systems tab, as soon as the load has built the tabs.
             auto *poll = new QTimer(page);
             // The tabs do not exist while this lambda runs, since the page has yet to be shown
             // and loaded. The timer therefore looks for them repeatedly. It is a child of the
             // page, and the page is also the connection's context, so it cannot fire once the
             // page is gone.
             QObject::connect(poll, &QTimer::timeout, page, [page, poll] {
                 if (!page->tabs() || !page->systemsTab())
                     return;
                 page->tabs()->setCurrentWidget(page->systemsTab());
                 // Stopped after the first success; otherwise the timer would go on forcing this
                 // tab.
                 poll->stop();
             });
             poll->start(20);
             return page;
         }},
        {"NewSystemDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             NewSystemDialog::open(f.company, f.customer, window);
             return nullptr;
         }},
        {"SystemDetailPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new SystemDetailPage(f.company, f.customer, f.system); }},
        {"SystemDetailPage devices", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             auto *page = new SystemDetailPage(f.company, f.customer, f.system);
             // The devices tab, as soon as the permission has been read and the tabs are shown.
             auto *poll = new QTimer(page);
             // Works like the systems tab above, but tests only the tab widget: the devices tab is
             // taken to exist as soon as the tabs do.
             QObject::connect(poll, &QTimer::timeout, page, [page, poll] {
                 if (!page->tabs())
                     return;
                 page->tabs()->setCurrentWidget(page->devicesTab());
                 poll->stop();
             });
             poll->start(10);
             return page;
         }},
        {"SystemDetailPage codes", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return systemCodesPage(f, f.system, true); }},
        {"SystemDetailPage codes empty", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             return systemCodesPage(f, SecuritySystem::fromMap(codelessSystem), false);
         }},
        {"NewVaultEntryDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             // The same dialog as in the next row but with the vault ready, so the two rows
             // together show the form and the notice that takes its place.
             NewVaultEntryDialog::open(f.company, f.customer, f.system, {f.device}, VaultReadiness::Ready, true, {},
                                       window);
             return nullptr;
         }},
        {"NewVaultEntryDialog vault not started", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             NewVaultEntryDialog::open(f.company, f.customer, f.system, {f.device}, VaultReadiness::NotSetUp, true, {},
                                       window);
             return nullptr;
         }},
        {"EditVaultEntryDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             // Dereferenced without a check, so initTestCase() must have stored an entry. The
             // clear value is passed in beside it, which spares the dialog a decryption.
             EditVaultEntryDialog::open(f.company, {f.device}, *vaultEntry, QStringLiteral("1234"), window);
             return nullptr;
         }},
        {"NetworkSwitchPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new NetworkSwitchPage(f.device, {f.device}, true); }},
        {"DocumentViewerPage failed", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             // A row without a stored file: the download fails and the error panel shows.
             return new DocumentViewerPage(AppDocument::fromMap(
                 {{QStringLiteral("id"), QStringLiteral("7d1c5a8e-0000-4000-8000-0000000000d1")},
                  {QStringLiteral("company_id"), f.company.id()},
                  {QStringLiteral("storage_path"), f.company.id() + QStringLiteral("/assente/listino.pdf")},
                  {QStringLiteral("title"), QStringLiteral("Listino")},
                  {QStringLiteral("file_name"), QStringLiteral("listino.pdf")}}));
         }},
        {"DocumentViewerPage csv", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             DocumentService service;
             // The file is uploaded for real and awaited, so the viewer can download it. Each time
             // the row is opened one more copy is stored; the copies do no harm, as the viewer
             // gets the row returned by this very upload.
             const AppDocument stored = awaitTask(service.uploadDocument(
                 f.company.id(), {QStringLiteral("elenco.csv"), QByteArray("Nome;Città\nMario Rossi;Roma\n"),
                                QStringLiteral("text/csv"), QStringLiteral("upload")},
                 QStringLiteral("Elenco"), QStringLiteral("altro"), {}));
             return new DocumentViewerPage(stored);
         }},
        {"DocumentsPage hub", Row::Page, [](const Fixture &f, QWidget *) -> QWidget * { return new DocumentsPage(SessionContext(f.company, std::nullopt)); }},
        {"DocumentsPage customer", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             DocumentService service;
             DocumentService::UploadOptions options;
             options.customerId = f.customer.id();
             // Gives the customer's page a document to list. The light, the dark and the English
             // run each add one, so later runs show more than one contract.
             awaitTask(service.uploadDocument(f.company.id(),
                                              {QStringLiteral("contratto.pdf"), QByteArray("%PDF-1.4\n"),
                                               QStringLiteral("application/pdf"), QStringLiteral("upload")},
                                              QStringLiteral("Contratto"), QStringLiteral("contratto"), {}, options));
             // Limits the page to the fixture's customer, the same one the document above was
             // filed under. With another id the list would be empty.
             DocumentsPage::Options page;
             page.customerId = f.customer.id();
             page.titleSuffix = QStringLiteral("Mario Rossi");
             auto *made = new DocumentsPage(SessionContext(f.company, std::nullopt), page);
             // Filters and search are opened before the page is shown, so that their fields are on
             // the picture.
             made->toggleFilters();
             made->toggleSearch();
             return made;
         }},
        {"CustomerDocumentsLibraryPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new CustomerDocumentsLibraryPage(SessionContext(f.company, std::nullopt)); }},
        {"DocumentMetadataDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             DocumentMetadataDialog::ask(f.company,
                                         {QStringLiteral("verbale_collaudo.pdf"), QByteArray("%PDF-1.4\n"),
                                          QStringLiteral("application/pdf"), QStringLiteral("upload")},
                                         std::nullopt, std::nullopt, window);
             return nullptr;
         }},
        {"UploadSourceSheet", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             // One choice that can be used and one that cannot, so both looks of an entry are on
             // the sheet.
             UploadSourceSheet::ask(QStringLiteral("Aggiungi documento"), QStringLiteral("Scegli come acquisire il documento."),
                                    {{QStringLiteral("file"), QStringLiteral("upload_file"), QStringLiteral("Carica file"),
                                      QStringLiteral("PDF, Word, Excel, immagini e altri file."), true},
                                     UploadSourceSheet::unavailableCapture(QStringLiteral("scan"),
                                                                           QStringLiteral("document_scanner"),
                                                                           QStringLiteral("Scansiona documento"))},
                                    window);
             return nullptr;
         }},
        {"ManualLibraryPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             DocumentService service;
             DocumentService::UploadOptions options;
             options.documentArea = QStringLiteral("manual");
             options.manualBrand = QStringLiteral("Ajax");
             options.manualModel = QStringLiteral("Hub 2");
             options.manualSystemType = QStringLiteral("intrusion");
             options.manualType = QStringLiteral("installer");
             options.manualVersion = QStringLiteral("2.1");
             // A manual with all its details filled in, so that the card in the library shows each
             // of its lines. It has to be stored before the page is made, because the page reads
             // the list on its own.
             awaitTask(service.uploadDocument(f.company.id(),
                                              {QStringLiteral("hub.pdf"), QByteArray("%PDF-1.4\n"),
                                               QStringLiteral("application/pdf"), QStringLiteral("upload")},
                                              QStringLiteral("Hub 2 installazione"), QStringLiteral("manuale"), {},
                                              options));
             auto *page = new ManualLibraryPage(SessionContext(f.company, std::nullopt));
             page->toggleSearch();
             return page;
         }},
        {"ManualMetadataDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             ManualMetadataDialog::ask(f.company,
                                       {QStringLiteral("manuale_centrale.pdf"), QByteArray("%PDF-1.4\n"),
                                        QStringLiteral("application/pdf"), QStringLiteral("upload")},
                                       window);
             return nullptr;
         }},
        {"ManualFiltersSheet", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             auto *page = new ManualLibraryPage(SessionContext(f.company, std::nullopt), window);
             // Only the sheet is wanted here; the page merely provides it and would otherwise be
             // drawn over the shell.
             page->hide();
             page->openManualFilters();
             return nullptr;
         }},
        {"ExcelWorkbookViewer", Row::BarePage,
         [](const Fixture &, QWidget *) -> QWidget * {
             // The last row has one cell where the heading has two, so the grid also has to draw a
             // missing cell.
             return new ExcelWorkbookViewer(Workbook{{{QStringLiteral("Clienti"),
                                                       {{QStringLiteral("Nome"), QStringLiteral("Telefono")},
                                                        {QStringLiteral("Mario Rossi"), QStringLiteral("333 1234567")},
                                                        {QStringLiteral("Anna")}}}}});
         }},
        {"Excel cell dialog", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             // The grid is needed only to open its cell's dialog. As a child of the window it
             // lives until cleanup().
             auto *grid = new ExcelTableGrid({{QStringLiteral("Mario Rossi, via Roma 1")}}, 1, 1.0, window);
             grid->hide();
             grid->openCell(0, 0);
             return nullptr;
         }},
        {"AlarmControlPanelPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * { return new AlarmControlPanelPage(f.device, true); }},
        {"AlarmZoneImportPage", Row::Page,
         [](const Fixture &f, QWidget *) -> QWidget * {
             const QList<AlarmArea> areas{AlarmArea(QStringLiteral("a1"), QStringLiteral("Abitazione"), 1)};
             // The page knows one area and one zone already, which gives the text read below
             // something to be compared with.
             auto *page = new AlarmZoneImportPage(
                 f.device, areas,
                 {AlarmZone(AlarmZone::Fields{QStringLiteral("z1"), QStringLiteral("Porta ingresso"), 3,
                                              QStringLiteral("Contatto"), std::nullopt, {QStringLiteral("a1")}})});
             // The first line repeats zone 3 as it already exists. The second brings a new zone 4
             // with an area, Garage, that is not among the known ones, so the preview shows a
             // plain row and one that needs attention.
             page->read("Zona;Descrizione;Tipo;Aree;Note\n3;Porta ingresso;Contatto;Abitazione;\n"
                        "4;Finestra cucina;PIR;Garage;Lato strada\n");
             return page;
         }},
        {"AlarmAreaDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             AlarmAreaDialog::open(f.device, window);
             return nullptr;
         }},
        {"AlarmZoneDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             AlarmZoneDialog::open(f.device, {AlarmArea(QStringLiteral("a1"), QStringLiteral("Abitazione"), 1)},
                                   window);
             return nullptr;
         }},
        {"NewDeviceDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             NewDeviceDialog::open(f.company, f.customer, f.system, window);
             return nullptr;
         }},
        {"EditDeviceDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             EditDeviceDialog::open(f.device, window);
             return nullptr;
         }},
        {"NetworkPortDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             NetworkPortDialog::open(f.device, {f.device}, std::nullopt, window);
             return nullptr;
         }},
        {"HardwareChoiceDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             HardwareChoiceDialog::choose(window, QStringLiteral("Impianto • "), f.customer.displayName(),
                                          {{QStringLiteral("shield"), f.system.name(), f.system.locationLabel()}});
             return nullptr;
         }},
        {"ReceivedInvitationsDialog", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             const ReceivedInvitation invitation = ReceivedInvitation::fromMap(
                 {{QStringLiteral("id"), QStringLiteral("7d1c5a8e-0000-4000-8000-000000000001")},
                  {QStringLiteral("company_id"), QStringLiteral("7d1c5a8e-0000-4000-8000-000000000002")},
                  {QStringLiteral("company_name"), QStringLiteral("Sicurezza Nord S.r.l.")},
                  {QStringLiteral("role"), QStringLiteral("technician")},
                  {QStringLiteral("created_at"), QStringLiteral("2026-12-01T09:00:00Z")}});
             showInWindowDialog(new ReceivedInvitationsDialog({invitation}, window));
             return nullptr;
         }},
        {"SectionDensityDialog", Row::Dialog,
         [](const Fixture &, QWidget *window) -> QWidget * {
             showSectionDensityDialog(window, 2);
             return nullptr;
         }},
        {"InviteCompanyMemberDialog", Row::Dialog,
         [](const Fixture &f, QWidget *window) -> QWidget * {
             InviteCompanyMemberDialog::open(f.company, window);
             return nullptr;
         }},
    };
}

// True when nothing visible under the root is still waiting. Hidden spinners do not count, because
// pages keep them around for their next load.
bool settled(QWidget *root)
{
    for (const BusySpinner *spinner : root->findChildren<BusySpinner *>())
        if (spinner->isVisible())
            return false;
    // A progress bar with a maximum of 0 is Qt's way of showing an endless wait. A bar with a real
    // range, such as one at 40 of 100, is ordinary content and does not hold the test up.
    for (const QProgressBar *bar : root->findChildren<QProgressBar *>())
        if (bar->isVisible() && bar->maximum() == 0)
            return false;
    return true;
}

} // namespace

// Every text the application's sources spell as a literal, as it reads on screen.
const QSet<QString> &sourceLiterals()
{
    // Filled once by a lambda on the first call and then kept, as reading all the sources again
    // for every row would be slow.
    static const QSet<QString> literals = [] {
        // Finds the three ways a literal is opened: QStringLiteral(", QLatin1String(" and u". The
        // captured part accepts a backslash together with the character after it, so an escaped
        // quote does not end the text early. The word boundary stops a name that merely ends in u
        // from matching.
        static const QRegularExpression quoted(QStringLiteral("(?:QStringLiteral\\(|QLatin1String\\(|\\bu)\"((?:[^\"\\\\]|\\\\.)*)\""));
        // Matches a four-digit unicode escape as it is written in the source, that is, a
        // backslash, a u and four hexadecimal digits.
        static const QRegularExpression unicodeEscape(QStringLiteral("\\\\u([0-9A-Fa-f]{4})"));
        QSet<QString> found;
        // The folder comes from a macro set by the build, so the sources must be present on the
        // machine where the test runs.
        QDirIterator files(QStringLiteral(MORVANE_SOURCE_DIR "/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // The translation tables spell the other languages' texts.
            if (path.contains(QLatin1String("/ui/l10n/")))
                continue;
            QFile file(path);
            // An unreadable file is passed over, so its literals are simply not checked.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString source = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &match : quoted.globalMatch(source)) {
                // Holds the text as written in the source and is turned step by step into what the
                // user sees, so that it can equal the text of a widget.
                QString literal = match.captured(1);
                // Resolves the escapes for a line break and a quote. The unicode escapes follow
                // separately, as each stands for a different character.
                literal.replace(QStringLiteral("\\n"), QStringLiteral("\n")).replace(QStringLiteral("\\\""), QStringLiteral("\""));
                for (QRegularExpressionMatch escape = unicodeEscape.match(literal); escape.hasMatch();
                     escape = unicodeEscape.match(literal))
                    literal.replace(escape.capturedStart(), escape.capturedLength(),
                                    QChar(char16_t(escape.captured(1).toUShort(nullptr, 16))));
                // Trimmed because shownText() trims as well; a literal with a trailing space would
                // otherwise never match its label.
                found.insert(literal.trimmed());
            }
        }
        return found;
    }();
    return literals;
}

// What the rows show in English: such a text on screen is translated, even where the sources spell
// it too (the import centre's and the server pages' own tables of their texts, u"it", u"en", …).
const QSet<QString> &englishTexts()
{
    // Collected once, from two sources: pairs of texts standing side by side in the code, and the
    // table of translations built into the program.
    static const QSet<QString> texts = [] {
        QSet<QString> found;
        // Matches two u"" literals separated by a comma and captures the second one, the English
        // text in tables that list Italian first. From u"Salva", u"Save" it takes "Save".
        static const QRegularExpression pair(QStringLiteral("u\"(?:[^\"\\\\]|\\\\.)*\"\\s*,\\s*u\"((?:[^\"\\\\]|\\\\.)*)\""));
        QDirIterator files(QStringLiteral(MORVANE_SOURCE_DIR "/app"), {QStringLiteral("*.cpp")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile source(files.next());
            // As above, a file that cannot be read adds nothing and does not stop the collection.
            if (source.open(QIODevice::ReadOnly))
                for (const QRegularExpressionMatch &match : pair.globalMatch(QString::fromUtf8(source.readAll())))
                    found.insert(match.captured(1).trimmed());
        }
        // The table is a JSON array of rows, and the second element of each row is read as the
        // English text. If the resource is missing, only the pairs from the sources are known.
        QFile file(QStringLiteral(":/l10n/ui_literals.json"));
        if (file.open(QIODevice::ReadOnly))
            for (const QJsonValue &row : QJsonDocument::fromJson(file.readAll()).array())
                found.insert(row.toArray().at(1).toString().trimmed());
        return found;
    }();
    return texts;
}

// Pages shown in Italian in every language (the company chat, the customers' ticket pages, the
// estimate request sheet).
bool italianOnly(const char *rowName)
{
    // Compared by prefix so that one entry covers all variants of a page: "SafePage" takes in the
    // PIN, the areas and the import alike. The prefixes must not be shortened carelessly:
    // "SelfTickets" leaves "SelfTicketingAccountsPage" in the test, while "SelfTicket" would drop
    // it.
    const QLatin1String name(rowName);
    return name.startsWith(QLatin1String("Communications")) || name.startsWith(QLatin1String("NewChatDialog"))
           || name.startsWith(QLatin1String("PublishDialog")) || name.startsWith(QLatin1String("SelfTickets"))
           || name.startsWith(QLatin1String("SiteSurveyEstimateRequestPage"))
           || name.startsWith(QLatin1String("CalendarSharedPage")) || name.startsWith(QLatin1String("AppointmentDialog"))
           || name.startsWith(QLatin1String("CalendarConflictDialog"))
           || name.startsWith(QLatin1String("DeveloperServerManagementPage"))
           || name.startsWith(QLatin1String("CalendarConnectionsPage"))
           || name.startsWith(QLatin1String("DavConnectionDialog"))
           || name.startsWith(QLatin1String("CalendarOAuthDialog")) || name.startsWith(QLatin1String("SafePage"));
}

// The test class. Qt Test runs initTestCase() once, then every test slot for each row of its _data
// slot, calling cleanup() after every row, and cleanupTestCase() at the end. The window and the
// theme belong to a single row, while the backend, the fakes and the fixture are shared by all of
// them.
class ContrastTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void everyTextIsReadable_data();
    void everyTextIsReadable();
    void everyTextIsTranslated_data();
    void everyTextIsTranslated();
    void menusFollowTheTheme_data();
    void menusFollowTheTheme();
    void checkBoxesFollowTheTheme_data();
    void checkBoxesFollowTheTheme();

private:
    // Returns the top-level widget to measure, or null if the view did not open or did not settle
    // in time. The result belongs to the window or to the dialog's own clean-up, so callers must
    // not delete it.
    QWidget *openWindow(const Row &row, ThemeMode mode);

    // Holds the database and the sign-in service for the whole run. What one row stores there is
    // still present for the rows after it.
    std::unique_ptr<TestBackend> m_backend;
    // Platform keeps a bare pointer to this object, as it does for the storage and the passkeys.
    // cleanupTestCase() withdraws the pointers before the members are destroyed.
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<FakeSecureStorage> m_storage;
    // Empty until the end of initTestCase(). openWindow() dereferences it without a check, which
    // is fine because Qt Test skips the tests when initTestCase() fails.
    std::optional<Fixture> m_fixture;
    // The window of the current row, replaced for each one. It owns the session, the shell, the
    // pages and the parented dialogs, so resetting it frees them together.
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window. The guarded pointer turns null when the window is destroyed, and stays
    // null for rows without a session; cleanup() relies on that.
    QPointer<SessionContext> m_context;
    std::unique_ptr<SoftwarePasskeys> m_passkeys;
    // As the root view gives every page: the theme controller the theme buttons follow.
    std::unique_ptr<AppThemeController> m_theme;
    // Holds a pointer to m_theme and so has to go first. Declared after it, it is also destroyed
    // before it, and openWindow() and cleanupTestCase() keep to the same order.
    std::unique_ptr<AppThemeScope> m_themeScope;
};

// Prepares everything the rows show. The order follows the data: the company before its customers,
// a customer before the systems, a system before its devices, and the vault and the safe only
// after signing in. Times are mostly relative to now, so that the pages show the same states on
// any day.
void ContrastTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_preferences = std::make_unique<FakePreferences>();
    // The fakes are installed before the client starts, so that nothing reads or writes the real
    // settings of the computer.
    Platform::setPreferences(m_preferences.get());
    m_passkeys = std::make_unique<SoftwarePasskeys>();
    Platform::setPasskeys(m_passkeys.get());
    awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
    const TestCompany company = m_backend->createCompany();
    // Signs in the shared client that the pages use. The direct SQL below goes through the test
    // backend instead and does not depend on this session.
    m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    CompanyService companies(BackendClient::instance());
    // Read through the service and not by SQL, which also proves that the signed-in owner can see
    // the company before any page is tried.
    const std::optional<Company> current = awaitTask(companies.getCurrentCompany());
    // Leaves this function at once when it fails. Qt Test then skips the remaining tests, so a
    // missing company is reported once and not for every row.
    QVERIFY(current);
    // Customer cards to measure: one with every line, one whose address and contacts are blank.
    for (const QString &values :
         {QStringLiteral("'company', null, null, 'Impianti Elettrici Bianchi & Figli S.r.l.', 'info@bianchi-impianti.it',"
                         " '011 1234567', 'Via Giuseppe Garibaldi 128', 'Torino', 'TO', '10122', true"),
          QStringLiteral("'private', 'Maria Grazia', 'Colombo Ferraris', null, null, null, null, null, null, null, false")})
        m_backend->sql(QStringLiteral("insert into public.customers (company_id, customer_type, first_name, last_name,"
                                      " company_name, email, phone, address, city, province, postal_code,"
                                      " has_assistance_contract) values ($1::uuid, ")
                           + values + QStringLiteral(")"),
                       {company.id});
    // A system to list and to edit.
    const QList<QJsonObject> customer = m_backend->sql(
        QStringLiteral("select row_to_json(c)::text as row from public.customers c where company_id = $1::uuid"
                       " order by created_at limit 1"),
        {company.id});
    // Guards the customer[0] used below. This customer, the oldest of the company, becomes the
    // fixture's.
    QVERIFY(!customer.isEmpty());
    // The insert returns the complete row as JSON, including the columns the database filled in.
    // Its text is parsed and given to fromMap(), the same way a row from the service would be.
    const QList<QJsonObject> system = m_backend->sql(
        QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name, brand, city)"
                       " values ($1::uuid, $2::uuid, 'intrusion', 'Magazzino', 'Acme', 'Torino')"
                       " returning row_to_json(systems)::text as row"),
        {company.id, QJsonDocument::fromJson(customer[0].value("row").toString().toUtf8()).object().value("id").toString()});
    // A switch of the system with one port, for the devices tab and the switch page.
    const QJsonObject systemRow = QJsonDocument::fromJson(system[0].value("row").toString().toUtf8()).object();
    // Takes the customer from the system's row instead of naming it again, so the device, its
    // system and their customer are sure to belong together.
    const QList<QJsonObject> device = m_backend->sql(
        QStringLiteral("insert into public.devices (company_id, customer_id, system_id, name, device_type, module_code,"
                       " device_role, brand, location) values ($1::uuid, $2::uuid, $3::uuid, 'Switch rack 1', 'Switch',"
                       " 'network', 'network_switch', 'Acme', 'Locale tecnico') returning row_to_json(devices)::text as row"),
        {company.id, systemRow.value("customer_id").toString(), systemRow.value("id").toString()});
    // Used three times: for the port and the alarm data below, for the code stored on the switch,
    // and for the fixture itself.
    const QJsonObject deviceRow = QJsonDocument::fromJson(device[0].value("row").toString().toUtf8()).object();
    // One port with every column filled, so that the card on the switch page shows all its labels.
    m_backend->sql(QStringLiteral("insert into public.network_ports (company_id, device_id, port_number, name, port_type,"
                                  " poe, vlan, mode, connected_label) values ($1::uuid, $2::uuid, 24, 'Uplink',"
                                  " 'sfp_plus', true, '20', 'trunk', 'Patch panel A/12')"),
                   {company.id, deviceRow.value("id").toString()});
    // An area with a zone in it, for the alarm control panel page's cards.
    m_backend->sql(QStringLiteral("with a as (insert into public.alarm_areas (company_id, device_id, area_number, name,"
                                  " notes) values ($1::uuid, $2::uuid, 1, 'Abitazione', 'Piano terra')"
                                  " returning id, company_id, device_id),"
                                  " z as (insert into public.alarm_zones (company_id, device_id, zone_number, name,"
                                  " zone_type) values ($1::uuid, $2::uuid, 3, 'Porta ingresso', 'Contatto') returning id)"
                                  " insert into public.alarm_zone_areas (company_id, device_id, zone_id, area_id)"
                                  " select a.company_id, a.device_id, z.id, a.id from a, z"),
                   {company.id, deviceRow.value("id").toString()});
    // Support requests of each look for the support access page.
    m_backend->sql(QStringLiteral("insert into public.support_requests (company_id, status, reason, scopes,"
                                  " requested_duration_minutes, created_by, approved_at, expires_at, revoked_at) values"
                                  " ($1::uuid, 'active', 'Errore importazione', '{diagnostics,customers}', 120, $2::uuid,"
                                  " now(), now() + interval '2 hours', null),"
                                  " ($1::uuid, 'pending', null, '{documents}', 60, $2::uuid, null, null, null),"
                                  " ($1::uuid, 'revoked', null, '{systems}', 30, $2::uuid, null, null, now())"),
                   {company.id, company.owner.user.id});
    // Deliveries of each look for the e-mail settings page.
    m_backend->sql(QStringLiteral("insert into public.notification_deliveries (company_id, notification_type, status,"
                                  " recipient_email) values ($1::uuid, 'test_email', 'sent', 'ufficio@bianchi-impianti.it'),"
                                  " ($1::uuid, 'intervention_assignment', 'failed', 'tecnico@bianchi-impianti.it'),"
                                  " ($1::uuid, 'intervention_report_ready', 'queued', 'amministrazione@bianchi-impianti.it')"),
                   {company.id});
    // The id is chosen here and stored in the global within the parameter list, so the insert and
    // the row that expands the request use the same value. The failed e-mail status makes the
    // request show its error look.
    m_backend->sql(QStringLiteral("insert into public.material_requests (id, company_id, requested_by, requester_name,"
                                  " customer_name_snapshot, items, notes, email_status) values ($1::uuid, $2::uuid,"
                                  " $3::uuid, 'Marco Bianchi', 'Impianti Elettrici Bianchi', '[{\"material\": \"Sirena\","
                                  " \"description\": \"da esterno\", \"quantity\": 2}]', 'Consegna in sede', 'failed')"),
                   {materialRequestId = newUuidV4(), company.id, company.owner.user.id});
    // Works like the request above: the id is kept for the detail page. The customer comes from a
    // select, so without customers nothing would be inserted and no error raised.
    m_backend->sql(QStringLiteral("insert into public.work_orders (id, company_id, customer_id, code, title, quote_reference,"
                                  " created_by) select $1::uuid, $2::uuid, c.id, 'C-12', 'Impianto antintrusione',"
                                  " 'preventivo.pdf', $3::uuid from public.customers c where c.company_id = $2::uuid limit 1"),
                   {workOrderId = newUuidV4(), company.id, company.owner.user.id});
    // Site surveys: a prospect planned, a customer's survey, one converted.
    m_backend->sql(QStringLiteral("insert into public.site_surveys (company_id, customer_id, contact_name, company_name,"
                                  " address, city, mobile, email, request, scheduled_at) select $1::uuid, null, 'Villa Verdi',"
                                  " 'Villa Verdi', 'Via dei Tigli 4', 'Como', '333 1234567', 'verdi@example.it',"
                                  " 'Antifurto perimetrale', now() + interval '2 days'"
                                  " union all select $1::uuid, c.id, 'Mario Rossi', null, 'Via Roma 1', 'Milano', null,"
                                  " null, 'Videosorveglianza', null from public.customers c where c.company_id = $1::uuid"),
                   {company.id});
    // Pairs every customer with both statuses. Two customers thus give four contracts, two active
    // and two inactive.
    m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, title, fee, billing_period,"
                                  " subscription_date, status) select $1::uuid, c.id, 'Noleggio centrale', 80.5, 'mensile',"
                                  " '2024-03-15', s from public.customers c, unnest(array['active', 'inactive']) s"
                                  " where c.company_id = $1::uuid"),
                   {company.id});
    // Contract checks of the fixture's customer: one sent and mailed, one draft without technician.
    m_backend->sql(QStringLiteral("insert into public.contract_checks (company_id, customer_id, status, performed_at,"
                                  " technician_name_snapshot, next_check_due, customer_email_sent_at) select $1::uuid, c.id,"
                                  " s, now() - interval '3 days', t, current_date + 365, case when s = 'sent' then now() end"
                                  " from public.customers c, (values ('sent', 'Mario Bianchi'), ('draft', '')) v(s, t)"
                                  " where c.company_id = $1::uuid"),
                   {company.id});
    // Needs the work order inserted above, since it selects from that table. The activity ran from
    // 120 to 35 minutes ago, which makes 85 minutes of work for the worklog and the statistics.
    m_backend->sql(QStringLiteral("insert into public.activities (company_id, customer_id, work_order_id, technician_user_id,"
                                  " started_at, ended_at, work_description, created_by) select $1::uuid, w.customer_id, w.id,"
                                  " $2::uuid, now() - interval '2 hours', now() - interval '35 minutes', 'Cambio batteria',"
                                  " $2::uuid from public.work_orders w where w.company_id = $1::uuid limit 1"),
                   {company.id, company.owner.user.id});
    // Servers of each look (online, offline, disabled) and a code waiting, for the company server page.
    m_backend->sql(QStringLiteral("insert into public.server_nodes (company_id, name, machine_name, version, status,"
                                  " disabled_at, last_heartbeat_at, tunnel_up, token_sha256) values"
                                  " ($1::uuid, 'Sede', 'SRV-SEDE', '2.1.0', 'active', null, now(), true, repeat('1', 64)),"
                                  " ($1::uuid, 'Magazzino', null, null, 'active', null, now() - interval '1 hour', false, repeat('2', 64)),"
                                  " ($1::uuid, null, 'SRV-OLD', '1.9.0', 'disabled', now(), null, false, repeat('3', 64))"),
                   {company.id});
    // Valid for 20 minutes from now, so the page lists it as still waiting. No row uses it to
    // activate a server, hence the filler in the hash column.
    m_backend->sql(QStringLiteral("insert into public.server_activation_codes (company_id, name, code_sha256, expires_at,"
                                  " created_by) values ($1::uuid, 'Morvane Server', repeat('4', 64),"
                                  " now() + interval '20 minutes', $2::uuid)"),
                   {company.id, company.owner.user.id});
    // Interventions of two looks for the interventions page and its agenda.
    m_backend->sql(QStringLiteral("insert into public.interventions (company_id, customer_id, system_id, status,"
                                  " request_received_at, scheduled_at, description, under_warranty)"
                                  " values ($1::uuid, $2::uuid, $3::uuid, 'scheduled', now(), now(), 'Sirena guasta', true),"
                                  " ($1::uuid, $2::uuid, null, 'awaiting_schedule', now(), null, 'Tastiera', false)"),
                   {company.id, systemRow.value("customer_id").toString(), systemRow.value("id").toString()});
    // A ticket of the fixture's customer and one contact in each status, for the desk and the accounts page.
    const QString ticketRow = m_backend
                     ->sql(QStringLiteral("with n as (insert into public.self_ticket_counters (company_id, last_number)"
                                          " values ($1::uuid, 1) returning last_number)"
                                          " insert into public.self_tickets (company_id, customer_id, number, subject, description,"
                                          " status) select $1::uuid, $2::uuid, n.last_number, 'Sirena guasta',"
                                          " 'Suona di notte senza motivo', 'accepted' from n"
                                          " returning jsonb_build_object('id', id, 'number', number, 'subject', subject,"
                                          " 'description', description, 'status', status, 'opened_at', opened_at,"
                                          " 'closed_at', closed_at, 'assigned_to', assigned_to, 'intervention_id',"
                                          " intervention_id)::text as row"),
                           {company.id, systemRow.value("customer_id").toString()})
                     .value(0)
                     .value("row")
                     .toString();
    // Reading the result through value(0) yields an empty object if the insert returned nothing,
    // so a failure would show up later as an empty ticket and not as a crash here.
    selfTicket = QJsonDocument::fromJson(ticketRow.toUtf8()).object();
    // A shared appointment, one all day, and a conflict over the first.
    const QString appointmentRow =
        m_backend
            ->sql(QStringLiteral("insert into public.calendar_entries (company_id, source, event) values ($1::uuid,"
                                 " 'appointment', jsonb_build_object('title', 'Riunione di cantiere', 'description',"
                                 " 'Avanzamento lavori e consegne', 'location', 'Via Roma 1, Torino', 'start',"
                                 " '2026-03-10T08:00:00.000Z', 'end', '2026-03-10T09:30:00.000Z', 'allDay', false,"
                                 " 'deleted', false)) returning row_to_json(calendar_entries)::text as row"),
                  {company.id})
            .value(0)
            .value("row")
            .toString();
    // Kept as the complete database row, because the dialogs take the row itself and the conflict
    // below needs its id.
    calendarAppointment = QJsonDocument::fromJson(appointmentRow.toUtf8()).object();
    // An all-day event carries plain dates where the appointment above carries points in time in
    // UTC. The calendar has to draw both forms.
    m_backend->sql(QStringLiteral("insert into public.calendar_entries (company_id, source, event) values ($1::uuid,"
                                  " 'appointment', '{\"title\": \"Fiera della sicurezza\", \"description\": \"\","
                                  " \"location\": \"\", \"start\": \"2026-03-11\", \"end\": \"2026-03-13\","
                                  " \"allDay\": true, \"deleted\": false}'::jsonb)"),
                   {company.id});
    // The conflict refers to the appointment just stored, moved from 08:00 to 13:00 UTC. The
    // statement inserts it and, in the same step, merges the entry's event, revision and source
    // into the result under "calendar_entries", the shape fromMap() is given by a joined read.
    const QString conflictRow =
        m_backend
            ->sql(QStringLiteral("with made as (insert into public.calendar_conflicts (company_id, entry_id, remote_event)"
                                 " values ($1::uuid, $2::uuid, jsonb_build_object('title', 'Riunione di cantiere',"
                                 " 'description', 'Spostata al pomeriggio', 'location', 'Via Roma 1, Torino', 'start',"
                                 " '2026-03-10T13:00:00.000Z', 'end', '2026-03-10T14:30:00.000Z', 'allDay', false,"
                                 " 'deleted', false)) returning *)"
                                 " select (to_jsonb(made) || jsonb_build_object('calendar_entries', jsonb_build_object("
                                 "'event', e.event, 'revision', e.revision, 'source', e.source)))::text as row"
                                 " from made join public.calendar_entries e on e.id = made.entry_id"),
                  {company.id, calendarAppointment.value("id").toString()})
            .value(0)
            .value("row")
            .toString();
    calendarConflict = QJsonDocument::fromJson(conflictRow.toUtf8()).object();
    // Three of the five accounts have the status "invited" and differ in their times: one
    // reservation ended yesterday, one invitation was sent and still holds, and one has not been
    // sent at all.
    m_backend->sql(QStringLiteral("insert into public.self_ticketing_accounts (company_id, customer_id, email, status,"
                                  " sent_at, reserved_until) values"
                                  " ($1::uuid, $2::uuid, 'attivo@example.invalid', 'active', now(), now() + interval '7 days'),"
                                  " ($1::uuid, $2::uuid, 'revocato@example.invalid', 'revoked', now(), now() + interval '7 days'),"
                                  " ($1::uuid, $2::uuid, 'scaduto@example.invalid', 'invited', now(), now() - interval '1 day'),"
                                  " ($1::uuid, $2::uuid, 'invitato@example.invalid', 'invited', now(), now() + interval '7 days'),"
                                  " ($1::uuid, $2::uuid, 'riservato@example.invalid', 'invited', null, now() + interval '7 days')"),
                   {company.id, systemRow.value("customer_id").toString()});
    // Made only after the inserts it is built from. The order of the values follows the
    // declaration of Fixture, as this is an aggregate.
    m_fixture = Fixture{*current,
                        Customer::fromMap(QJsonDocument::fromJson(customer[0].value("row").toString().toUtf8()).object()),
                        SecuritySystem::fromMap(systemRow), Device::fromMap(deviceRow),
                        BackendClient::instance().currentUser().value_or(User()).id};
    // The company's vault on this computer, with two codes of the system, one on the switch.
    m_storage = std::make_unique<FakeSecureStorage>();
    // Pages reach the storage through Platform, while the services below get it passed in. Both
    // must be the same object, or the pages would not find the keys written here.
    Platform::setSecureStorage(m_storage.get());
    awaitTask(VaultCompanyKeyService(BackendClient::instance(), m_storage.get())
                  .initializeOwnerVault(company.id, awaitTask(VaultDeviceIdentityService(m_storage.get()).getDeviceName())));
    // Uses the storage in which the owner's vault was just initialised, so it has to come after
    // that step.
    VaultService vault(BackendClient::instance(), m_storage.get());
    for (const auto &[title, type, user, device] :
         {std::tuple<QString, QString, QString, QString>{"Codice installatore", "PIN", "", ""},
          {"Accesso switch", "Password", "admin", deviceRow.value("id").toString()}}) {
        // A new set of arguments for each code, so nothing is carried over from the first to the
        // second. The first has an empty user name and device, the second is filed under the
        // switch.
        VaultService::CreateArgs args;
        args.companyId = company.id;
        args.customerId = systemRow.value("customer_id").toString();
        args.systemId = systemRow.value("id").toString();
        args.title = title;
        args.credentialType = type;
        args.username = user;
        args.deviceId = device;
        args.value = QStringLiteral("Segreto-2026");
        // Awaited one at a time, so the codes are stored in this order and a failure belongs to a
        // known entry.
        awaitTask(vault.createEntry(args));
    }
    // Read back from the server for the edit dialog. first() is valid because two codes were
    // stored for this system just above.
    vaultEntry = awaitTask(vault.getEntries(company.id, systemRow.value("id").toString())).first();
    // The password safe: device mode, this computer's record, the company area with one entry.
    m_backend->sql(QStringLiteral("insert into public.safe_company_modes (company_id, mode) values ($1::uuid, 'device')"),
                   {company.id});
    // Connected as the owner, after the company's mode was written, so the safe finds that mode
    // already in place.
    const auto safe = awaitTask(SafeService::connect(BackendClient::instance(), company.id, company.owner.user.id));
    // Creates this computer's device record, protected by the PIN, in the storage that openSafe()
    // passes to every page. The binding ties it to this safe, so a page opened later recognises
    // it.
    const SafeDevice safeDevice =
        awaitTask(SafeDeviceStore(safeStorage(), safe->deviceBinding(), Platform::clock()).create(kSafePin));
    // The device has to be registered before a space is created with it in the next step.
    awaitTask(safe->ensureRegistered(safeDevice));
    awaitTask(safe->createSpace(safeDevice, false));
    // The space just created is the only one expected here; constFirst() needs the list to hold at
    // least one.
    const SafeSpace safeArea = awaitTask(safe->spaces()).constFirst();
    // Saved with the key this device holds for the area. The editor row later opens exactly this
    // entry, so at least one has to exist.
    awaitTask(safe->save(safeArea, awaitTask(safe->spaceKey(safeArea, safeDevice)),
                         morvane::safe::ReservedContent("Centrale allarme", "installatore", "Segreto-2026",
                                                        "Codice tecnico in busta"),
                         std::nullopt));
    // A technician's device waiting to be linked, for the devices view's list.
    static FakeSecureStorage technicianStorage;
    // Connected through the technician's own client and storage. With the owner's storage it would
    // be the same device again and not a second one.
    const auto technicianSafe =
        awaitTask(SafeService::connect(*company.technician.client, company.id, company.technician.user.id));
    awaitTask(technicianSafe->ensureRegistered(awaitTask(
        SafeDeviceStore(technicianStorage, technicianSafe->deviceBinding(), Platform::clock()).create(kSafePin))));
    // Inserted after the codes were stored, and none of them refers to it, so its codes tab shows
    // the empty state.
    codelessSystem = QJsonDocument::fromJson(
                         m_backend
                             ->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                                  " values ($1::uuid, $2::uuid, 'cctv', 'Parcheggio')"
                                                  " returning row_to_json(systems)::text as row"),
                                   {company.id, systemRow.value("customer_id").toString()})
                             .first()
                             .value("row")
                             .toString()
                             .toUtf8())
                         .object();
}

// Takes things down in the reverse order of their use: first the window with the pages, then the
// theme scope, then the controller it points to. The Platform pointers are cleared last, because
// pages may still use them while being destroyed.
void ContrastTest::cleanupTestCase()
{
    m_window.reset();
    m_themeScope.reset();
    m_theme.reset();
    Platform::setPasskeys(nullptr);
    Platform::setPreferences(nullptr);
    Platform::setSecureStorage(nullptr);
}

void ContrastTest::cleanup()
{
    // A dialog still open would stay modal and block the next row, so it is rejected as a user
    // would cancel it. This runs after failed rows as well, because Qt Test calls cleanup() in
    // either case.
    if (QWidget *modal = QApplication::activeModalWidget())
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    // A page may have started a reload of the session: the next row starts from a settled one.
    (void)QTest::qWaitFor([this] { return !m_context || !m_context->isLoading(); }, kBackendWaitMs);
    // Destroys the row's pages and its session together. By now the session is no longer loading,
    // or the wait above has run out.
    m_window.reset();
    // Lets the event loop run briefly, so objects marked for later deletion are really gone before
    // the next row builds its own.
    QTest::qWait(20);
}

// Brings one row to the state that is measured: theme, window, session, the view itself, then its
// extra steps. Each stage waits for the one before, and a timeout gives null, which the tests
// report as a view that did not open.
QWidget *ContrastTest::openWindow(const Row &row, ThemeMode mode)
{
    // Applied before any widget is made, so the pages are built with the right colours from the
    // start and need no repainting.
    MorvaneTheme::forMode(mode).applyToApplication();
    // The scope of the previous row points to the controller that the next line replaces, so it
    // has to go first.
    m_themeScope.reset();
    m_theme = std::make_unique<AppThemeController>(mode);
    m_themeScope = std::make_unique<AppThemeScope>(m_theme.get());
    // A new window for every row, so sizes, pages and messages of one row cannot affect another.
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("contrastWindow"));
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Has no parent here. It gets one when it goes into the layout or the shell below, and is then
    // freed with the window.
    auto *navigator = new Navigator;
    auto *home = new QLabel(QStringLiteral("Home"));
    navigator->setFirstPage(home);
    // Dialogs need the session and the shell too, because they open over a signed-in window.
    if (row.kind == Row::Page || row.kind == Row::Dialog) {
        // A new session for each row, owned by the window. It begins loading the company on its
        // own, which is waited for further down.
        m_context = new SessionContext(BackendClient::instance(), m_window.get());
        SessionContext::setCurrent(m_context); // as the root view makes its own the current one
        layout->addWidget(new PersistentNavigationShell(navigator, nullptr, m_context));
    } else {
        // Bare and sign-in pages stand alone in the window, as they do before anyone has signed
        // in, and m_context stays null for them.
        layout->addWidget(navigator);
    }
    // Gives messages raised by pages a place to appear in this window. It is a child of the
    // window, which frees it.
    new MessageHost(m_window.get());
    // Set before row.open() runs, so that a row wanting another width can still change it.
    m_window->resize(1280, 720);
    m_window->show();
    // Pages are built and dialogs opened only once the window is really on screen; laying them out
    // earlier would be done with preliminary sizes.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    if (row.kind == Row::Page || row.kind == Row::Dialog) {
        // The company is needed below for the device approval, and some rows read the current
        // session while they build their page.
        const auto loaded = [this] { return m_context && m_context->company() && !m_context->isLoading(); };
        if (!QTest::qWaitFor(loaded, kBackendWaitMs))
            return nullptr;
        // The fixture's device is approved: the member's pages, not the wait for the gate.
        m_context->setDeviceApproved(m_context->company()->id(), true);
    }
    // Called with the window already shown and the session ready, because dialogs open over it at
    // once.
    QWidget *opened = row.open(*m_fixture, m_window.get());
    if (row.kind == Row::Dialog) {
        (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, kBackendWaitMs);
        // Replaces the null that the dialog rows return. If no dialog appeared in time, it is null
        // again and the function ends below.
        opened = QApplication::activeModalWidget();
    } else if (row.kind == Row::SignInPage) {
        // The sign-in page is dark in every theme, as its wrapper in the root view keeps it.
        navigator->setFirstPage(opened);
        // Set on the page alone, over the application's theme, so the row looks the same in its
        // light and its dark run.
        MorvaneTheme::dark().applyTo(opened);
    } else {
        // Pushing shows the page and hands its ownership to the navigator.
        navigator->push(opened);
    }
    if (!opened)
        return nullptr;
    // For a page this is the row's window, for a dialog the dialog itself. Only the widgets of
    // this one window are measured.
    QWidget *window = opened->window();
    // The loaded page is what is measured: one that keeps spinning fails instead.
    if (!QTest::qWaitFor([window] { return settled(window); }, kBackendWaitMs))
        return nullptr;
    // The extra steps run on the loaded page, and they may start loading something themselves, so
    // the page has to settle a second time before it counts as ready.
    if (row.reach && (!row.reach(opened) || !QTest::qWaitFor([window] { return settled(window); }, kBackendWaitMs)))
        return nullptr;
    // Widgets a layout took in after the window was shown appear a turn of the event loop later,
    // and a relayout can bring new ones: a few turns, not one.
    QTest::qWait(50);
    return window;
}

// Makes two runs of every row, tagged for example "TeamPage light" and "TeamPage dark". Only the
// position in rows() is stored, and the test looks the row up again.
void ContrastTest::everyTextIsReadable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<ThemeMode>("mode");
    const QList<Row> all = rows();
    for (int i = 0; i < all.size(); ++i) {
        QTest::addRow("%s light", all[i].name) << i << ThemeMode::Light;
        QTest::addRow("%s dark", all[i].name) << i << ThemeMode::Dark;
    }
}

void ContrastTest::everyTextIsReadable()
{
    QFETCH(int, index);
    QFETCH(ThemeMode, mode);
    // Copied, not bound to a reference: rows() returns a temporary list that is gone after this
    // statement.
    const Row row = rows().at(index);
    QWidget *window = openWindow(row, mode);
    QVERIFY2(window, "the page or dialog did not open, or never finished loading");
    // Renders the widgets into an image directly, so other windows lying over this one do not
    // appear in it.
    const QImage picture = window->grab().toImage();
    // Saved before anything is checked, so a failing row leaves its picture behind too. The tag
    // "CustomersPage three rows dark" becomes the name CustomersPage_three_rows_dark.
    saveScreenshot(picture, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    const QList<Finding> findings = measure(window, picture);
    // Without this check a page that came up blank would pass, as it has nothing faint on it.
    QVERIFY2(!findings.isEmpty(), "no text found to measure");
    // All faint controls are collected before the test fails, so one run shows everything there is
    // to mend in a view. The ratio is printed with two decimals but compared exactly, so 4.496
    // appears as 4.50:1 and still fails.
    QStringList faint;
    for (const Finding &finding : findings)
        if (finding.ratio < finding.minimum)
            faint.append(QStringLiteral("%1 %2:1").arg(finding.where).arg(finding.ratio, 0, 'f', 2));
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral("; "))));
}

// Runs each row once, in the light theme alone, since the wording does not depend on the colours.
// Rows left out do not shift the others: the index still counts in the full list.
void ContrastTest::everyTextIsTranslated_data()
{
    QTest::addColumn<int>("index");
    const QList<Row> all = rows();
    for (int i = 0; i < all.size(); ++i)
        if (!italianOnly(all[i].name))
            QTest::addRow("%s", all[i].name) << i;
}

// In English no literal of ours is left Italian on screen: a text the page shows that the sources
// spell as a literal must have its row (data, such as the fixture's names, is not in the sources).
void ContrastTest::everyTextIsTranslated()
{
    // The language has to be set before the view is opened, because pages take their texts while
    // they are being built.
    QFETCH(int, index);
    AppLocaleController english(QStringLiteral("en"));
    AppLocaleScope scope(&english);
    QWidget *window = openWindow(rows().at(index), ThemeMode::Light);
    QVERIFY2(window, "the page or dialog did not open, or never finished loading");
    // A text without any lower-case letter, such as "PDF" or "12:30", is an abbreviation or a
    // number and has nothing to translate.
    static const QRegularExpression lowerCase(QStringLiteral("[a-zà-ù]"));
    static const QRegularExpression identifier(QStringLiteral("^[a-z0-9_.\\-]+$")); // a stored code, shown as stored
    // Names that read the same in every language.
    const QSet<QString> untranslated{QStringLiteral("Morvane Identify AI"), QStringLiteral("Morvane Server"),
                                     QStringLiteral("PoE"), QStringLiteral("English")};
    // Gathers the texts that fail, so the message can name all of them at once.
    QStringList italian;
    // The same selection as in measure(): only widgets that are visible and belong to this window.
    // Here disabled ones count too, since their wording can be read all the same.
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->window() != window)
            continue;
        // At most two texts per widget: what it shows and, for a field, its placeholder. The
        // contrast test leaves placeholders out.
        QStringList texts{shownText(widget)};
        if (const auto *field = qobject_cast<const QLineEdit *>(widget))
            texts.append(field->placeholderText().trimmed());
        for (const QString &text : std::as_const(texts)) {
            // Drops texts that cannot be judged by their wording: those without lower-case
            // letters, stored codes such as "network_switch", and names that stay the same. An
            // empty text goes out here as well, as it has no lower-case letter.
            if (!text.contains(lowerCase) || identifier.match(text).hasMatch() || untranslated.contains(text))
                continue;
            // Texts a page shows as written (labels handed straight to their fields, the plain text
            // control) are Italian by design; what passes through the translation needs its row.
            if (sourceLiterals().contains(text) && !hasUiLiteralRow(text) && !englishTexts().contains(text))
                italian.append(text);
        }
    }
    // The same label can stand on many cards; it is reported once.
    italian.removeDuplicates();
    QVERIFY2(italian.isEmpty(), qPrintable(italian.join(QStringLiteral(" | "))));
}

// Two runs, one for each theme. The tag is also used in the name of the saved picture.
void ContrastTest::menusFollowTheTheme_data()
{
    QTest::addColumn<ThemeMode>("mode");
    QTest::newRow("light") << ThemeMode::Light;
    QTest::newRow("dark") << ThemeMode::Dark;
}

// Menus are windows of their own; they take the theme from the application alone.
void ContrastTest::menusFollowTheTheme()
{
    QFETCH(ThemeMode, mode);
    const MorvaneThemeData theme = MorvaneTheme::forMode(mode);
    // Has to come before the menu is made, as nothing else will give it the theme.
    theme.applyToApplication();
    // Has no parent on purpose for this check: no widget around it can pass a style sheet or
    // palette on to it.
    QMenu menu;
    menu.addAction(QStringLiteral("Aggiorna"));
    menu.addAction(QStringLiteral("Stampa"));
    // popup() returns at once, while exec() would block the test until someone closed the menu.
    menu.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    const QImage picture = menu.grab().toImage();
    saveScreenshot(picture, QStringLiteral("menu_") + QString::fromLatin1(QTest::currentDataTag()));
    // The items are drawn by the menu itself: measured inside each item's own rectangle.
    for (QAction *action : menu.actions()) {
        // The items are not widgets, so contrastIn() cannot be used for them. The menu gives each
        // item's rectangle in its own coordinates, which are also those of the picture.
        const QRect area = menu.actionGeometry(action).intersected(picture.rect());
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++counts[picture.pixel(x, y) | 0xFF000000u];
        // Picks the colour with the most pixels, the same idea as in contrastIn(). It needs at
        // least one counted pixel, so the item must lie within the picture.
        const QRgb background = std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                                    return a.second < b.second;
                                })->first;
        // Readable is not enough here: the background must be exactly the theme's dialog colour. A
        // menu keeping the system's look could have good contrast and would still fail.
        QCOMPARE(QColor(background), theme.dialog);
        double best = 1.0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = std::max(best, contrast(background, it.key()));
        // Names the item and its ratio on failure. Only the text ratio is used, since both items
        // show text.
        QVERIFY2(best >= kMinimumContrast, qPrintable(action->text() + QStringLiteral(" %1:1").arg(best)));
    }
    menu.close();
}

// Four runs, each theme with the box empty and ticked.
void ContrastTest::checkBoxesFollowTheTheme_data()
{
    QTest::addColumn<ThemeMode>("mode");
    QTest::addColumn<bool>("checked");
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const char *name = mode == ThemeMode::Light ? "light" : "dark";
        QTest::addRow("%s unchecked", name) << mode << false;
        QTest::addRow("%s checked", name) << mode << true;
    }
}

// The box stands out from the page, and a ticked box shows its tick.
void ContrastTest::checkBoxesFollowTheTheme()
{
    QFETCH(ThemeMode, mode);
    QFETCH(bool, checked);
    const MorvaneThemeData theme = MorvaneTheme::forMode(mode);
    theme.applyToApplication();
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    // Without a label, so nothing but the box itself is drawn and measured.
    auto *box = new QCheckBox(&host);
    // Set before the host is shown, so the picture shows the final state.
    box->setChecked(checked);
    layout->addWidget(box);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QImage picture = host.grab().toImage();
    // The style is asked where it paints the box, with an option filled from the widget. The
    // answer is in the check box's coordinates and is moved into those of the host, which the
    // picture uses.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                .translated(box->mapTo(&host, QPoint(0, 0)));
    // Makes sure the box is large enough for the inner part used below: 14 pixels less 3 on each
    // side leaves 8.
    QVERIFY(indicator.width() >= 14);
    // Starts at the ratio of two equal colours, so a box that cannot be told from the page stays
    // at 1.0 and fails.
    double outline = 1.0;
    int tick = 0;
    const QRect inside = indicator.adjusted(3, 3, -3, -3); // within the rounded border: fill and tick only
    for (int y = indicator.top(); y <= indicator.bottom(); ++y)
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // Takes the strongest contrast of any pixel in the box against the page background.
            // For an empty box that is normally its border, for a ticked one it may be the fill.
            outline = std::max(outline, contrast(theme.background.rgb(), pixel));
            // Counts inner pixels that stand out from the theme's primary colour at 3:1. In a box
            // filled with that colour the fill itself gives 1:1 and is not counted, so what
            // remains is the tick.
            if (inside.contains(x, y) && contrast(pixel, theme.primary.rgb()) >= kMinimumPictureContrast)
                ++tick;
        }
    QVERIFY2(outline >= kMinimumPictureContrast, qPrintable(QStringLiteral("%1:1").arg(outline)));
    // Eight pixels are asked for, so a few blended ones at an edge do not pass for a tick. For an
    // empty box the count has no meaning and is ignored.
    if (checked)
        QVERIFY2(tick >= 8, qPrintable(QStringLiteral("%1 tick pixels").arg(tick)));
}

// Supplies the program's entry point for this class. The include after it has to stay, because the
// class uses Q_OBJECT inside a .cpp file and its generated code is compiled in from there.
MORVANE_TEST_MAIN(ContrastTest)
#include "contrast_test.moc"
