#pragma once

#include "models/systems/device.h"
#include "screen/loading_page.h"
#include "widgets/section/section_icon.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QFrame;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// The frame of a device's configuration pages (alarm panel, network switch): the title "<device> ·
// <kind>" over the content the page puts in with setContent, the failed read as one retry button,
// and deleting a row, one at a time, after the user confirmed it.
class DeviceConfigurationPage : public LoadingPage
{
    Q_OBJECT

public:
    // What the page's parts are found by (tests, style sheets).
    struct Names
    {
        QString page;
        QString title;
        QString progress;
        QString retry;
    };

    const Device &device() const { return m_device; }
    bool canEdit() const { return m_canEdit; }

    // A question whose text begins with stored data, "Annulla" declining it.
    static QCoro::Task<bool> confirmPlain(QWidget *parent, QString objectName, QString title, QString text,
                                          QString actionLabel);
    // The round call-to-action button under a list, in the highlight colour.
    static QPushButton *floatingButton(const QString &objectName, SectionIcon icon, const QString &literal,
                                       QWidget *parent);
    struct CardNames
    {
        QString card;
        QString badge;
        QString title;
        QString subtitle;
    };
    // Fills `card` with the number's badge and the title over the subtitle (left out when empty),
    // taking the free width; answers the row, for the page's buttons after them.
    static QHBoxLayout *fillNumberedCard(QFrame *card, int number, const QString &title, const QString &subtitle,
                                         const CardNames &names);
    // A scrolling column of `cards` (named `name`), or the centred `emptyLiteral` (named `emptyName`)
    // without any.
    static QWidget *cardList(const QString &name, const QString &emptyName, const QString &emptyLiteral,
                             const QList<QWidget *> &cards, QWidget *parent);

protected:
    DeviceConfigurationPage(Device device, bool canEdit, QString kind, Names names, QWidget *parent);

    QWidget *buildBody(QWidget *parent) override;
    QWidget *buildFailure(QWidget *parent) override;
    void showFailure(const QString &text) override;
    // Below the content, after the body was built.
    virtual void finishBody(QWidget *page, QVBoxLayout *outer);

    // Shows `content` in place of the one before, which goes later: a button in it may be what asked.
    void setContent(QWidget *content);
    // Asks "<literalTitle>" over `text` (stored data first) and runs `call` once confirmed, then reads
    // again; a refused call is said in a snack bar. A press while one runs or is asked does nothing.
    QCoro::Task<> removeThenReload(QString dialogName, QString literalTitle, QString text,
                                   std::function<QCoro::Task<>()> call);

private:
    QCoro::Task<> removeOnce(QString dialogName, QString literalTitle, QString text,
                             std::function<QCoro::Task<>()> call);

    Device m_device;
    bool m_canEdit;
    bool m_removing = false;
    QString m_kind;
    Names m_names;

    QVBoxLayout *m_bodyLayout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_failure;
};
