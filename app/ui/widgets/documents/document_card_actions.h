#pragma once

#include <functional>

class QWidget;

// The actions at the end of a document's card: "Apri", "Scarica" and, when given, "Elimina", as
// icon buttons ("openDocument", "downloadDocument", "deleteDocument") or, where the window is
// narrow, as the entries of one menu button "Altre azioni" ("documentMenu").
struct DocumentCardActions
{
    std::function<void()> onOpen;
    std::function<void()> onDownload;
    std::function<void()> onDelete; // empty: no delete offered
    bool asMenu = false;

    QWidget *build(QWidget *parent) const;
};
