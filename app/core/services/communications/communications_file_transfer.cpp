#include "services/communications/communications_file_transfer.h"

#include "models/communications/communication_attachment_policy.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "utils/app_exception.h"

#include <QRegularExpression>

#include <openssl/crypto.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

const QString &invalidBlockText()
{
    static const QString text = QStringLiteral("Blocco non valido");
    return text;
}

// JavaScript has one kind of number: an integer is a finite number without a fraction.
std::optional<qint64> safeInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9007199254740991.0)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

CommunicationsFileTransfer::CommunicationsFileTransfer(PickFunction pick, SaveFunction save)
    : m_pick(std::move(pick)), m_save(std::move(save)), m_alive(std::make_shared<bool>(true))
{
}

CommunicationsFileTransfer::~CommunicationsFileTransfer()
{
    dispose();
    *m_alive = false;
}

void CommunicationsFileTransfer::zero(QByteArray &bytes)
{
    // In place, not through data(): a shared array would be copied first and the original kept.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(const_cast<char *>(bytes.constData()), static_cast<size_t>(bytes.size()));
    bytes = QByteArray();
}

QString CommunicationsFileTransfer::safeName(const QString &name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool forbidden = u < 0x20 || u == 0x7f || u == u'<' || u == u'>' || u == u':' || u == u'"' || u == u'/'
                               || u == u'\\' || u == u'|' || u == u'?' || u == u'*';
        cleaned.append(forbidden ? QChar(u'_') : c);
    }
    cleaned = cleaned.trimmed();
    while (!cleaned.isEmpty() && (cleaned.endsWith(QLatin1Char('.')) || cleaned.back().isSpace()))
        cleaned.chop(1);
    if (cleaned.isEmpty() || cleaned.size() > kMaxNameLength)
        throw FormatException(QStringLiteral("Nome file non valido"));
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\.|$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(cleaned).hasMatch())
        cleaned.prepend(QLatin1Char('_'));
    return cleaned;
}

QCoro::Task<QJsonObject> CommunicationsFileTransfer::handle(QJsonObject request)
{
    if (m_closed || m_busy)
        throw StateException(QStringLiteral("Trasferimento non disponibile"));
    m_busy = true;
    m_idleTimer.reset();
    const std::shared_ptr<bool> alive = m_alive;
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        auto work = run(std::move(request));
        answer = co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive) {
        if (failure)
            clear();
        m_busy = false;
        if (!m_closed && m_buffer) {
            m_idleTimer = Platform::clock().createTimer([this] { clear(); });
            m_idleTimer->start(std::chrono::milliseconds(kIdleTimeoutMs));
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

QCoro::Task<QJsonObject> CommunicationsFileTransfer::run(QJsonObject request)
{
    const QString operation = request.value(QLatin1String("operation")).toString();
    if (operation == QLatin1String("pick")) {
        auto picking = pick();
        co_return co_await std::move(picking);
    }
    if (operation == QLatin1String("read"))
        co_return read(request);
    if (operation == QLatin1String("begin"))
        co_return begin(request);
    if (operation == QLatin1String("chunk"))
        co_return chunk(request);
    if (operation == QLatin1String("save")) {
        auto saving = save();
        co_return co_await std::move(saving);
    }
    if (operation == QLatin1String("release")) {
        clear();
        co_return QJsonObject{{QStringLiteral("ok"), true}};
    }
    throw FormatException(QStringLiteral("Operazione non valida"));
}

QCoro::Task<QJsonObject> CommunicationsFileTransfer::pick()
{
    if (m_buffer)
        throw StateException(QStringLiteral("Trasferimento in corso"));
    const std::shared_ptr<bool> alive = m_alive;
    auto picking = m_pick();
    std::optional<CommunicationPickedFile> picked = co_await std::move(picking);
    if (!picked)
        co_return QJsonObject{{QStringLiteral("cancelled"), true}};
    if (!*alive || m_closed) {
        zero(picked->bytes);
        throw StateException(QStringLiteral("Chiuso"));
    }
    m_buffer = std::move(picked->bytes);
    m_receiving = false;
    m_offset = 0;
    m_name = safeName(picked->name);
    const QString type = CommunicationAttachmentPolicy::mimeForFileName(m_name);
    CommunicationAttachmentPolicy::validate(m_buffer->size(), 0, type);
    co_return QJsonObject{{QStringLiteral("name"), m_name},
                          {QStringLiteral("size"), static_cast<qint64>(m_buffer->size())},
                          {QStringLiteral("type"), type}};
}

QJsonObject CommunicationsFileTransfer::read(const QJsonObject &request)
{
    const std::optional<qint64> offset = safeInteger(request.value(QLatin1String("offset")));
    if (!m_buffer || m_receiving || offset != m_offset || m_offset >= m_buffer->size())
        throw StateException(invalidBlockText());
    QByteArray block = m_buffer->mid(m_offset, kBlockBytes);
    const QString data = QString::fromLatin1(block.toBase64());
    m_offset += block.size();
    zero(block);
    return QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("offset"), m_offset}};
}

QJsonObject CommunicationsFileTransfer::begin(const QJsonObject &request)
{
    const QJsonValue name = request.value(QLatin1String("name"));
    const std::optional<qint64> size = safeInteger(request.value(QLatin1String("size")));
    if (m_buffer || !name.isString() || !size)
        throw FormatException(QStringLiteral("File non valido"));
    const QString cleaned = safeName(name.toString());
    CommunicationAttachmentPolicy::validate(*size, 0, CommunicationAttachmentPolicy::mimeForFileName(cleaned));
    m_name = cleaned;
    m_buffer = QByteArray(*size, '\0');
    m_offset = 0;
    m_receiving = true;
    return QJsonObject{{QStringLiteral("ok"), true}};
}

QJsonObject CommunicationsFileTransfer::chunk(const QJsonObject &request)
{
    const std::optional<qint64> offset = safeInteger(request.value(QLatin1String("offset")));
    const QJsonValue data = request.value(QLatin1String("data"));
    if (!m_receiving || !m_buffer || offset != m_offset || !data.isString() || data.toString().size() > kMaxBlockText)
        throw FormatException(invalidBlockText());
    auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatException(QStringLiteral("Invalid Base64 data"));
    QByteArray block = std::move(decoded.decoded);
    if (block.isEmpty() || block.size() > kBlockBytes || m_offset + block.size() > m_buffer->size()) {
        zero(block);
        throw FormatException(QStringLiteral("Dimensione non valida"));
    }
    std::memcpy(m_buffer->data() + m_offset, block.constData(), static_cast<size_t>(block.size()));
    m_offset += block.size();
    zero(block);
    return QJsonObject{{QStringLiteral("offset"), m_offset}};
}

QCoro::Task<QJsonObject> CommunicationsFileTransfer::save()
{
    if (!m_receiving || !m_buffer || m_offset != m_buffer->size())
        throw StateException(QStringLiteral("File incompleto"));
    QByteArray bytes = std::move(*m_buffer);
    const QString name = m_name;
    m_buffer.reset();
    clear();
    bool saved = false;
    try {
        auto saving = m_save(name, bytes);
        saved = co_await std::move(saving);
    } catch (...) {
        zero(bytes);
        throw;
    }
    zero(bytes);
    co_return QJsonObject{{QStringLiteral("saved"), saved}};
}

void CommunicationsFileTransfer::clear()
{
    m_idleTimer.reset();
    if (m_buffer)
        zero(*m_buffer);
    m_buffer.reset();
    m_name.clear();
    m_offset = 0;
    m_receiving = false;
}

void CommunicationsFileTransfer::dispose()
{
    m_closed = true;
    clear();
}
