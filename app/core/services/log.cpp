/*
 * Defines the logging categories under their dotted names, the text that logging rules match:
 * "morvane.print.debug=true" opens debug output for printing alone. Each starts at info level, so
 * info, warnings and critical messages come out without a rule.
 */
#include "services/log.h"

Q_LOGGING_CATEGORY(lcSession, "morvane.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPermissions, "morvane.permissions", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCompany, "morvane.company", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAudit, "morvane.audit", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCustomers, "morvane.customers", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTeam, "morvane.team", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDevices, "morvane.devices", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPush, "morvane.push", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "morvane.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPrint, "morvane.print", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInterventions, "morvane.interventions", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCalendar, "morvane.calendar", QtInfoMsg)
