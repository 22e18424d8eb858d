#include "pages/systems/device_classification.h"

#include "l10n/translate_ui_literal.h"

#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace device_classification {

namespace {

// Lays its items left to right and wraps them, `spacing` apart in both directions.
class WrapLayout final : public QLayout
{
public:
    WrapLayout(QWidget *parent, int spacing)
        : QLayout(parent)
        , m_gap(spacing)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~WrapLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        QSize size;
        for (const QLayoutItem *item : m_items)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    int arrange(const QRect &rect, bool place) const
    {
        int x = rect.x();
        int y = rect.y();
        int rowHeight = 0;
        for (QLayoutItem *item : m_items) {
            const QSize hint = item->sizeHint();
            if (x > rect.x() && x + hint.width() > rect.right() + 1) {
                x = rect.x();
                y += rowHeight + m_gap;
                rowHeight = 0;
            }
            if (place)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + m_gap;
            rowHeight = std::max(rowHeight, hint.height());
        }
        return y + rowHeight - rect.y();
    }

    QList<QLayoutItem *> m_items;
    int m_gap;
};

} // namespace

const QList<ModuleChoice> &moduleChoices()
{
    static const QList<ModuleChoice> choices = {
        {QStringLiteral("alarm"), QStringLiteral("Antintrusione")},
        {QStringLiteral("cctv"), QStringLiteral("Videosorveglianza")},
        {QStringLiteral("network"), QStringLiteral("Rete dati")},
        {QStringLiteral("voice"), QStringLiteral("Fonia")},
    };
    return choices;
}

QStringList typeSuggestions(const QString &moduleCode)
{
    if (moduleCode == QLatin1String("alarm"))
        return {QStringLiteral("Centrale"),         QStringLiteral("Sensore"),
                QStringLiteral("Sirena"),           QStringLiteral("Concentratore / espansione"),
                QStringLiteral("Tastiera"),         QStringLiteral("Inseritore"),
                QStringLiteral("Comunicatore"),     QStringLiteral("Alimentatore"),
                QStringLiteral("Ripetitore radio"), QStringLiteral("Modulo I/O")};
    if (moduleCode == QLatin1String("cctv"))
        return {QStringLiteral("Telecamera"),         QStringLiteral("NVR"),     QStringLiteral("DVR"),
                QStringLiteral("Encoder video"),      QStringLiteral("Monitor"), QStringLiteral("Extender PoE"),
                QStringLiteral("Trasmettitore video")};
    if (moduleCode == QLatin1String("network"))
        return {QStringLiteral("Switch"),       QStringLiteral("Router"),          QStringLiteral("Firewall"),
                QStringLiteral("Access Point"), QStringLiteral("Bridge radio"),    QStringLiteral("Media converter"),
                QStringLiteral("Gateway"),      QStringLiteral("Controller Wi-Fi")};
    if (moduleCode == QLatin1String("voice"))
        return {QStringLiteral("Centralino"),           QStringLiteral("Gateway VoIP"),
                QStringLiteral("Telefono IP"),          QStringLiteral("Base DECT"),
                QStringLiteral("Telefono DECT"),        QStringLiteral("Citofono IP"),
                QStringLiteral("Interfaccia analogica")};
    return {};
}

std::optional<QString> deviceRoleFor(const QString &moduleCode, const QString &typeText)
{
    struct Rule
    {
        const char *module;
        const char *text;
        bool whole; // the whole text must match, not a part of it
        const char *role;
    };
    // Tried in order; the first that holds decides.
    static const Rule rules[] = {
        {"alarm", "centrale", true, "alarm_control_panel"},
        {"alarm", "centrale allarme", false, "alarm_control_panel"},
        {"network", "switch", false, "network_switch"},
        {"alarm", "sensore", false, "alarm_sensor"},
        {"alarm", "sirena", false, "alarm_siren"},
        {"alarm", "concentratore", false, "alarm_expander"},
        {"alarm", "espansione", false, "alarm_expander"},
        {"cctv", "telecamera", false, "camera"},
        {"cctv", "nvr", true, "nvr"},
        {"cctv", "dvr", true, "dvr"},
        {"network", "router", false, "router"},
        {"network", "access point", false, "access_point"},
        {"voice", "centralino", false, "phone_system"},
        {"voice", "telefono ip", false, "ip_phone"},
    };
    const QString type = typeText.trimmed().toLower();
    for (const Rule &rule : rules) {
        if (moduleCode != QLatin1String(rule.module))
            continue;
        const QString text = QString::fromLatin1(rule.text);
        if (rule.whole ? type == text : type.contains(text))
            return QString::fromLatin1(rule.role);
    }
    return std::nullopt;
}

QString moduleFromLegacyDevice(const Device &device)
{
    const QString module = device.moduleCode().value_or(QString());
    for (const ModuleChoice &choice : moduleChoices())
        if (choice.code == module)
            return module;
    const QString role = device.deviceRole().value_or(QString());
    static const QList<std::pair<QStringList, QString>> byRole = {
        {{QStringLiteral("alarm_control_panel"), QStringLiteral("alarm_sensor"), QStringLiteral("alarm_siren"),
          QStringLiteral("alarm_expander")},
         QStringLiteral("alarm")},
        {{QStringLiteral("network_switch"), QStringLiteral("router"), QStringLiteral("access_point")},
         QStringLiteral("network")},
        {{QStringLiteral("camera"), QStringLiteral("nvr"), QStringLiteral("dvr")}, QStringLiteral("cctv")},
        {{QStringLiteral("phone_system"), QStringLiteral("ip_phone")}, QStringLiteral("voice")},
    };
    for (const auto &[roles, code] : byRole)
        if (roles.contains(role))
            return code;
    return QStringLiteral("alarm");
}

QString preselectedModule(const QString &systemType)
{
    const QString type = systemType.toLower();
    if (type.contains(QLatin1String("cctv")) || type.contains(QLatin1String("video")))
        return QStringLiteral("cctv");
    if (type.contains(QLatin1String("network")) || type.contains(QLatin1String("rete")))
        return QStringLiteral("network");
    if (type.contains(QLatin1String("voice")) || type.contains(QLatin1String("fonia")))
        return QStringLiteral("voice");
    return QStringLiteral("alarm");
}

QString deviceTypeIcon(const std::optional<QString> &deviceType)
{
    static const QList<std::pair<QString, QString>> icons = {
        {QStringLiteral("centrale"), QStringLiteral("hub")},
        {QStringLiteral("telecamera"), QStringLiteral("video_camera")},
        {QStringLiteral("nvr"), QStringLiteral("storage")},
        {QStringLiteral("dvr"), QStringLiteral("storage")},
        {QStringLiteral("sensore"), QStringLiteral("sensors")},
        {QStringLiteral("rilevatore"), QStringLiteral("sensors")},
        {QStringLiteral("sirena"), QStringLiteral("notifications_active")},
        {QStringLiteral("tastiera"), QStringLiteral("dialpad")},
        {QStringLiteral("router"), QStringLiteral("router")},
    };
    const QString type = deviceType.value_or(QString()).toLower();
    for (const auto &[text, icon] : icons)
        if (type.contains(text))
            return icon;
    return QStringLiteral("memory_chip");
}

QWidget *deviceTypeSuggestionChips(QLineEdit *typeField, const QString &moduleCode, std::function<void()> onPicked,
                                   QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("typeSuggestions"));
    auto *layout = new WrapLayout(row, 7);
    const QPointer<QLineEdit> field(typeField);
    const auto picked = std::make_shared<std::function<void()>>(std::move(onPicked));
    for (const QString &suggestion : typeSuggestions(moduleCode)) {
        // The chip shows its label translated; the field takes the Italian label, the stored value.
        auto *chip = new QPushButton(translateUiLiteral(suggestion), row);
        chip->setObjectName(QStringLiteral("typeChip"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setProperty("morvaneRole", QStringLiteral("chip"));
        QObject::connect(chip, &QPushButton::clicked, row, [field, suggestion, picked] {
            if (field)
                field->setText(suggestion);
            if (*picked)
                (*picked)();
        });
        layout->addWidget(chip);
    }
    return row;
}

} // namespace device_classification
