/*
 * Edits a member's permissions through switches that work on a local copy of the permission
 * fields. A user's toggle changes the copy, through a PermissionRights setter or a direct field
 * write, and then sync() writes the copy back into the widgets with their signals blocked, so
 * dependent switches follow without feedback. One module table drives the tiles, their object
 * names and the field access. toPermission() derives the form to store and drops rights whose
 * precondition does not hold.
 */
#include "widgets/permission_module_tile.h"

#include "l10n/translate_ui_literal.h"
#include "models/member_feature.h"
#include "widgets/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace {

using Fields = MemberPermission::Fields;

// These are compared with Module::label, so they must be spelled exactly as in modules(); a
// translated text or a column name would never match and the lock would not apply.
const QStringList &lockedForAdministrators()
{
    static const QStringList labels = {QStringLiteral("Clienti"), QStringLiteral("Documenti"),
                                       QStringLiteral("Interventi")};
    return labels;
}

QIcon moduleIcon(const QWidget *widget, const QString &label)
{
    // Standard icons stand in for the artwork; what matters is one per module.
    static const QHash<QString, QStyle::StandardPixmap> icons = {
        {QStringLiteral("Clienti"), QStyle::SP_ComputerIcon},
        {QStringLiteral("Impianti"), QStyle::SP_VistaShield},
        {QStringLiteral("Sopralluoghi"), QStyle::SP_DialogApplyButton},
        {QStringLiteral("Commesse"), QStyle::SP_DriveHDIcon},
        {QStringLiteral("Attività"), QStyle::SP_DialogYesButton},
        {QStringLiteral("Noleggi"), QStyle::SP_FileDialogDetailedView},
        {QStringLiteral("Documenti"), QStyle::SP_DirIcon},
        {QStringLiteral("Interventi"), QStyle::SP_FileDialogListView},
    };
    // A label that is not in the table gets the plain file icon, so a new module still shows one.
    return widget->style()->standardIcon(icons.value(label, QStyle::SP_FileIcon));
}

QLabel *iconLabel(const QIcon &icon)
{
    auto *label = new QLabel;
    label->setPixmap(icon.pixmap(22, 22));
    // The box is 4 pixels larger than the pixmap asked for and has a fixed size, so the texts
    // beside the icons line up even if the style delivers a smaller picture.
    label->setFixedSize(26, 26);
    return label;
}

} // namespace

// Both callbacks are called on a user's toggle without a check, so neither may be an empty
// function. The tile decides nothing itself: it reports the new state, and its owner answers by
// calling setValues() with what really holds.
PermissionModuleTile::PermissionModuleTile(const QString &label, const QIcon &icon, bool view, bool edit,
                                           std::function<void(bool)> onViewChanged,
                                           std::function<void(bool)> onEditChanged, QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->addWidget(iconLabel(icon));
    row->addWidget(new Text(label, TextStyle{std::nullopt, 700, std::nullopt, std::nullopt}), 1);
    m_view = new QCheckBox(translateUiLiteral(QStringLiteral("Vedi")));
    m_view->setObjectName(QStringLiteral("viewSwitch"));
    m_edit = new QCheckBox(translateUiLiteral(QStringLiteral("Modifica")));
    m_edit->setObjectName(QStringLiteral("editSwitch"));
    row->addWidget(m_view);
    row->addWidget(m_edit);
    setValues(view, edit);
    connect(m_view, &QCheckBox::toggled, this, [onViewChanged](bool on) { onViewChanged(on); });
    connect(m_edit, &QCheckBox::toggled, this, [onEditChanged](bool on) { onEditChanged(on); });
}

void PermissionModuleTile::setValues(bool view, bool edit)
{
    // Values set by the program must not look like a user's click. Without the blockers, sync()
    // would reach setValues(), the toggled signal would run the owner's callback, and that would
    // change the rights and call sync() again.
    const QSignalBlocker blockView(m_view);
    const QSignalBlocker blockEdit(m_edit);
    m_view->setChecked(view);
    m_edit->setChecked(edit);
}

const QList<PermissionRights::Module> &PermissionRights::modules()
{
    // Each row ties a label to a column name and to the two fields it governs. The order matters:
    // tiles are created in it, and sync() finds the module of a tile by its index here.
    static const QList<Module> rows = {
        {QStringLiteral("Clienti"), QStringLiteral("customers"), &Fields::canViewCustomers, &Fields::canEditCustomers},
        {QStringLiteral("Impianti"), QStringLiteral("systems"), &Fields::canViewSystems, &Fields::canEditSystems},
        {QStringLiteral("Sopralluoghi"), QStringLiteral("site_surveys"), &Fields::canViewSiteSurveys,
         &Fields::canEditSiteSurveys},
        {QStringLiteral("Commesse"), QStringLiteral("work_orders"), &Fields::canViewWorkOrders,
         &Fields::canEditWorkOrders},
        {QStringLiteral("Attività"), QStringLiteral("activities"), &Fields::canViewActivities,
         &Fields::canEditActivities},
        {QStringLiteral("Noleggi"), QStringLiteral("rental_contracts"), &Fields::canViewRentalContracts,
         &Fields::canEditRentalContracts},
        {QStringLiteral("Documenti"), QStringLiteral("documents"), &Fields::canViewDocuments,
         &Fields::canEditDocuments},
        {QStringLiteral("Interventi"), QStringLiteral("interventions"), &Fields::canViewInterventions,
         &Fields::canEditInterventions},
    };
    return rows;
}

// The feature map is rebuilt from permission.allows() for the known features, not copied. Each
// known key therefore has an explicit true or false, and keys that MemberFeature::all() does not
// list are dropped.
PermissionRights PermissionRights::from(const MemberPermission &permission)
{
    PermissionRights rights{permission.fields()};
    QMap<QString, bool> features;
    for (const MemberFeature &feature : MemberFeature::all())
        features.insert(feature.key(), permission.allows(feature.key()));
    rights.fields.featurePermissions = features;
    return rights;
}

// Editing needs viewing, so taking the view right away takes the edit right too. Granting it
// leaves edit as it is: from view and edit both on, switching view off and on again ends with view
// only.
void PermissionRights::setView(const Module &module, bool on)
{
    fields.*module.view = on;
    if (!on)
        fields.*module.edit = false;
}

// The other half of the same rule: granting edit grants view as well, while taking edit away
// leaves view on.
void PermissionRights::setEdit(const Module &module, bool on)
{
    fields.*module.edit = on;
    if (on)
        fields.*module.view = true;
}

// Keeps parent and child features consistent. Switching a child on switches its parent on, and
// switching a parent off switches its children off; switching a parent on or a child off changes
// nothing else. One level is followed in each direction.
void PermissionRights::setFeature(const QString &key, bool on)
{
    fields.featurePermissions.insert(key, on);
    const MemberFeature *feature = MemberFeature::find(key);
    if (on && feature && feature->parentKey())
        fields.featurePermissions.insert(*feature->parentKey(), true);
    if (!on) {
        for (const MemberFeature &child : MemberFeature::all()) {
            if (child.parentKey() == key)
                fields.featurePermissions.insert(child.key(), false);
        }
    }
}

// Works on a copy, so the panel's own fields keep what the user chose. Edit is stored only
// together with view: fields with view false and edit true are stored with both false.
MemberPermission PermissionRights::toPermission(const QString &companyId, const QString &userId) const
{
    Fields stored = fields;
    stored.companyId = companyId;
    stored.userId = userId;
    for (const Module &module : modules())
        stored.*module.edit = fields.*module.view && fields.*module.edit;
    // The two intervention rights are stored as false whenever the panel hides their switches, so
    // a right the user cannot see is not granted by a leftover value.
    const bool subRights = interventionSubRightsShown();
    stored.canValidateInterventions = subRights && fields.canValidateInterventions;
    stored.canEditInterventionCosts = subRights && fields.canEditInterventionCosts;
    return MemberPermission(stored);
}

PermissionRightsPanel::PermissionRightsPanel(PermissionRights rights, Texts texts, QWidget *parent)
    : QWidget(parent), m_rights(std::move(rights))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const PermissionRights::Module &module : PermissionRights::modules()) {
        const QString label = module.label;
        auto *tile = new PermissionModuleTile(
            label, moduleIcon(this, label), m_rights.fields.*module.view, m_rights.fields.*module.edit,
            [this, module](bool on) {
                // A locked module refuses the change but still reaches sync(), which puts the
                // clicked box back to the value in m_rights.
                if (!(m_locked && lockedForAdministrators().contains(module.label)))
                    m_rights.setView(module, on);
                sync();
            },
            [this, module](bool on) {
                if (!(m_locked && lockedForAdministrators().contains(module.label)))
                    m_rights.setEdit(module, on);
                sync();
            });
        // The suffix is the column and not the label, so the name of the first tile is
        // module_customers whatever language is shown.
        tile->setObjectName(QStringLiteral("module_") + module.column);
        m_tiles.append(tile);
        column->addWidget(tile);
    }
    m_validateRow = switchRow(QStringLiteral("validateSwitch"), QStringLiteral("Può validare e chiudere interventi"),
                              texts.validateSubtitle, style()->standardIcon(QStyle::SP_DialogApplyButton), &m_validate);
    connect(m_validate, &QCheckBox::toggled, this, [this](bool on) {
        m_rights.fields.canValidateInterventions = on;
        sync();
    });
    column->addWidget(m_validateRow);
    m_costsRow = switchRow(QStringLiteral("costsSwitch"), QStringLiteral("Può modificare i costi"), texts.costsSubtitle,
                           style()->standardIcon(QStyle::SP_FileDialogInfoView), &m_costs);
    connect(m_costs, &QCheckBox::toggled, this, [this](bool on) {
        m_rights.fields.canEditInterventionCosts = on;
        sync();
    });
    column->addWidget(m_costsRow);

    auto divider = [column] {
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        column->addWidget(line);
    };
    divider();
    auto *vaultRow = new QHBoxLayout;
    vaultRow->addWidget(new Text(QStringLiteral("Accesso Vault")));
    m_vault = new QComboBox;
    m_vault->setObjectName(QStringLiteral("vaultAccess"));
    const QList<QPair<QString, QString>> vaultEntries = {
        {QStringLiteral("Nessun accesso"), QStringLiteral("none")},
        {QStringLiteral("Solo visualizzazione"), QStringLiteral("view")},
        {QStringLiteral("Visualizzazione e modifica"), QStringLiteral("edit")},
        {QStringLiteral("Amministrazione Vault"), QStringLiteral("admin")}};
    // The stored value travels as item data and the visible text is translated, so a translation
    // cannot change what is saved.
    for (const auto &[label, value] : vaultEntries)
        m_vault->addItem(translateUiLiteral(label), value);
    // Connected after the entries are added: the first addItem() moves the current index from -1
    // to 0, and a handler already in place would overwrite the member's vault access with none.
    connect(m_vault, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_rights.fields.vaultAccess = m_vault->itemData(index).toString();
        sync();
    });
    vaultRow->addWidget(m_vault, 1);
    column->addLayout(vaultRow);

    divider();
    column->addWidget(new Text(QStringLiteral("Altre funzionalità"), TextStyle{std::nullopt, 600, std::nullopt, std::nullopt}));
    for (const MemberFeature &feature : MemberFeature::all()) {
        auto *box = new QCheckBox(translateUiLiteral(feature.label()));
        box->setObjectName(QStringLiteral("feature_") + feature.key());
        const QString key = feature.key();
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
            m_rights.setFeature(key, on);
            sync();
        });
        m_features.insert(key, box);
        column->addWidget(box);
    }

    divider();
    column->addWidget(switchRow(QStringLiteral("manageUsersSwitch"), QStringLiteral("Gestione utenti"),
                                texts.manageUsersSubtitle, QIcon(), &m_manageUsers));
    connect(m_manageUsers, &QCheckBox::toggled, this, [this](bool on) {
        m_rights.fields.canManageUsers = on;
        sync();
    });
    // The rows made by switchRow() start unchecked and the vault box starts at its first entry;
    // this call gives them the member's values.
    sync();
}

// Returns a row without a parent, which the caller must add to a layout so that it gets an owner.
// The new check box comes back through box, unconnected; a null icon leaves the icon column out.
QWidget *PermissionRightsPanel::switchRow(const QString &objectName, const QString &title, const QString &subtitle,
                                          const QIcon &icon, QCheckBox **box)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    if (!icon.isNull())
        layout->addWidget(iconLabel(icon));
    auto *texts = new QVBoxLayout;
    texts->addWidget(new Text(title));
    auto *sub = new Text(subtitle, TextStyle{12, std::nullopt, std::nullopt, std::nullopt});
    sub->setWordWrap(true);
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    *box = new QCheckBox;
    (*box)->setObjectName(objectName);
    layout->addWidget(*box);
    return row;
}

void PermissionRightsPanel::setRights(PermissionRights rights)
{
    m_rights = std::move(rights);
    sync();
}

// Changes what may be edited, not the rights themselves: the values in m_rights stay as they were
// when the lock is set or lifted.
void PermissionRightsPanel::setAdministratorLocks(bool locked)
{
    m_locked = locked;
    sync();
}

void PermissionRightsPanel::sync()
{
    const Fields &f = m_rights.fields;
    for (int i = 0; i < m_tiles.size(); ++i) {
        // The constructor appended one tile per module in table order, so index i names the same
        // module in both lists.
        const PermissionRights::Module &module = PermissionRights::modules().at(i);
        m_tiles[i]->setValues(f.*module.view, f.*module.edit);
    }
    const auto set = [](QCheckBox *box, bool on) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    };
    set(m_validate, f.canValidateInterventions);
    set(m_costs, f.canEditInterventionCosts);
    // Hiding does not clear the two fields, so they reappear unchanged if the intervention rights
    // come back; toPermission() leaves them out while they are hidden.
    m_validateRow->setVisible(m_rights.interventionSubRightsShown());
    m_costsRow->setVisible(m_rights.interventionSubRightsShown());
    {
        const QSignalBlocker block(m_vault);
        // findData() gives -1 for a value that has no entry, and the maximum turns it into 0, the
        // entry without access. With signals blocked this affects the display alone; the field
        // keeps its value.
        m_vault->setCurrentIndex(std::max(0, m_vault->findData(f.vaultAccess)));
    }
    for (auto it = m_features.cbegin(); it != m_features.cend(); ++it)
        set(it.value(), f.featurePermissions.value(it.key(), false));
    set(m_manageUsers, f.canManageUsers);
    // The tiles stay enabled under the lock, because it concerns just some of them; their
    // callbacks refuse the change instead.
    m_validate->setEnabled(!m_locked);
    m_costs->setEnabled(!m_locked);
    m_vault->setEnabled(!m_locked);
    m_manageUsers->setEnabled(!m_locked);
}
