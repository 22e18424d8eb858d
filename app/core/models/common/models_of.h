#pragma once

#include <QJsonObject>
#include <QList>

// Backend rows read as models, in their order, through `Model::fromMap`.
template <typename Model> QList<Model> modelsOf(const QList<QJsonObject> &rows)
{
    QList<Model> models;
    models.reserve(rows.size());
    for (const QJsonObject &row : rows)
        models.append(Model::fromMap(row));
    return models;
}
