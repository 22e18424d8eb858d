#include "services/safe/safe_import_parser.h"

#include "utils/app_exception.h"

SafeImportTable SafeImportParser::parse(const QString &, QByteArrayView)
{
    throw FormatException(QStringLiteral("Formato non valido. Controlla il file esportato."));
}
