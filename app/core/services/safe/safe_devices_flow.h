#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

class SafeSession;

// Who reaches the open area, beside the session: its devices (device mode, each row with its key's
// "fingerprint") or its users (account mode); one row chosen, its access, and the link or the new
// access once the codes were compared on both devices (account mode needs no comparison), or the
// user's access revoked. Every lock of the session closes it.
class SafeDevicesFlow final : public QObject
{
    Q_OBJECT

public:
    explicit SafeDevicesFlow(SafeSession &session, QObject *parent = nullptr);

    // Reads the area's rows; none is chosen after.
    QCoro::Task<> show();
    const std::optional<QList<QJsonObject>> &rows() const { return m_rows; }

    // Chooses `row` with its own access ("read" for a row without one).
    void select(const QJsonObject &row);
    const std::optional<QJsonObject> &selected() const { return m_selected; }
    void deselect();
    bool codesCompared() const { return m_codesCompared; }
    void setCodesCompared(bool compared) { m_codesCompared = compared && m_selected; }
    const QString &chosenAccess() const { return m_access; }
    void setChosenAccess(const QString &access) { m_access = access; }

    // Links the chosen device, or gives the chosen user the chosen access; the rows close after.
    // False (nothing asked) without a chosen row whose codes were compared.
    QCoro::Task<bool> authorize();
    // The chosen user loses the area; the rows close after. False without a chosen row.
    QCoro::Task<bool> revoke();

    void close();

private:
    bool current(quint64 generation) const { return generation == m_generation; }

    QPointer<SafeSession> m_session;
    std::optional<QList<QJsonObject>> m_rows;
    std::optional<QJsonObject> m_selected;
    bool m_codesCompared = false;
    QString m_access = QStringLiteral("read");
    quint64 m_generation = 0;
};
