// A probe for layer_rules, never compiled: a page reading columns off JSON rows (each counts) and
// looking things up by literals of the same shape (none counts).
void readColumns(const QJsonObject &row, const std::optional<QJsonObject> &answer, const QJsonValue &item)
{
    const QString first = row.value(QStringLiteral("first_name")).toString();
    const QString last = stringAt(row, "last_name");
    const QString code = row[QLatin1String("code")].toString();
    const QString id = answer->value(QLatin1String("id")).toString();
    const QString city = item.toObject().value(QStringLiteral("city")).toString();
    const QJsonValue end = m_summary->value(QLatin1String("contractEnd"));
}

void lookUpOtherThings(const PushNotice &notice, const QHash<QString, QLineEdit *> &lines)
{
    column->addWidget(m_boxes.value(QStringLiteral("phone")));
    column->addWidget(lines[QStringLiteral("city")]);
    addField(m_brand, "brand");
    const QString companyId = notice.value(QStringLiteral("companyId"));
}
