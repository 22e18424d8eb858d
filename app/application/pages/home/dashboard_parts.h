#pragma once

#include <QColor>
#include <QPointer>
#include <QString>

class DashboardModel;
class DashboardPage;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The pieces the dashboard's layouts are made of, drawn from the page's model; each control hands
// what it asks for to the page. Built anew at every rebuild, so they read the model as it stands.
class DashboardParts final
{
public:
    // `wideHeader`: the window is wide enough for the large workspace header.
    DashboardParts(DashboardPage *page, bool wideHeader);

    // The quick actions' icons, in both themes.
    static QColor tileIconColour();

    const DashboardModel &model() const;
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

    QPointer<DashboardPage> m_page;
    bool m_wideHeader;
};
