#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

// The card body of a workbook sheet: one card a data row ("Riga n", n counted among all rows of
// the sheet from 1), one line a non-blank cell labelled by the heading row's text or the column
// letters. Cards are built in batches as the list nears its end.
class ExcelCardList final : public QWidget
{
    Q_OBJECT

public:
    ExcelCardList(QList<QStringList> rows, std::optional<QStringList> headingRow, QList<QStringList> allRows,
                  int columnCount, QWidget *parent = nullptr);

    int builtCards() const { return m_built; }
    QScrollArea *scrollArea() const { return m_scroll; }

    static constexpr int kBatch = 40;

private:
    void buildMore();
    QWidget *card(const QStringList &row, int position);

    QList<QStringList> m_rows;
    std::optional<QStringList> m_headingRow;
    QList<int> m_positions;
    int m_columnCount;
    int m_built = 0;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_cards = nullptr;
};
