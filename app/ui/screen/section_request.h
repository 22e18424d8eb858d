#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// What a section page is opened with, by name: every opener (sidebar, push notice, a detail
// page, the dashboard) fills only what it means, and a page reads only what it knows.
struct SectionRequest
{
    std::optional<QString> customerId;
    // The customer's display name, for pages that show it without reading the customer again.
    std::optional<QString> customerName;
    std::optional<QString> systemId;
    // The customer's and the system's rows as the opener read them, for a page that shows them
    // without reading them again (a system's detail).
    std::optional<QJsonObject> customerRow;
    std::optional<QJsonObject> systemRow;
    // Shown after the page's own title, e.g. the system's name.
    std::optional<QString> titleSuffix;
    // An item the page opens once its list is loaded (an intervention, a ticket).
    std::optional<QString> openItemId;
    // What an import writes: "customers" or "systems".
    std::optional<QString> importEntity;
    // A system type code the page starts from (hardware identification).
    std::optional<QString> systemType;
    // Inside another page: no title bar of its own.
    bool embedded = false;
    bool openNewAtStart = false;
    bool openUploadAtStart = false;
    bool unassignedOnly = false;
    // The chat opened on its notice board.
    bool board = false;

    bool operator==(const SectionRequest &other) const = default;
};
