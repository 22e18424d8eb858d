#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QButtonGroup;

// The interventions page's views ("Aperti", "Da validare", "Chiusi", "Agenda") as segments in a
// wide window and as a row of chips in a narrow one; a choice is handed to the page.
class InterventionViewSelector final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSegmentedWidth = 720;

    explicit InterventionViewSelector(const QString &view, QWidget *parent = nullptr);

    // The text of a list view without items; empty for the agenda.
    static QString emptyText(const QString &view);

    QWidget *segments() const { return m_segmented; }
    QWidget *chips() const { return m_chips; }
    // Marks `view`; `segmented`: the segments shown, else the chips.
    void showView(const QString &view, bool segmented);

signals:
    void viewChosen(const QString &view);

private:
    QPointer<QWidget> m_segmented;
    QPointer<QWidget> m_chips;
    QPointer<QButtonGroup> m_segmentedGroup;
    QPointer<QButtonGroup> m_chipGroup;
};
