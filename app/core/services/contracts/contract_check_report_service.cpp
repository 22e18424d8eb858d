#include "services/contracts/contract_check_report_service.h"

#include "pdf/page_flow.h"
#include "pdf/pdf_safe_text.h"
#include "pdf/section_pdf_builder.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPen>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextOption>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr qreal kMarginSide = 34;
constexpr qreal kMarginTop = 30;
constexpr qreal kMarginBottom = 34;
// The size of the base font where no size is given.
constexpr qreal kBodySize = 12;

const QColor kDefaultBrand(0x37, 0x47, 0x4F);
const QColor kReportGrey(0x61, 0x61, 0x61);
const QColor kTableHeader(0xEE, 0xEE, 0xEE);
const QColor kBoxFill(0xF5, 0xF5, 0xF5);
const QColor kLines(0xE0, 0xE0, 0xE0);

// A wrapped text laid out for a width once, painted later, whole or line by line.
class CheckTextBox
{
public:
    CheckTextBox(QString text, const QFont &font, QColor color)
        : m_text(std::move(text))
        , m_font(font)
        , m_color(color)
    {}

    qreal layout(QPaintDevice &device, qreal width)
    {
        m_layout = std::make_unique<QTextLayout>(m_text, m_font, &device);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout->setTextOption(option);
        qreal y = 0;
        m_layout->beginLayout();
        for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
            line.setLineWidth(std::max<qreal>(width, 1));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        m_layout->endLayout();
        m_height = y;
        return y;
    }

    // The widest line, for a text set against the right edge.
    qreal naturalWidth() const
    {
        qreal widest = 0;
        for (int i = 0; i < m_layout->lineCount(); ++i)
            widest = std::max(widest, m_layout->lineAt(i).naturalTextWidth());
        return widest;
    }

    qreal height() const { return m_height; }
    int lineCount() const { return m_layout->lineCount(); }
    QTextLine line(int index) const { return m_layout->lineAt(index); }

    void paint(QPainter &painter, const QPointF &topLeft) const
    {
        painter.setPen(m_color);
        m_layout->draw(&painter, topLeft);
    }

    void paintLine(QPainter &painter, int index, const QPointF &lineTopLeft) const
    {
        painter.setPen(m_color);
        const QTextLine l = m_layout->lineAt(index);
        l.draw(&painter, QPointF(lineTopLeft.x(), lineTopLeft.y() - l.y()));
    }

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
    qreal m_height = 0;
    std::unique_ptr<QTextLayout> m_layout;
};

class Layout
{
public:
    Layout(QPdfWriter &writer, const PdfTheme &theme) : writer(writer), theme(theme), unit(writer.logicalDpiY() / 72.0) {}

    qreal pt(qreal points) const { return points * unit; }
    std::shared_ptr<CheckTextBox> text(const QString &content, const QFont &font, QColor color, qreal width) const
    {
        auto box = std::make_shared<CheckTextBox>(pdfSafeText(content), font, color);
        box->layout(writer, width);
        return box;
    }

    QPdfWriter &writer;
    const PdfTheme &theme;
    qreal unit;
};

// The header of every page: logo and company block in a row, then the brand bar.
class Header final : public PdfBlock
{
public:
    Header(const Layout &layout, const CompanyProfile &profile, const std::optional<QImage> &logo, QColor brand)
        : m_layout(layout), m_profile(profile), m_logo(logo), m_brand(brand)
    {}

    qreal layout(QPaintDevice &, qreal width) override
    {
        const Layout &l = m_layout;
        m_width = width;
        const qreal logoWidth = m_logo ? l.pt(105) + l.pt(14) : 0;
        const qreal columnWidth = std::max<qreal>(width - logoWidth, l.pt(1));
        m_lines.clear();
        m_lines.push_back(l.text(m_profile.displayName(), l.theme.bold(13), Qt::black, columnWidth));
        for (const QString &line : {m_profile.addressLine(), m_profile.contactLine(), m_profile.fiscalLine()}) {
            if (!line.trimmed().isEmpty())
                m_lines.push_back(l.text(line, l.theme.base(8), Qt::black, columnWidth));
        }
        qreal column = 0;
        for (const auto &line : m_lines)
            column += line->height();
        m_rowHeight = std::max(column, m_logo ? l.pt(45) : 0);
        m_columnHeight = column;
        return m_rowHeight + l.pt(8) + l.pt(3);
    }

    void paint(QPainter &painter, const QPointF &topLeft) const override
    {
        const Layout &l = m_layout;
        if (m_logo) {
            const QRectF box(topLeft.x(), topLeft.y() + (m_rowHeight - l.pt(45)) / 2, l.pt(105), l.pt(45));
            const QSizeF fitted = QSizeF(m_logo->size()).scaled(box.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), *m_logo);
        }
        qreal y = topLeft.y() + (m_rowHeight - m_columnHeight) / 2;
        const qreal right = topLeft.x() + m_width;
        for (const auto &line : m_lines) {
            // Each line ends at the right edge.
            for (int i = 0; i < line->lineCount(); ++i) {
                const QTextLine textLine = line->line(i);
                line->paintLine(painter, i, QPointF(right - textLine.naturalTextWidth(), y + textLine.y()));
            }
            y += line->height();
        }
        painter.fillRect(QRectF(topLeft.x(), topLeft.y() + m_rowHeight + l.pt(8), m_width, l.pt(3)), m_brand);
    }

private:
    const Layout &m_layout;
    const CompanyProfile &m_profile;
    const std::optional<QImage> &m_logo;
    QColor m_brand;
    qreal m_width = 0;
    qreal m_rowHeight = 0;
    qreal m_columnHeight = 0;
    std::vector<std::shared_ptr<CheckTextBox>> m_lines;
};

// The footer of every page: a rule, then the company text and the powered-by mark.
class Footer final : public PdfBlock
{
public:
    Footer(const Layout &layout, const CompanyProfile &profile) : m_layout(layout), m_profile(profile) {}

    qreal layout(QPaintDevice &, qreal width) override
    {
        const Layout &l = m_layout;
        m_width = width;
        const QString footer = m_profile.printFooter().value_or(QString()).trimmed();
        const QString company = footer.isEmpty() ? m_profile.displayName() : footer;
        m_powered.reset();
        qreal poweredWidth = 0;
        if (m_profile.showPoweredBy()) {
            m_powered = l.text(QStringLiteral("Gestito con Morvane"), l.theme.base(7), kReportGrey, width);
            poweredWidth = m_powered->naturalWidth() + l.pt(8);
        }
        m_company = l.text(company, l.theme.base(7), kReportGrey, std::max<qreal>(width - poweredWidth, l.pt(1)));
        m_rowHeight = std::max(m_company->height(), m_powered ? m_powered->height() : 0);
        return l.pt(0.5) + l.pt(8) + m_rowHeight;
    }

    void paint(QPainter &painter, const QPointF &topLeft) const override
    {
        const Layout &l = m_layout;
        painter.fillRect(QRectF(topLeft.x(), topLeft.y(), m_width, l.pt(0.5)), kLines);
        const qreal row = topLeft.y() + l.pt(0.5) + l.pt(8);
        m_company->paint(painter, QPointF(topLeft.x(), row + (m_rowHeight - m_company->height()) / 2));
        if (m_powered)
            m_powered->paint(painter, QPointF(topLeft.x() + m_width - m_powered->naturalWidth(),
                                              row + (m_rowHeight - m_powered->height()) / 2));
    }

private:
    const Layout &m_layout;
    const CompanyProfile &m_profile;
    qreal m_width = 0;
    qreal m_rowHeight = 0;
    std::shared_ptr<CheckTextBox> m_company;
    std::shared_ptr<CheckTextBox> m_powered;
};

// One label and value line of a box (`_row`).
struct Row
{
    std::shared_ptr<CheckTextBox> label;
    std::shared_ptr<CheckTextBox> value;
    qreal height() const { return std::max(label->height(), value->height()); }
};

Row row(const Layout &l, const QString &label, const QString &value, qreal width)
{
    const qreal labelWidth = l.pt(120);
    return Row{l.text(label, l.theme.bold(9), Qt::black, labelWidth),
               l.text(value, l.theme.base(9), Qt::black, std::max<qreal>(width - labelWidth, l.pt(1)))};
}

void paintRow(const Layout &l, QPainter &painter, const Row &r, qreal left, qreal top)
{
    r.label->paint(painter, QPointF(left, top));
    r.value->paint(painter, QPointF(left + l.pt(120), top));
}

} // namespace

QColor ContractCheckReportService::brand(const std::optional<QString> &brandColor)
{
    if (!brandColor)
        return kDefaultBrand;
    const QString digits = QString(*brandColor).remove(u'#').trimmed();
    if (digits.size() < 6)
        return kDefaultBrand;
    bool ok = false;
    const uint value = digits.left(6).toUInt(&ok, 16);
    // toUInt takes a leading sign or blank; only six hexadecimal digits make a colour.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    if (!ok || !hex.match(digits.left(6)).hasMatch())
        return kDefaultBrand;
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

std::optional<QByteArray> ContractCheckReportService::decode(const QString &base64)
{
    const QString text = base64.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

QString ContractCheckReportService::result(const QString &code)
{
    if (code == QLatin1String("attention"))
        return QStringLiteral("Da verificare");
    if (code == QLatin1String("na"))
        return QStringLiteral("N/A");
    return QStringLiteral("Regolare");
}

QString ContractCheckReportService::date(const QDateTime &time)
{
    return time.date().toString(QStringLiteral("dd/MM/yyyy"));
}

QString ContractCheckReportService::dateTime(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    return date(local) + u' ' + local.time().toString(QStringLiteral("HH:mm"));
}

QCoro::Task<QByteArray> ContractCheckReportService::buildPdf(
    QString anomalies, Customer customer, QList<ContractCheckItem> items, std::optional<QByteArray> logoBytes,
    std::optional<QDateTime> nextCheckDue, QString notes, QDateTime performedAt, CompanyProfile profile,
    QString recommendations, QString signatureBase64, QString signedByName, std::optional<QString> systemName,
    QString technicianName, QString workPerformed)
{
    auto loading = PrintFonts::load();
    const PdfTheme theme = co_await std::move(loading);
    const ContractCheckReport report{
        .customer = customer,
        .performedAt = performedAt,
        .systemName = systemName,
        .technicianName = technicianName,
        .items = items,
        .workPerformed = workPerformed,
        .anomalies = anomalies,
        .recommendations = recommendations,
        .notes = notes,
        .nextCheckDue = nextCheckDue,
        .signedByName = signedByName,
        .signatureBase64 = signatureBase64,
        .profile = profile,
        .logoBytes = logoBytes,
    };
    co_return build(report, theme);
}

QByteArray ContractCheckReportService::build(const ContractCheckReport &r, const PdfTheme &theme)
{
    std::optional<QImage> logo;
    if (r.logoBytes) {
        QImage image = QImage::fromData(*r.logoBytes);
        if (!image.isNull())
            logo = std::move(image);
    }
    std::optional<QImage> signature;
    if (const auto bytes = decode(r.signatureBase64)) {
        QImage image = QImage::fromData(*bytes);
        if (!image.isNull())
            signature = std::move(image);
    }
    const QColor brandColor = brand(r.profile.brandColor());

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfResolution);
    writer.setTitle(QStringLiteral("Rapporto di controllo tecnico"));
    writer.setCreator(QStringLiteral("Morvane"));
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));

    const Layout l(writer, theme);
    const QSizeF page = QPageSize(QPageSize::A4).size(QPageSize::Point) * l.unit;
    const qreal left = l.pt(kMarginSide);
    const qreal width = page.width() - 2 * left;
    Header header(l, r.profile, logo, brandColor);
    const qreal headerHeight = header.layout(writer, width);
    Footer footer(l, r.profile);
    const qreal footerHeight = footer.layout(writer, width);
    PageFlow flow(l.pt(kMarginTop) + headerHeight, page.height() - l.pt(kMarginBottom) - footerHeight);

    const auto line = [&](const QString &text, const QFont &font, QColor color, qreal keep = 0) {
        auto box = l.text(text, font, color, width);
        flow.place(box->height(), [box, left](QPainter &p, qreal top) { box->paint(p, QPointF(left, top)); }, keep);
    };
    // A long text breaks between its lines.
    const auto lines = [&](const QString &text, const QFont &font, QColor color) {
        auto box = l.text(text, font, color, width);
        for (int i = 0; i < box->lineCount(); ++i) {
            flow.place(box->line(i).height(),
                       [box, i, left](QPainter &p, qreal top) { box->paintLine(p, i, QPointF(left, top)); });
        }
    };

    flow.space(l.pt(8));
    line(QStringLiteral("RAPPORTO DI CONTROLLO TECNICO"), theme.bold(20), brandColor);
    line(QStringLiteral("Controllo previsto dal contratto di assistenza"), theme.base(10), kReportGrey);
    flow.space(l.pt(18));

    // The data box.
    {
        const qreal pad = l.pt(12);
        const qreal inner = width - 2 * pad;
        auto title = l.text(QStringLiteral("Dati del controllo"), theme.bold(kBodySize), brandColor, inner);
        const QString contract = r.customer.assistanceContractType().value_or(QString()).trimmed();
        std::vector<Row> rows;
        rows.push_back(row(l, QStringLiteral("Cliente"), r.customer.displayName(), inner));
        rows.push_back(row(l, QStringLiteral("Contratto"),
                           contract.isEmpty() ? QStringLiteral("Contratto di assistenza") : contract, inner));
        if (const QString system = r.systemName.value_or(QString()).trimmed(); !system.isEmpty())
            rows.push_back(row(l, QStringLiteral("Impianto"), system, inner));
        rows.push_back(row(l, QStringLiteral("Data controllo"), dateTime(r.performedAt), inner));
        rows.push_back(row(l, QStringLiteral("Tecnico"), r.technicianName, inner));
        qreal height = pad + title->height() + l.pt(7);
        for (const Row &each : rows)
            height += each.height() + l.pt(3);
        height += pad;
        flow.place(height, [=, &l](QPainter &p, qreal top) {
            QPainterPath path;
            path.addRoundedRect(QRectF(left, top, width, height), l.pt(5), l.pt(5));
            p.fillPath(path, kBoxFill);
            title->paint(p, QPointF(left + pad, top + pad));
            qreal y = top + pad + title->height() + l.pt(7);
            for (const Row &each : rows) {
                paintRow(l, p, each, left + pad, y);
                y += each.height() + l.pt(3);
            }
        });
    }
    flow.space(l.pt(14));
    // The table's title stays with its header row.
    line(QStringLiteral("Verifiche eseguite"), theme.bold(14), brandColor, l.pt(40));
    flow.space(l.pt(8));

    // The verifications table; its header row is printed once.
    {
        const qreal columns[] = {width * 4.5 / 9, width * 1.5 / 9, width * 3 / 9};
        const qreal pad = l.pt(6);
        const auto tableRow = [&](const QStringList &cells, bool header) {
            std::vector<std::shared_ptr<CheckTextBox>> boxes;
            qreal height = 0;
            for (int c = 0; c < 3; ++c) {
                boxes.push_back(l.text(cells.at(c), header ? theme.bold(8.5) : theme.base(8.5), Qt::black,
                                       std::max<qreal>(columns[c] - 2 * pad, l.pt(1))));
                height = std::max(height, boxes.back()->height());
            }
            height += 2 * pad;
            flow.place(height, [=, &l](QPainter &p, qreal top) {
                qreal x = left;
                if (header)
                    p.fillRect(QRectF(left, top, width, height), kTableHeader);
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(kLines, l.pt(0.6)));
                for (int c = 0; c < 3; ++c) {
                    p.drawRect(QRectF(x, top, columns[c], height));
                    boxes[c]->paint(p, QPointF(x + pad, top + pad));
                    x += columns[c];
                }
            });
        };
        tableRow({QStringLiteral("Verifica"), QStringLiteral("Esito"), QStringLiteral("Note")}, true);
        for (const ContractCheckItem &item : r.items) {
            const QString notes = item.notes().value_or(QString()).trimmed();
            tableRow({item.label(), result(item.result()), notes.isEmpty() ? QStringLiteral("-") : notes}, false);
        }
    }

    const auto section = [&](const QString &title, const QString &text) {
        flow.space(l.pt(14));
        line(title, theme.bold(12), brandColor, l.pt(5) + l.pt(14));
        flow.space(l.pt(5));
        lines(text, theme.base(9.5), Qt::black);
    };
    const std::pair<QString, QString> sections[] = {
        {QStringLiteral("Attività eseguite"), r.workPerformed},
        {QStringLiteral("Anomalie rilevate"), r.anomalies},
        {QStringLiteral("Raccomandazioni"), r.recommendations},
        {QStringLiteral("Note del tecnico"), r.notes},
    };
    for (const auto &[title, text] : sections) {
        if (!text.trimmed().isEmpty())
            section(title, text.trimmed());
    }
    if (r.nextCheckDue)
        section(QStringLiteral("Prossimo controllo previsto"), date(*r.nextCheckDue));
    flow.space(l.pt(16));

    // The acceptance box with the signature.
    {
        const qreal pad = l.pt(12);
        const qreal inner = width - 2 * pad;
        auto title = l.text(QStringLiteral("Accettazione del cliente"), theme.bold(kBodySize), brandColor, inner);
        auto statement = l.text(QStringLiteral("Il cliente dichiara di aver preso visione delle verifiche e delle note "
                                               "riportate nel presente rapporto."),
                                theme.base(9), Qt::black, inner);
        const Row signer = row(l, QStringLiteral("Firmatario"), r.signedByName, inner);
        std::shared_ptr<CheckTextBox> missing;
        if (!signature)
            missing = l.text(QStringLiteral("Firma non disponibile."), theme.base(kBodySize), Qt::black, inner);
        const qreal signatureHeight = l.pt(70);
        const qreal height = pad + title->height() + l.pt(5) + statement->height() + l.pt(10) + signer.height() + l.pt(6)
                             + (signature ? signatureHeight : missing->height()) + pad;
        flow.place(height, [=, &l](QPainter &p, qreal top) {
            QPainterPath path;
            path.addRoundedRect(QRectF(left, top, width, height), l.pt(5), l.pt(5));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(kLines, l.pt(1)));
            p.drawPath(path);
            qreal y = top + pad;
            title->paint(p, QPointF(left + pad, y));
            y += title->height() + l.pt(5);
            statement->paint(p, QPointF(left + pad, y));
            y += statement->height() + l.pt(10);
            paintRow(l, p, signer, left + pad, y);
            y += signer.height() + l.pt(6);
            if (signature) {
                const QRectF box(left + pad, y, inner, signatureHeight);
                const QSizeF fitted = QSizeF(signature->size()).scaled(box.size(), Qt::KeepAspectRatio);
                p.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), *signature);
            } else {
                missing->paint(p, QPointF(left + pad, y));
            }
        });
    }

    const auto &pages = flow.pages();
    QPainter painter(&writer);
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (index > 0)
            writer.newPage();
        header.paint(painter, QPointF(left, l.pt(kMarginTop)));
        for (const auto &[top, draw] : pages[index])
            draw(painter, top);
        footer.paint(painter, QPointF(left, page.height() - l.pt(kMarginBottom) - footerHeight));
    }
    painter.end();
    buffer.close();
    return bytes;
}
