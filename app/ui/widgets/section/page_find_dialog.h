#pragma once

#include "screen/section_page.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QLineEdit;
class QListWidget;

// "Cerca nella pagina": filters the texts collected from the page as the user types (letter case
// ignored) and closes with the place of the chosen one. Its texts are shown as they stand.
class PageFindDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit PageFindDialog(QList<SectionPage::FindTarget> targets, QWidget *parent = nullptr);

    // The chosen place once the dialog was accepted; nullptr otherwise or when it has gone.
    QWidget *chosenPlace() const { return m_chosen; }

    // What the results area lists now (empty while a message shows) and the message shown
    // instead ("Inserisci un testo." / "Nessuna corrispondenza.", empty while results show).
    QStringList visibleResults() const;
    QString message() const;

private:
    void refresh();

    QList<SectionPage::FindTarget> m_targets;
    QList<int> m_shown; // indexes into m_targets, in list order
    QPointer<QWidget> m_chosen;
    QLineEdit *m_query;
    QLabel *m_message;
    QListWidget *m_results;
};
