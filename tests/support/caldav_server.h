#pragma once

#include <QHash>
#include <QString>

class TestBackend;

// Lets the backend's calendar functions reach the CalDAV fixture's Radicale server (the file
// MORVANE_CALDAV_ENV names): its host:port allow-listed, its CA trusted. Answers the file's
// values (CALDAV_URL, CALDAV_USER_A, ...); throws when the file is missing or the backend refuses.
QHash<QString, QString> useCalDavServer(const TestBackend &backend);
