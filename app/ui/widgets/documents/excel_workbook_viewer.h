#pragma once

#include "models/documents/workbook.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class Text;

// A decoded workbook as a read-only table: a sheet picker "Foglio", a filter "Cerca nel foglio",
// zoom from 70 % to 160 % in tenths, and under 700 px of width a card view of one card a row.
class ExcelWorkbookViewer final : public QWidget
{
    Q_OBJECT

public:
    explicit ExcelWorkbookViewer(Workbook workbook, QWidget *parent = nullptr);

    // Rows of `rows` whose lower-cased cell text contains the trimmed, lower-cased filter; all
    // rows for a blank filter.
    static QList<QStringList> filterRows(const QList<QStringList> &rows, const QString &filter);

    void selectSheet(int index);
    void setFilter(const QString &filter);
    void zoomIn();
    void zoomOut();
    void setCardView(bool cardView);

    int selectedSheet() const { return m_selected; }
    const QString &filter() const { return m_filter; }
    // In tenths: 10 is 100 %.
    int zoomTenths() const { return m_zoomTenths; }
    bool isCompact() const;
    bool showsCards() const { return isCompact() && m_cardView; }
    QWidget *body() const { return m_body; }

    static constexpr int kMinZoomTenths = 7;
    static constexpr int kMaxZoomTenths = 16;
    static constexpr int kCompactWidth = 700;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader();
    void refreshHeader();
    void rebuildBody();

    Workbook m_workbook;
    int m_selected = 0;
    QString m_filter;
    bool m_cardView = false;
    int m_zoomTenths = 10;
    bool m_lastCompact = false;

    QVBoxLayout *m_layout = nullptr;
    QComboBox *m_sheetPicker = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_viewToggle = nullptr;
    QToolButton *m_zoomOut = nullptr;
    QToolButton *m_zoomIn = nullptr;
    Text *m_zoomLabel = nullptr;
    Text *m_summary = nullptr;
    QWidget *m_zoomBox = nullptr;
    QPointer<QWidget> m_body;
};
