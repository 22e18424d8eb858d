#pragma once

#include "models/customers/customer.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QListWidget;
class QToolButton;
class Text;

// The customer picker of the dialogs that link a record to a customer. The dialog keeps
// the choice: it answers onChanged by placing the field again (setInputs) with the new
// selectedCustomerId; the field keeps nothing but the text being edited.
class CustomerSearchField final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        QList<Customer> customers;
        std::optional<QString> selectedCustomerId;
        bool enabled = true;
        QString label;
        std::function<void(std::optional<Customer>)> onChanged;
    };

    static constexpr int kMaxSuggestions = 30;
    static constexpr int kPopupMaxWidth = 680;
    static constexpr int kPopupMaxHeight = 340;

    explicit CustomerSearchField(Inputs inputs, QWidget *parent = nullptr);
    ~CustomerSearchField() override;

    // Places the field again. A different selectedCustomerId starts it over: the chosen
    // name, the list closed, the focus where it was; the same one keeps the text being edited
    // (a new list with a choice shows the chosen name). The list is offered only while no
    // customer is chosen.
    void setInputs(Inputs inputs);

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *clearButton() const { return m_clear; } // hidden when no id is given
    QListWidget *suggestionList() const; // null until first shown
    bool suggestionsShown() const;
    // The customers offered for the current text, in order.
    const QList<Customer> &suggestions() const { return m_suggestions; }

    // A customer's searched text: the present values among the names, codes, phones,
    // e-mail and address, joined by one blank and lower-cased.
    static QString searchText(const Customer &customer);
    // The second line of a suggestion: mobile (else phone), e-mail and city.
    static QString detailLine(const Customer &customer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Index;

    void rebuildIndex();
    void startOver();
    void onTextEdited(const QString &text);
    void refreshSuggestions();
    void updatePopup();
    void choose(int row);
    void clearChoice();
    std::optional<Customer> chosenCustomer() const;
    QString identity() const;

    Inputs m_inputs;
    std::shared_ptr<const Index> m_index;
    QList<Customer> m_suggestions;
    QString m_identity;
    Text *m_label = nullptr;
    QLineEdit *m_edit = nullptr;
    QToolButton *m_clear = nullptr;
    QPointer<QListWidget> m_list; // lives on the window, above the dialog's other fields
};
