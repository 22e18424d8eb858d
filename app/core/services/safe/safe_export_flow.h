#pragma once

#include <QObject>
#include <QPointer>

#include <QCoroTask>

class SafeSession;

// The open area written out as a readable file, beside the session: armed first (the page warns
// what the file holds), then every entry read again whatever a page shows, the session locked so
// that no key and no decrypted list stays while the dialog is open, and the file saved for its
// owner only. Its bytes are overwritten once the dialog is done, also when it failed.
class SafeExportFlow final : public QObject
{
    Q_OBJECT

public:
    explicit SafeExportFlow(SafeSession &session, QObject *parent = nullptr);

    bool armed() const { return m_armed; }
    // False without an open area.
    bool arm();
    void disarm() { m_armed = false; }

    enum class Outcome
    {
        Refused,   // not armed, no open area, or a lock came while reading: no file
        Cancelled, // the dialog was closed without a file
        Saved,
        NotSaved, // the dialog could not write the file
    };
    // A failed read fails it as the session's read does.
    QCoro::Task<Outcome> run();

private:
    QPointer<SafeSession> m_session;
    bool m_armed = false;
};
