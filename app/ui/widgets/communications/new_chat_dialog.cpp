/*
 * Lets the user pick one colleague to write to, or several for a named group, and leaves the
 * choice in a JSON object shared with the caller. The state is m_filterText, m_group and m_picked;
 * each handler changes it and calls redraw, which rebuilds the rows from it. Without group mode a
 * click on a row finishes the dialog through choose; in group mode clicks collect ids and
 * createGroup finishes it. The result is written just before accept(), so a cancelled dialog
 * leaves it untouched.
 */
#include "widgets/communications/new_chat_dialog.h"

#include "widgets/communications/chat_avatar.h"
#include "widgets/communications/chat_dialog_buttons.h"
#include "widgets/communications/chat_text.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/text/text.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// `result` must not be null: choose and createGroup write through it without a check.
NewChatDialog::NewChatDialog(QList<Member> members, std::shared_ptr<QJsonObject> result, QWidget *parent)
    : QDialog(parent), m_members(std::move(members)), m_result(std::move(result))
{
    setObjectName(QStringLiteral("newChatDialog"));
    auto *layout = new QVBoxLayout(this);
    TextStyle titleStyle;
    titleStyle.pixelSize = 18;
    titleStyle.weight = QFont::DemiBold;
    auto *title = Text::plain(QStringLiteral("Scrivi a un collega"), titleStyle);
    title->setObjectName(QStringLiteral("newChatTitle"));
    layout->addWidget(title);

    m_filter = new QLineEdit;
    m_filter->setObjectName(QStringLiteral("colleagueFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Cerca un collega"));
    m_filter->addAction(QIcon(iconPixmap(QStringLiteral("search"), palette().color(QPalette::PlaceholderText), 18)),
                        QLineEdit::LeadingPosition);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filterText = text.toLower();
        redraw();
    });
    layout->addWidget(m_filter);

    auto *switchRow = new QHBoxLayout;
    switchRow->addWidget(Text::plain(QStringLiteral("Crea un gruppo")), 1);
    m_groupSwitch = new SwitchToggle;
    m_groupSwitch->setObjectName(QStringLiteral("groupSwitch"));
    m_groupSwitch->setAccessibleName(QStringLiteral("Crea un gruppo"));
    connect(m_groupSwitch, &QCheckBox::toggled, this, &NewChatDialog::setGroupMode);
    switchRow->addWidget(m_groupSwitch);
    layout->addLayout(switchRow);

    m_groupName = new QLineEdit;
    m_groupName->setObjectName(QStringLiteral("groupName"));
    m_groupName->setPlaceholderText(QStringLiteral("Nome gruppo"));
    m_groupName->setAccessibleName(QStringLiteral("Nome gruppo"));
    m_groupName->setMaxLength(kMaxGroupName);
    layout->addWidget(m_groupName);

    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(2);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_list);
    scroll->setFixedWidth(420);
    // Leaves room for the window's other parts and an on-screen keyboard.
    const int windowHeight = parent && parent->window() ? parent->window()->height() : 680;
    // The window's height less 260, kept between 160 and 420: a window of 600 gives 340, one of
    // 400 gives 160, and the fallback of 680 gives exactly 420.
    scroll->setFixedHeight(qBound(160, windowHeight - 260, 420));
    layout->addWidget(scroll);

    m_create = addChatDialogButtons(this, layout, QStringLiteral("Crea gruppo"), QStringLiteral("createGroup"));
    connect(m_create, &QPushButton::clicked, this, &NewChatDialog::createGroup);

    // The first call also hides the group's name field and button, since the dialog starts without
    // group mode.
    redraw();
    // Runs once the event loop is back. With m_filter as the context, the call is dropped if the
    // field is destroyed before then.
    QTimer::singleShot(0, m_filter, [filter = m_filter] { filter->setFocus(); });
}

QStringList NewChatDialog::listedIds() const
{
    QStringList ids;
    for (const Member &member : m_members) {
        // The same test as in redraw, so the ids are those of the rows on screen, in the same
        // order. An empty filter matches every name.
        if (member.name.toLower().contains(m_filterText))
            ids << member.id;
    }
    return ids;
}

void NewChatDialog::setGroupMode(bool group)
{
    m_group = group;
    // Picks do not carry over from one mode to the other.
    m_picked.clear();
    // When the mode is set from code, this moves the switch, whose signal calls setGroupMode
    // again. By then the switch agrees with `group`, so the second call does not go deeper.
    if (m_groupSwitch->isChecked() != group)
        m_groupSwitch->setChecked(group);
    redraw();
}

void NewChatDialog::choose(const QString &memberId)
{
    // For the id "u7" the result is {"members": ["u7"]}. It has no "name", which only a group
    // carries.
    if (!m_group) {
        *m_result = QJsonObject{{QStringLiteral("members"), QJsonArray{memberId}}};
        accept();
        return;
    }
    // A second click on a colleague takes the pick back. The ids stay in the order they were
    // clicked.
    if (m_picked.contains(memberId))
        m_picked.removeAll(memberId);
    else
        m_picked << memberId;
    redraw();
}

void NewChatDialog::createGroup()
{
    const QString name = m_groupName->text().trimmed();
    // The button is enabled by the picks alone, so a name that is empty or only blanks is caught
    // here, and the dialog stays open.
    if (!m_group || m_picked.isEmpty() || name.isEmpty())
        return;
    *m_result = QJsonObject{{QStringLiteral("members"), QJsonArray::fromStringList(m_picked)},
                            {QStringLiteral("name"), name}};
    accept();
}

void NewChatDialog::redraw()
{
    setWindowTitle(m_group ? QStringLiteral("Nuovo gruppo") : QStringLiteral("Scrivi a un collega"));
    if (auto *title = findChild<Text *>(QStringLiteral("newChatTitle")))
        title->setPlainText(windowTitle());
    m_groupName->setVisible(m_group);
    m_create->setVisible(m_group);
    m_create->setEnabled(!m_picked.isEmpty());
    // Takes out every item, the closing stretch included, which has no widget. takeAt hands over
    // the item, so it is deleted here; deleting it does not delete its widget.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the dialog at once; deleted later, since a row may be the one being clicked.
            widget->hide();
            // Without a parent the old row is no longer found by its object name, which the new
            // row for the same colleague is about to take.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    for (const Member &member : m_members) {
        if (!member.name.toLower().contains(m_filterText))
            continue;
        // Picks are kept by id and not in the rows, so a colleague hidden by the filter stays
        // picked and shows the tick again when the filter lets the name through.
        const bool picked = m_picked.contains(member.id);
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("colleague_") + member.id);
        row->setFlat(true);
        row->setCheckable(true);
        row->setChecked(picked);
        row->setMinimumHeight(52);
        row->setAccessibleName(member.name);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 4, 8, 4);
        rowLayout->addWidget(new ChatAvatar(ChatText::initials(member.name), 20));
        rowLayout->addWidget(Text::plain(member.name), 1);
        if (m_group && picked)
            rowLayout->addWidget(iconLabel(QStringLiteral("check_circle"), palette().color(QPalette::Highlight), 20));
        // The row's handler holds its own copy of the id, and choose receives a reference to it.
        // The clicked row therefore has to live until choose returns, even though redraw replaces
        // it meanwhile.
        connect(row, &QPushButton::clicked, this, [this, id = member.id] { choose(id); });
        m_listLayout->addWidget(row);
    }
    // Keeps a short list at the top of the area instead of spreading its rows over the height.
    m_listLayout->addStretch();
}
