// A probe for layer_rules, never compiled: a page reading columns off a JSON row.
const QString first = row.value(QStringLiteral("first_name")).toString();
const QString last = stringAt(row, "last_name");
