#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// "Scrivi a un collega": a tap on a colleague opens the direct conversation; with "Crea un
// gruppo" colleagues are picked in order and the group needs a name. `result` receives
// {"members": [ids]} or {"members": [ids], "name": name}.
class NewChatDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Member
    {
        QString id;
        QString name;
    };

    static constexpr int kMaxGroupName = 80;

    NewChatDialog(QList<Member> members, std::shared_ptr<QJsonObject> result, QWidget *parent = nullptr);

    bool isGroupMode() const { return m_group; }
    const QStringList &picked() const { return m_picked; }
    QLineEdit *filterField() const { return m_filter; }
    QCheckBox *groupSwitch() const { return m_groupSwitch; }
    QLineEdit *groupNameField() const { return m_groupName; }
    QPushButton *createButton() const { return m_create; }
    // The colleagues listed now, in order.
    QStringList listedIds() const;

    void setGroupMode(bool group);
    // A tap on a listed colleague.
    void choose(const QString &memberId);
    // "Crea gruppo".
    void createGroup();

private:
    void redraw();

    QList<Member> m_members;
    std::shared_ptr<QJsonObject> m_result;
    bool m_group = false;
    QString m_filterText;
    QStringList m_picked;
    QLineEdit *m_filter = nullptr;
    QCheckBox *m_groupSwitch = nullptr;
    QLineEdit *m_groupName = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QPushButton *m_create = nullptr;
};
