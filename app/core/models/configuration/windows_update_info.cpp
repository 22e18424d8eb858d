/*
 * Takes strings and URL by value and moves them into the members; nothing is checked here.
 */
#include "models/configuration/windows_update_info.h"

WindowsUpdateInfo::WindowsUpdateInfo(QString version, QUrl url, QString sha256, bool mandatory, QString notes)
    : m_version(std::move(version))
    , m_url(std::move(url))
    , m_sha256(std::move(sha256))
    , m_mandatory(mandatory)
    , m_notes(std::move(notes))
{
}
