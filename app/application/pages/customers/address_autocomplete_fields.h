#pragma once

#include "screen/latest_request.h"
#include "services/customers/address_service.h"
#include "screen/task_scope.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class BusySpinner;
class QAction;
class QLineEdit;
class QListWidget;
class Timer;

// The country, city, province and postal code fields of an address, with city suggestions
// while the city is typed. The fields are the dialog's: the block lays them out and reads
// and writes their text, nothing else (as children of the block they live as long as it).
class AddressAutocompleteFields final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDebounce{350};
    static constexpr int kListMaxHeight = 190;

    AddressAutocompleteFields(QLineEdit *country, QLineEdit *city, QLineEdit *province, QLineEdit *postalCode,
                              bool compact, QWidget *parent = nullptr);
    ~AddressAutocompleteFields() override;

    const QList<AddressSuggestion> &suggestions() const { return m_suggestions; }
    bool searching() const { return m_searching; }
    // City searches that have ended (answered, failed or dropped), for tests to wait on.
    int finishedSearchCount() const { return m_finished; }
    QListWidget *suggestionList() const { return m_list; }

    // Fills the fields from a chosen place; starts no search.
    void apply(AddressSuggestion suggestion); // a copy: applying clears the list it may come from

private:
    void onCityEdited(const QString &text);
    void onTimer();
    QCoro::Task<> search(LatestRequest::Ticket ticket, QString country, QString city);
    void setSuggestions(QList<AddressSuggestion> suggestions);
    void setSearching(bool searching);

    QPointer<QLineEdit> m_country;
    QPointer<QLineEdit> m_city;
    QPointer<QLineEdit> m_province;
    QPointer<QLineEdit> m_postalCode;
    std::shared_ptr<AddressService> m_addresses = std::make_shared<AddressService>();
    std::unique_ptr<Timer> m_timer;
    QString m_pendingCity;
    QList<AddressSuggestion> m_suggestions;
    bool m_searching = false;
    LatestRequest m_latest;
    int m_finished = 0;
    QListWidget *m_list = nullptr;
    QAction *m_searchIcon = nullptr;
    BusySpinner *m_spinner = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
