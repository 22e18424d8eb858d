#pragma once

#include "screen/latest_request.h"
#include "services/customers/address_service.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class BusySpinner;
class QPushButton;
class StaticMapView;
class Text;

// A card that shows where an address lies: a still map with a pin on the geocoded point
// (or why there is none), the address in one line and a button to the web map search.
class AddressMapPreview final : public QWidget
{
    Q_OBJECT

public:
    struct Fields
    {
        QString title;
        std::optional<QString> address;
        std::optional<QString> postalCode;
        std::optional<QString> city;
        std::optional<QString> province;
        std::optional<QString> country;
    };

    enum class State { Waiting, WithPoint, WithoutPoint };

    static constexpr int kCompactBelow = 700;

    explicit AddressMapPreview(Fields fields, QWidget *parent = nullptr);

    // The card placed again with new fields: a changed address part geocodes anew, a
    // changed title alone does not.
    void setFields(Fields fields);

    // The address line: the present parts, trimmed, joined by " • ".
    QString label() const;
    State state() const { return m_state; }
    // The point of the latest finished geocoding, if it found one.
    const std::optional<GeoPoint> &point() const { return m_point; }
    // Geocodings started so far.
    int geocodingCount() const { return int(m_latest.count()); }
    bool compact() const;
    int mapAreaHeight() const;
    static int mapAreaHeight(State state, bool compact);

    QPushButton *navigationButton() const { return m_navigate; }
    StaticMapView *mapView() const { return m_map.data(); }
    Text *titleText() const { return m_title; }
    Text *addressLine() const { return m_addressLine; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshPoint();
    QCoro::Task<> geocode(LatestRequest::Ticket ticket, AddressParts parts);
    QCoro::Task<> navigate();
    AddressParts parts() const;
    void showState();
    void applyLayout();

    Fields m_fields;
    std::shared_ptr<AddressService> m_addresses = std::make_shared<AddressService>();
    State m_state = State::Waiting;
    std::optional<GeoPoint> m_point;
    LatestRequest m_latest;
    bool m_started = false;
    QPointer<QWidget> m_watchedWindow;

    Text *m_title = nullptr;
    QWidget *m_frame = nullptr;
    BusySpinner *m_spinner = nullptr;
    QWidget *m_unavailable = nullptr;
    QPointer<StaticMapView> m_map;
    Text *m_addressLine = nullptr;
    QPushButton *m_navigate = nullptr;
};
