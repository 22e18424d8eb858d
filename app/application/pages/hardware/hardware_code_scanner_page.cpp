/*
 * Lets the user pick a picture, decodes the codes on it in a worker thread and closes the page
 * with the first usable text. `chooseImage` drives this: file dialog, then decoding, then
 * `onDetect`, which pops the page from the navigator with the text as its result. Each wait can
 * outlive the page, so the coroutine reaches it only through `self` and tests that again after
 * resuming. `m_reading` blocks a new run while a picture is being decoded, and `m_returned` makes
 * the result final.
 */
#include "pages/hardware/hardware_code_scanner_page.h"

#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "pages/page_values.h"
#include "platform/file_selector.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/log.h"
#include "theme/morvane_theme.h"
#include "utils/run_on_thread.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <functional>

namespace {

// What the worker hands back to the UI thread. It keeps two failures apart: a picture that could
// not be decoded, and one that decoded but carries no code.
struct ImageCodes
{
    // False when the image came out null; `codes` is then not looked at.
    bool readable = false;
    QList<HardwareCodeReader::Code> codes;
};

} // namespace

HardwareCodeScannerPage::HardwareCodeScannerPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HardwareCodeScannerPage"));
    SectionPage::markFrame(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *title = new Text(QStringLiteral("Scansiona hardware"), textStyleOf(20, QFont::DemiBold),
                           Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("hardwareScannerTitle"));
    QWidget *topBar = sectionTopBar(title, this);
    // Fetched out of the finished bar, so the actions set below and `toolbar()` concern the same
    // widget.
    m_toolbar = topBar->findChild<UnifiedSectionActions *>();
    // Torch and camera switch, without tooltips; with no camera they have nothing to act on.
    const QColor barIcon = m_toolbar->palette().color(QPalette::ButtonText);
    m_toolbar->setActions({SectionAction::iconButton(SectionIcon::Custom, QString(), {},
                                                     QIcon(iconPixmap(QStringLiteral("flash"), barIcon, 24))),
                           SectionAction::iconButton(SectionIcon::Custom, QString(), {},
                                                     QIcon(iconPixmap(QStringLiteral("camera_switch"), barIcon, 24))),
                           SectionAction::homeButton()});
    layout->addWidget(topBar);

    // Where the live camera picture would be: dark, with the aiming frame in the middle.
    auto *view = new QFrame;
    view->setObjectName(QStringLiteral("hardwareScannerView"));
    view->setStyleSheet(QStringLiteral("QFrame#hardwareScannerView { background: #101214; }"));
    auto *viewLayout = new QVBoxLayout(view);
    viewLayout->setContentsMargins(16, 16, 16, 16);
    // Equal stretches above and below the frame centre it in the height left over by the card.
    viewLayout->addStretch(1);
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("hardwareScannerFrame"));
    frame->setFixedSize(280, 180);
    frame->setStyleSheet(QStringLiteral(
        "QFrame#hardwareScannerFrame { border: 3px solid white; border-radius: 18px; background: transparent; }"));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addStretch(1);
    frameLayout->addWidget(iconLabel(QStringLiteral("qr_scan"), Qt::white, 40), 0, Qt::AlignHCenter);
    auto *noCamera = new Text(QStringLiteral("Fotocamera non disponibile su questo dispositivo."),
                              textStyleOf(13, QFont::Normal, QColor(Qt::white)), Qt::AlignCenter);
    noCamera->setObjectName(QStringLiteral("hardwareScannerNoCamera"));
    noCamera->setWordWrap(true);
    frameLayout->addWidget(noCamera);
    frameLayout->addStretch(1);
    viewLayout->addWidget(frame, 0, Qt::AlignHCenter);
    viewLayout->addStretch(1);

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("hardwareScannerCard"));
    card->setFrameShape(QFrame::StyledPanel);
    card->setProperty("morvaneRole", QStringLiteral("card"));
    card->setMinimumWidth(300);
    card->setMaximumWidth(440);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 12, 16, 12);
    cardLayout->setSpacing(10);
    auto *aim = new Text(QStringLiteral("Inquadra QR, barcode o Data Matrix."), TextStyle{}, Qt::AlignCenter);
    aim->setObjectName(QStringLiteral("hardwareScannerHint"));
    aim->setWordWrap(true);
    cardLayout->addWidget(aim);
    const QColor iconColor = MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).onSurface;
    m_chooseImage = new QPushButton(QIcon(iconPixmap(QStringLiteral("image"), iconColor, 20)),
                                    translateUiLiteral(QStringLiteral("Scegli immagine")));
    m_chooseImage->setObjectName(QStringLiteral("hardwareScannerChooseImage"));
    m_chooseImage->setIconSize(QSize(20, 20));
    m_chooseImage->setCursor(Qt::PointingHandCursor);
    m_chooseImage->setMinimumHeight(36);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    connect(m_chooseImage, &QPushButton::clicked, this, [this] { chooseImage(); });
    cardLayout->addWidget(m_chooseImage, 0, Qt::AlignHCenter);
    viewLayout->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignBottom);
    viewLayout->addSpacing(8);
    layout->addWidget(view, 1);
}

HardwareCodeScannerPage::~HardwareCodeScannerPage() = default;

// Codes are tried in list order. With the texts "  ", " AB12 " and "CD34" the first is skipped,
// the page closes with "AB12" and the third is never looked at. If all are blank, `m_returned`
// stays false, which `chooseImage` uses to report that nothing was found.
void HardwareCodeScannerPage::onDetect(const QList<HardwareCodeReader::Code> &codes)
{
    if (m_returned)
        return;
    for (const HardwareCodeReader::Code &code : codes) {
        const QString text = code.text.trimmed();
        if (text.isEmpty())
            continue;
        // Set before the pop, so a detection that arrives while the page is closing cannot pop a
        // second time.
        m_returned = true;
        // `pop` acts on the navigator's current page, so it is called only while that is this one;
        // otherwise it would close a page lying on top.
        if (Navigator *navigator = Navigator::of(this); navigator && navigator->currentPage() == this)
            navigator->pop(text);
        return;
    }
}

QCoro::Task<> HardwareCodeScannerPage::chooseImage()
{
    if (m_reading || m_returned)
        co_return;
    // Stands in for `this` after each `co_await`, since the page may have been destroyed in the
    // meantime.
    const auto self = m_scope.self(this);
    std::optional<QString> path;
    try {
        const QString title = translateUiLiteral(QStringLiteral("Scegli immagine"));
        auto choosing = Platform::fileSelector().openFile(title, page_values::imageExtensions());
        path = co_await std::move(choosing);
    } catch (const std::exception &error) {
        qCWarning(lcDevices).noquote() << "label picture not chosen:" << logText(error);
        co_return;
    }
    // Ends quietly when the user cancelled the file dialog or left the page meanwhile.
    if (!path || !SectionPage::isShown(self))
        co_return;
    self->m_reading = true;
    self->m_chooseImage->setEnabled(false);
    const QString file = *path;
    // Captures only the path, never the page, so the worker touches no widget and does not care
    // whether the page still exists.
    std::function<ImageCodes()> work = [file] {
        QImageReader reader(file);
        // Applies the orientation stored in the picture, so a photo taken sideways is read
        // upright.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        return ImageCodes{!image.isNull(), HardwareCodeReader::readCodes(image)};
    };
    auto reading = runOnThread<ImageCodes>(std::move(work), std::chrono::milliseconds(-1));
    const std::optional<ImageCodes> found = co_await std::move(reading);
    // Only existence is tested here. A page that is alive but covered must still get its flag and
    // button back, or it would stay blocked when the user returns to it; the stricter `isShown`
    // test follows after that.
    if (!self)
        co_return;
    self->m_reading = false;
    self->m_chooseImage->setEnabled(true);
    if (!SectionPage::isShown(self))
        co_return;
    // An empty `found` means the work delivered no result and is reported like a picture that
    // cannot be decoded.
    if (!found || !found->readable) {
        self->showSnackBar(QStringLiteral("Immagine non leggibile: "), QFileInfo(file).fileName());
        co_return;
    }
    self->onDetect(found->codes);
    // `self` is tested once more because `onDetect` may have popped the page. If it is still here
    // and has not returned, the picture held no code with usable text.
    if (self && !self->m_returned)
        self->showSnackBar(QStringLiteral("Nessun codice trovato nell’immagine."));
}

void HardwareCodeScannerPage::showSnackBar(const QString &literal, const QString &data)
{
    // Without a message host around the page the message is dropped silently.
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiPrefix(literal, data));
}
