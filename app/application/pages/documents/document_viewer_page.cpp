#include "pages/documents/document_viewer_page.h"

#include "l10n/translate_ui_literal.h"
#include "platform/plugin_module.h"
#include "screen/message_host.h"
#include "screen/section_page.h"
#include "services/documents/document_service.h"
#include "services/documents/workbook_decoder.h"
#include "utils/app_exception.h"
#include "utils/run_on_thread.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/icon_tool_button.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/documents/csv_viewer.h"
#include "widgets/documents/excel_workbook_viewer.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBuffer>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImageReader>
#include <QMetaMethod>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Drag to pan, wheel to zoom around the pointer.
// Opens fitted: a picture larger than the view is shrunk to show whole, and stays fitted as the
// view changes size until the user zooms.
class PanZoomView final : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const double factor = event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
        const double scale = transform().m11() * factor;
        if (scale < 0.05 || scale > 40)
            return;
        m_userZoomed = true;
        this->scale(factor, factor);
        event->accept();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QGraphicsView::resizeEvent(event);
        if (!m_userZoomed)
            fit();
    }
    void showEvent(QShowEvent *event) override
    {
        QGraphicsView::showEvent(event);
        if (!m_userZoomed)
            fit();
    }

private:
    void fit()
    {
        resetTransform();
        const QRectF picture = sceneRect();
        const QSize room = viewport()->size();
        if (picture.width() > room.width() || picture.height() > room.height())
            fitInView(picture, Qt::KeepAspectRatio);
    }

    bool m_userZoomed = false;
};

// Under the PDF: the page shown of how many, and the zoom with its two steps. The view publishes
// its state as properties (Qt PDF stays in its module).
QWidget *pdfWithStatusBar(QWidget *view, const QColor &iconColour)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view, 1);
    auto *bar = new QWidget(box);
    bar->setObjectName(QStringLiteral("pdfStatusBar"));
    auto *line = new QHBoxLayout(bar);
    line->setContentsMargins(16, 4, 16, 4);
    auto *page = Text::plain(QString(), textStyleOf(14), Qt::AlignLeft | Qt::AlignVCenter);
    page->setObjectName(QStringLiteral("pdfPageLabel"));
    line->addWidget(page, 1);
    auto *zoomOut = iconToolButton(QStringLiteral("zoom_out"), QStringLiteral("Riduci"), iconColour, bar);
    zoomOut->setObjectName(QStringLiteral("pdfZoomOut"));
    auto *zoom = Text::plain(QString(), textStyleOf(14, QFont::Bold), Qt::AlignCenter);
    zoom->setObjectName(QStringLiteral("pdfZoomLabel"));
    zoom->setMinimumWidth(52);
    auto *zoomIn = iconToolButton(QStringLiteral("zoom_in"), QStringLiteral("Ingrandisci"), iconColour, bar);
    zoomIn->setObjectName(QStringLiteral("pdfZoomIn"));
    line->addWidget(zoomOut);
    line->addWidget(zoom);
    line->addWidget(zoomIn);
    layout->addWidget(bar);

    const auto refresh = [view, page, zoom] {
        page->setPlainText(translateUiLiteral(QStringLiteral("Pagina %1 di %2"))
                               .arg(view->property("currentPage").toInt())
                               .arg(view->property("pageCount").toInt()));
        zoom->setPlainText(QString::number(view->property("zoomPercent").toInt()) + u'%');
    };
    // Steps of a quarter, from what is drawn now (fitted to the width, that is the fitted scale).
    const auto step = [view](double factor) {
        const int percent = view->property("zoomPercent").toInt();
        view->setProperty("zoomPercent", std::clamp(int(std::lround(percent * factor)), 10, 800));
    };
    QObject::connect(zoomOut, &QToolButton::clicked, view, [step] { step(1 / 1.25); });
    QObject::connect(zoomIn, &QToolButton::clicked, view, [step] { step(1.25); });
    // The view's stateChanged is declared in the printing module: connected by name, to a timer
    // that also folds a burst of changes (scrolling through pages) into one refresh.
    auto *refreshing = new QTimer(bar);
    refreshing->setSingleShot(true);
    refreshing->setInterval(0);
    QObject::connect(refreshing, &QTimer::timeout, bar, refresh);
    const QMetaObject *meta = view->metaObject();
    const int changed = meta->indexOfSignal("stateChanged()");
    const int start = refreshing->metaObject()->indexOfSlot("start()");
    if (changed >= 0 && start >= 0)
        QObject::connect(view, meta->method(changed), refreshing, refreshing->metaObject()->method(start));
    refresh();
    return box;
}

// The result of decoding off the UI thread: a failure comes back as text, never as an exception
// thrown on the worker.
struct Decoded
{
    std::optional<Workbook> workbook;
    QString error;
};

} // namespace

DocumentViewerPage::DocumentViewerPage(AppDocument document, QWidget *parent)
    : QWidget(parent), m_document(std::move(document)), m_service(std::make_shared<DocumentService>())
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("DocumentViewerPage"));
    SectionPage::markFrame(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = Text::plain(m_document.title(), textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("documentTitle"));
    outer->addWidget(sectionTopBar(title,
                                   new UnifiedSectionActions({SectionAction::iconButton(
                                       SectionIcon::Download, QStringLiteral("Scarica una copia"), [this] { saveCopy(); })}),
                                   this));
    auto *body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body, 1);
    showBody();
    load(); // catches its own failures
}

DocumentViewerPage::~DocumentViewerPage() = default;

DocumentViewerPage::Kind DocumentViewerPage::kindOf(const QString &fileName, const QString &mimeType)
{
    const QString name = fileName.toLower();
    const QString mime = mimeType.toLower();
    const auto endsWithAny = [&name](std::initializer_list<const char *> endings) {
        for (const char *ending : endings)
            if (name.endsWith(QLatin1String(ending)))
                return true;
        return false;
    };
    if (mime == u"application/pdf" || name.endsWith(u".pdf"))
        return Kind::Pdf;
    if (mime.startsWith(u"image/") || endsWithAny({".jpg", ".jpeg", ".png", ".webp"}))
        return Kind::Image;
    if (endsWithAny({".xlsx", ".xls", ".xlsm"}) || mime.contains(u"spreadsheet") || mime.contains(u"excel"))
        return Kind::Spreadsheet;
    if (name.endsWith(u".csv") || mime == u"text/csv" || mime == u"application/csv")
        return Kind::Csv;
    return Kind::Other;
}

QCoro::Task<> DocumentViewerPage::load()
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<DocumentService> service = m_service;
    const AppDocument document = m_document;
    const bool spreadsheet = kindOf(document.fileName(), document.mimeType()) == Kind::Spreadsheet;
    try {
        auto downloading = service->downloadDocument(document);
        QByteArray bytes = co_await std::move(downloading);
        if (!self)
            co_return;
        std::optional<Workbook> workbook;
        if (spreadsheet) {
            std::function<Decoded()> work = [bytes] {
                try {
                    return Decoded{WorkbookDecoder::decode(bytes), {}};
                } catch (const std::exception &error) {
                    // Off the interface thread: translated once it is shown.
                    return Decoded{std::nullopt, errorMessage(error)};
                }
            };
            auto decoding = runOnThread<Decoded>(std::move(work), std::chrono::milliseconds(-1));
            const std::optional<Decoded> decoded = co_await std::move(decoding);
            if (!self)
                co_return;
            if (!decoded || !decoded->workbook)
                throw AppException(decoded ? decoded->error : QStringLiteral("Decodifica interrotta."));
            workbook = decoded->workbook;
        }
        m_bytes = std::move(bytes);
        m_workbook = std::move(workbook);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_error = failureMessage(error);
    }
    m_loading = false;
    showBody();
}

QCoro::Task<> DocumentViewerPage::saveCopy()
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<DocumentService> service = m_service;
    const AppDocument document = m_document;
    try {
        auto saving = service->saveDocumentToDevice(document);
        co_await std::move(saving);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiPrefix(QStringLiteral("Errore download: "), failureMessage(error)));
    }
}

void DocumentViewerPage::showBody()
{
    if (m_content)
        delete m_content;
    if (m_loading) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("documentLoading"));
        auto *layout = new QVBoxLayout(box);
        layout->addWidget(new BusySpinner(40, palette().color(QPalette::Highlight)), 0, Qt::AlignCenter);
        m_content = box;
    } else if (m_error) {
        m_content = errorPanel(QStringLiteral("Impossibile aprire il documento all\u2019interno di Morvane."), m_error);
    } else {
        m_content = contentBody();
    }
    m_bodyLayout->addWidget(m_content, 1);
}

QWidget *DocumentViewerPage::contentBody()
{
    switch (kindOf(m_document.fileName(), m_document.mimeType())) {
    case Kind::Pdf:
        return pdfBody();
    case Kind::Image:
        return imageBody();
    case Kind::Spreadsheet:
        if (!m_workbook || m_workbook->sheets.isEmpty())
            return errorPanel(QStringLiteral("Il file Excel non contiene fogli leggibili."), std::nullopt);
        return new ExcelWorkbookViewer(*m_workbook);
    case Kind::Csv: {
        // Malformed sequences become replacement characters rather than a refusal.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Default);
        QByteArray bytes = m_bytes.value_or(QByteArray());
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        const QString text = decoder.decode(bytes);
        return new CsvViewer(text);
    }
    case Kind::Other:
        break;
    }
    auto *message = new QWidget;
    auto *layout = new QVBoxLayout(message);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *name = Text::plain(m_document.fileName(), textStyleOf(20, QFont::Bold), Qt::AlignCenter);
    name->setObjectName(QStringLiteral("unsupportedName"));
    name->setWordWrap(true);
    layout->addWidget(name);
    auto *text = new Text(QStringLiteral("Questo formato non dispone ancora di anteprima interna."), textStyleOf(15),
                          Qt::AlignCenter);
    text->setObjectName(QStringLiteral("unsupportedText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    QWidget *result = panel(QStringLiteral("document"), message);
    result->setObjectName(QStringLiteral("unsupportedPanel"));
    return result;
}

QWidget *DocumentViewerPage::panel(const QString &icon, QWidget *message)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(iconLabel(icon, palette().color(QPalette::WindowText), 72, box), 0, Qt::AlignHCenter);
    layout->addWidget(message);
    const QColor onPrimary = palette().color(QPalette::HighlightedText);
    auto *save = new QPushButton(sectionIcon(SectionIcon::Download, onPrimary),
                                 translateUiLiteral(QStringLiteral("Scarica una copia")), box);
    save->setObjectName(QStringLiteral("saveCopy"));
    save->setMinimumHeight(44);
    save->setStyleSheet(QStringLiteral("QPushButton#saveCopy { background: palette(highlight); color: palette(highlighted-text);"
                                       " border: none; border-radius: 20px; padding: 0 22px; font-weight: 600; }"));
    connect(save, &QPushButton::clicked, this, [this] { saveCopy(); });
    layout->addWidget(save, 0, Qt::AlignHCenter);
    layout->addStretch();
    return box;
}

QWidget *DocumentViewerPage::errorPanel(const QString &literal, const std::optional<QString> &detail)
{
    auto *message = new Text(literal, textStyleOf(15), Qt::AlignCenter);
    if (detail)
        message->setText(literal + u'\n', *detail);
    message->setObjectName(QStringLiteral("errorMessage"));
    message->setWordWrap(true);
    QWidget *result = panel(QStringLiteral("table"), message);
    result->setObjectName(QStringLiteral("errorPanel"));
    return result;
}

QWidget *DocumentViewerPage::pdfBody()
{
    // Qt PDF stays out of the first frame: the view comes from the printing module.
    using PdfView = QWidget *(*)(const QByteArray *, const QString *, QWidget *);
    try {
        const auto create = reinterpret_cast<PdfView>(
            PluginModule::resolve(PluginModule::path(QStringLiteral("printing")), "morvane_printing_pdf_view"));
        const QByteArray bytes = m_bytes.value_or(QByteArray());
        const QString name = m_document.fileName();
        QWidget *view = create(&bytes, &name, nullptr);
        return pdfWithStatusBar(view, palette().color(QPalette::ButtonText));
    } catch (const std::exception &error) {
        return errorPanel(QStringLiteral("Impossibile aprire il documento all\u2019interno di Morvane."),
                          failureMessage(error));
    }
}

QWidget *DocumentViewerPage::imageBody()
{
    QByteArray bytes = m_bytes.value_or(QByteArray());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    auto *scene = new QGraphicsScene;
    auto *view = new PanZoomView(scene);
    scene->setParent(view);
    view->setObjectName(QStringLiteral("imageView"));
    view->setDragMode(QGraphicsView::ScrollHandDrag);
    view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    view->setAlignment(Qt::AlignCenter);
    view->setRenderHint(QPainter::SmoothPixmapTransform);
    // What the decoder cannot read shows as a broken picture, as a browser would.
    scene->addPixmap(image.isNull() ? iconPixmap(QStringLiteral("image"), palette().color(QPalette::PlaceholderText), 96)
                                    : QPixmap::fromImage(image));
    view->setProperty("decoded", !image.isNull());
    return view;
}
