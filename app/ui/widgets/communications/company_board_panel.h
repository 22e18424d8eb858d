#pragma once

#include "models/company/company.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>

class Navigator;
class QPushButton;

// The dashboard's card "Comunicazioni". Without the board-view right it is not shown at all
// (no gap either); with it, "Leggi" opens the company's notice board above the dashboard, and a
// one-line board runs in the card only while the dashboard is the navigator's current page, so
// no chat client stays alive behind another page.
class CompanyBoardPanel final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kLineHeight = 64;

    // What the application hands in: how to build the board line and who is signed in.
    struct FrameSource
    {
        std::function<QWidget *(const Company &company, QWidget *parent)> build;
        std::function<QString()> userId; // empty: nobody
    };

    CompanyBoardPanel(Company company, bool canViewBoard, FrameSource source = {}, QWidget *parent = nullptr);

    bool canViewBoard() const { return m_canViewBoard; }
    QPushButton *readButton() const { return m_read; }
    // The board line now in the card, or null.
    QWidget *frame() const { return m_frame; }
    // Company and user the line was built for: "<company id>:<user id>".
    const QString &frameKey() const { return m_frameKey; }
    void openBoard();
    // Builds, keeps or drops the line after a change of page or of user.
    void updateFrame();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool isCurrentPage() const;

    Company m_company;
    bool m_canViewBoard;
    FrameSource m_source;
    QPushButton *m_read = nullptr;
    QWidget *m_box = nullptr;
    QPointer<QWidget> m_frame;
    QString m_frameKey;
    QPointer<Navigator> m_navigator;
};
