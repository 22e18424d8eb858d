#pragma once

#include "models/permissions/member_permission.h"

#include <QString>

// What a member of `role` has without a stored row, for tests that need a member's rights
// without asking the backend. The backend's `member_role_defaults` is the rule; the services
// test pins this copy to it, role by role.
MemberPermission rolePermission(QString companyId, const QString &role, QString userId);
