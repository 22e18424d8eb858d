#pragma once

#include "models/materials/material_request.h"

#include <QString>

// How a material request reads on screen.
namespace MaterialRequestText {

// "Sirena × 2 · Cavo × 10".
QString title(const MaterialRequest &request);
// Every item's description joined by " · ".
QString descriptions(const MaterialRequest &request);
// One line per item: "2 × Sirena: da esterno", or "2 × da esterno" without material.
QString summary(const MaterialRequest &request);

QString statusLabel(const MaterialRequest &request);      // "Completata" / "Aperta"
QString emailStatusLabel(const MaterialRequest &request); // "Email iniziale inviata" / "... non confermata"

} // namespace MaterialRequestText
