/*
 * Collects a label photo, a typed or scanned code, or both, and passes them to the review page.
 * `takePhoto` and `scanCode` are coroutines that wait for a picker or another page and then store
 * their result through `setPhoto` or in the code field. `continueWithCode` reads both, insists on
 * at least one, and pushes the review together with the company and the optional ids given to the
 * constructor. After a wait the coroutines use the page only through `self`, because it may have
 * been closed by then.
 */
#include "pages/hardware/hardware_identify_page.h"

#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "pages/hardware/hardware_code_scanner_page.h"
#include "pages/hardware/hardware_identify_review_page.h"
#include "pages/page_values.h"
#include "platform/file_selector.h"
#include "platform/image_picker.h"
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

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <functional>

namespace {

// The button is made without a parent; the layout it is added to gives it one. `literal` is
// translated here, so callers pass the Italian text as it stands.
QPushButton *pageButton(const QString &literal, const QString &icon, const QString &name, const QColor &color)
{
    auto *button = new QPushButton(QIcon(iconPixmap(icon, color, 20)), translateUiLiteral(literal));
    button->setObjectName(name);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    return button;
}

// A file that cannot be opened and one with no content both give an empty array, and `takePhoto`
// keeps the current photo in either case.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

HardwareIdentifyPage::HardwareIdentifyPage(Company company, std::optional<QString> systemId,
                                           std::optional<QString> customerId, std::optional<QString> systemType,
                                           QWidget *parent)
    : QWidget(parent)
    , m_company(std::move(company))
    , m_systemId(std::move(systemId))
    , m_customerId(std::move(customerId))
    , m_systemType(std::move(systemType))
{
    setObjectName(QStringLiteral("HardwareIdentifyPage"));
    SectionPage::markFrame(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *title = new Text(QStringLiteral("Morvane Identify AI"), textStyleOf(20, QFont::DemiBold),
                           Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("hardwareIdentifyTitle"));
    QWidget *topBar = sectionTopBar(title, this);
    m_toolbar = topBar->findChild<UnifiedSectionActions *>();
    m_toolbar->setActions({SectionAction::homeButton()});
    layout->addWidget(topBar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("hardwareIdentifyContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));

    column->addWidget(iconLabel(QStringLiteral("sparkle"), theme.primary, 64), 0, Qt::AlignHCenter);
    auto *heading = new Text(QStringLiteral("Identifica hardware"), textStyleOf(22, QFont::Bold), Qt::AlignCenter);
    heading->setObjectName(QStringLiteral("hardwareIdentifyHeading"));
    column->addWidget(heading);
    auto *intro = new Text(QStringLiteral("Fotografa la targhetta e/o scansiona il codice. Morvane analizzerà i dati e "
                                          "cercherà online il modello preciso prima di proporti la scheda."),
                           TextStyle{}, Qt::AlignCenter);
    intro->setWordWrap(true);
    column->addWidget(intro);

    const QColor iconColor = theme.onSurface;
    m_scanButton = pageButton(QStringLiteral("Scansiona QR / barcode"), QStringLiteral("qr_scan"),
                              QStringLiteral("hardwareScanButton"), iconColor);
    connect(m_scanButton, &QPushButton::clicked, this, [this] { scanCode(); });
    column->addWidget(m_scanButton);
    m_photoButton = pageButton(QStringLiteral("Fotografa etichetta"), QStringLiteral("photo_camera"),
                               QStringLiteral("hardwarePhotoButton"), iconColor);
    connect(m_photoButton, &QPushButton::clicked, this, [this] { takePhoto(); });
    column->addWidget(m_photoButton);

    m_photoRow = new QWidget;
    m_photoRow->setObjectName(QStringLiteral("hardwarePhotoRow"));
    auto *photoLayout = new QHBoxLayout(m_photoRow);
    photoLayout->setContentsMargins(4, 0, 4, 0);
    photoLayout->setSpacing(10);
    photoLayout->addWidget(iconLabel(QStringLiteral("check_circle"), theme.primary, 24), 0, Qt::AlignTop);
    auto *photoTexts = new QVBoxLayout;
    photoTexts->setSpacing(2);
    photoTexts->addWidget(new Text(QStringLiteral("Foto acquisita"), textStyleOf(14, QFont::Bold)));
    auto *ready = new Text(QStringLiteral("Pronta per analisi AI e ricerca online."));
    ready->setWordWrap(true);
    photoTexts->addWidget(ready);
    photoLayout->addLayout(photoTexts, 1);
    // Hidden until `setPhoto` confirms that there is a picture.
    m_photoRow->hide();
    column->addWidget(m_photoRow);

    m_code = new QLineEdit;
    m_code->setObjectName(QStringLiteral("hardwareCodeField"));
    m_code->setPlaceholderText(translateUiLiteral(QStringLiteral("Codice / seriale")));
    m_code->setAccessibleName(translateUiLiteral(QStringLiteral("Codice / seriale")));
    m_code->setMinimumHeight(44);
    m_code->addAction(QIcon(iconPixmap(QStringLiteral("numbers"), theme.hintText, 20)), QLineEdit::LeadingPosition);
    QAction *scanAction =
        m_code->addAction(QIcon(iconPixmap(QStringLiteral("qr_scan"), iconColor, 20)), QLineEdit::TrailingPosition);
    scanAction->setObjectName(QStringLiteral("hardwareCodeScanAction"));
    scanAction->setToolTip(translateUiLiteral(QStringLiteral("Scansiona QR / barcode")));
    connect(scanAction, &QAction::triggered, this, [this] { scanCode(); });
    // Return in the field does the same as the identify button, so a typed code needs no mouse.
    connect(m_code, &QLineEdit::returnPressed, this, [this] { continueWithCode(); });
    column->addWidget(m_code);

    m_identifyButton = pageButton(QStringLiteral("Identifica con AI"), QStringLiteral("sparkle"),
                                  QStringLiteral("hardwareIdentifyButton"), iconColor);
    m_identifyButton->setDefault(true);
    connect(m_identifyButton, &QPushButton::clicked, this, [this] { continueWithCode(); });
    column->addWidget(m_identifyButton);
    column->addStretch(1);

    // A readable column on a wide window, centred.
    content->setMaximumWidth(720);
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("hardwareIdentifyHolder"));
    // The content may grow to 720 and the two stretches share the rest: a holder 1000 wide leaves
    // 280, so 140 on each side. Below 720 the content takes the full width. The extra holder is
    // needed because the scroll area resizes its direct widget to the viewport.
    auto *centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch(0);
    centring->addWidget(content, 1);
    centring->addStretch(0);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);
}

HardwareIdentifyPage::~HardwareIdentifyPage() = default;

// Uses nothing of the page but constants, which lets `takePhoto` run it in a worker thread. An
// empty result stands for every failure, whether in decoding or in encoding.
QByteArray HardwareIdentifyPage::photoFromImageFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true); // a phone's picture keeps its upright side
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Only shrinks: a narrower picture keeps its size. `scaledToWidth` keeps the proportions, so a
    // picture twice the limit loses half its height as well.
    if (image.width() > kPhotoMaxWidth)
        image = image.scaledToWidth(kPhotoMaxWidth, Qt::SmoothTransformation);
    // JPEG has no transparency, so the alpha channel is dropped before encoding.
    if (image.hasAlphaChannel())
        image = image.convertToFormat(QImage::Format_RGB32);
    QByteArray jpeg;
    // The buffer writes straight into `jpeg`, which therefore has to outlive it; declaring it
    // first ensures that.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", kPhotoQuality))
        return {};
    return jpeg;
}

// Tries the camera first and turns to an image file only when the camera call throws. Cancelling
// either picker ends the run and leaves an earlier photo in place.
QCoro::Task<> HardwareIdentifyPage::takePhoto()
{
    const auto self = m_scope.self(this);
    ImagePicker::CameraOptions options;
    // The picker gets the same quality and width limit that `photoFromImageFile` applies, so both
    // routes aim at the same kind of picture.
    options.preferredCamera = ImagePicker::Camera::Rear;
    options.imageQuality = kPhotoQuality;
    options.maxWidth = kPhotoMaxWidth;
    // Carries the failure out of the handler, because C++ does not allow `co_await` inside a
    // `catch` block and the file dialog has to be awaited.
    bool noCamera = false;
    try {
        auto capture = Platform::imagePicker().pickFromCamera(options);
        const std::optional<QString> path = co_await std::move(capture);
        // No path means the user backed out of the camera, which is not a failure, so the file
        // dialog is not offered.
        if (!path || !SectionPage::isShown(self))
            co_return;
        const QByteArray bytes = readWhole(*path);
        if (!bytes.isEmpty())
            self->setPhoto(bytes);
        co_return;
    } catch (const std::exception &error) {
        // Without a camera the photo comes from an image file instead.
        qCInfo(lcDevices).noquote() << "camera capture unavailable:" << logText(error);
        noCamera = true;
    }
    if (!noCamera || !self)
        co_return;

    std::optional<QString> path;
    try {
        const QString title = translateUiLiteral(QStringLiteral("Fotografa etichetta"));
        auto choosing = Platform::fileSelector().openFile(title, page_values::imageExtensions());
        path = co_await std::move(choosing);
    } catch (const std::exception &error) {
        qCWarning(lcDevices).noquote() << "image file not chosen:" << logText(error);
        co_return;
    }
    if (!path || !SectionPage::isShown(self))
        co_return;
    const QString file = *path;
    // Decoding and scaling a large picture takes time, so it runs off the UI thread with nothing
    // but a copy of the path.
    std::function<QByteArray()> work = [file] { return photoFromImageFile(file); };
    auto encoding = runOnThread<QByteArray>(std::move(work), std::chrono::milliseconds(-1));
    const std::optional<QByteArray> jpeg = co_await std::move(encoding);
    if (!SectionPage::isShown(self))
        co_return;
    // A missing result and an empty one are treated alike. Returning here keeps `setPhoto` from
    // replacing a good photo with nothing.
    if (!jpeg || jpeg->isEmpty()) {
        self->showSnackBar(QStringLiteral("Immagine non leggibile: "), QFileInfo(file).fileName());
        co_return;
    }
    self->setPhoto(*jpeg);
}

// Opens the scanner page and waits for it to be popped; the text it pops with arrives as the
// result. Both the scan button and the icon in the code field lead here.
QCoro::Task<> HardwareIdentifyPage::scanCode()
{
    const auto self = m_scope.self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto scanning = navigator->push(new HardwareCodeScannerPage);
    const QVariant result = co_await std::move(scanning);
    if (!SectionPage::isShown(self))
        co_return;
    // Going back without a code gives a result that converts to an empty string, so the text
    // already in the field is kept.
    const QString code = result.toString().trimmed();
    if (!code.isEmpty())
        self->m_code->setText(code);
}

void HardwareIdentifyPage::continueWithCode()
{
    // Trimmed first, so a field holding only spaces counts as empty: without a photo it brings up
    // the message, with one the review opens on the photo alone.
    const QString code = m_code->text().trimmed();
    if (code.isEmpty() && !m_photo) {
        showSnackBar(QStringLiteral("Scansiona un codice o fotografa l’etichetta."));
        return;
    }
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // The start page stays underneath with its photo and code; the review's result is not needed.
    navigator->push(new HardwareIdentifyReviewPage(m_company, m_systemId, m_customerId, m_systemType, m_photo,
                                                   code.isEmpty() ? std::nullopt : std::optional<QString>(code)));
}

// Both routes of `takePhoto` end here. A new picture replaces the previous one, and the button's
// wording changes to offer a repeat. Callers check for empty data beforehand, since this shows the
// confirmation row whatever it is given.
void HardwareIdentifyPage::setPhoto(QByteArray jpeg)
{
    m_photo = std::move(jpeg);
    m_photoButton->setText(translateUiLiteral(QStringLiteral("Ripeti foto etichetta")));
    m_photoRow->show();
}

// `literal` is the part to translate, while `data`, such as a file name, is appended to it. Does
// nothing when no message host is found.
void HardwareIdentifyPage::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiPrefix(literal, data));
}
