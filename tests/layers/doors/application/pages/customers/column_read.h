// A probe for layer_rules, never compiled: a page's member holding a backend answer.
std::optional<QJsonObject> m_summary;
QHash<QString, QLineEdit *> m_boxes;
