#pragma once

#include <QString>

#include <memory>

class QTranslator;

// The toolkit's own texts (standard buttons, file, print and colour dialogs, context menus) in the
// given language, from the translations the system's Qt ships; null when none is installed for it.
std::unique_ptr<QTranslator> toolkitTranslator(const QString &languageCode);
