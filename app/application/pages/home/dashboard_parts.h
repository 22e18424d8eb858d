#pragma once

#include "pages/home/dashboard_model.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The pieces the dashboard's layouts are made of, drawn from the dashboard's model; each control
// hands what the user asks for to the request the page wired. Built anew at every rebuild, so they
// read the model as it stands.
class DashboardParts final
{
public:
    // What the controls ask for, wired by the page (each does nothing once the page is gone).
    struct Requests
    {
        std::function<void()> retry; // "Riprova": company and permission read again
        std::function<void()> openAccount;
        std::function<void()> openMobileMenu;
        std::function<void(const QString &id)> openTile;
        std::function<void()> openDeviceAccess;
        std::function<void()> openVaultDevices;
        // An entry of the actions menu (`web`: the web bar's, else the classic one's).
        std::function<void(bool web, const QString &value)> chooseMenuEntry;
    };

    // `model` outlives the parts; `host` (the page) gives the palette, the theme and the help
    // scope; `wideHeader`: the window is wide enough for the large workspace header.
    DashboardParts(const DashboardModel &model, Requests requests, QWidget *host, bool wideHeader);

    // The quick actions' icons, in both themes.
    static QColor tileIconColour();
    // The model's actions menu with the entries of the help scope around `place`.
    static QList<DashboardModel::MenuEntry> menuEntries(const DashboardModel &model, const QWidget *place, bool web);

    const DashboardModel &model() const { return m_model; }
    bool isHeaderWide() const { return m_wideHeader; }

    // The states before there is a company to show.
    QWidget *progress() const;
    QWidget *errorView(bool web) const;
    QWidget *noCompany() const;

    QWidget *webTopBar(bool compactHeight) const;
    QWidget *classicTopBar(bool withCompany) const;
    QWidget *workspaceHeader() const;
    QWidget *mobileHero() const;
    QWidget *mobileBottomBar() const;
    // The devices waiting for a decision; null when none wait.
    QWidget *pendingDevicesNotice() const;
    QWidget *status() const;
    QWidget *boardPanel() const;
    // Null when no quick action is chosen.
    QWidget *quickActions() const;
    // The scroll area every layout's body stands in, and the body it holds.
    static QScrollArea *scrollBody(QWidget *view, QWidget **body);
    // The web layouts' frame in `view`: `fixedBar` (none: nothing) over a scroll area holding a
    // centred column at most 1500 wide, which it answers with the margins around it.
    static QVBoxLayout *webColumn(QWidget *view, QWidget *fixedBar, QHBoxLayout **centring);

private:
    QWidget *languageSelector(bool onDark) const;
    QWidget *actionsButton(bool web, bool onDark) const;
    QWidget *accountButton(bool web, QWidget *bar) const;
    QString tagline() const;

    const DashboardModel &m_model;
    Requests m_requests;
    QPointer<QWidget> m_host;
    bool m_wideHeader;
};
