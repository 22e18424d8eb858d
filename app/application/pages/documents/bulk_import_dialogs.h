#pragma once

#include "services/documents/document_folder_reader_io.h"
#include "services/documents/document_matching.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class QLineEdit;
class QVBoxLayout;
class Text;

// "Come vuoi importare questa cartella?": one customer's folder or a parent of customer folders.
class FolderModeDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit FolderModeDialog(QWidget *parent = nullptr);

    // Nothing when dismissed without a choice.
    static QCoro::Task<std::optional<FolderImportMode>> ask(QWidget *parent);
    std::optional<FolderImportMode> choice() const { return m_choice; }

private:
    std::optional<FolderImportMode> m_choice;
};

// "Cerca cliente" for one row: the reference list filtered as the user types.
class CustomerSearchDialog final : public QDialog
{
    Q_OBJECT

public:
    // What the user decided: a customer, the removal of the row's customer, or nothing.
    struct Choice
    {
        std::optional<CustomerMatch> customer;
        bool remove = false;
    };

    CustomerSearchDialog(QList<CustomerMatch> customers, std::optional<QString> currentId, QWidget *parent = nullptr);

    static QCoro::Task<Choice> ask(QList<CustomerMatch> customers, std::optional<QString> currentId, QWidget *parent);
    const Choice &choice() const { return m_choice; }
    QLineEdit *searchField() const { return m_search; }
    // The entries on screen, in order.
    QList<CustomerMatch> shown() const { return m_shown; }

private:
    void refresh();

    QList<CustomerMatch> m_customers;
    std::optional<QString> m_currentId;
    QList<CustomerMatch> m_shown;
    Choice m_choice;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_entries = nullptr;
    QWidget *m_entriesHolder = nullptr;
};
