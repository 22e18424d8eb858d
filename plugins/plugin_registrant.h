#pragma once

#include <QStringList>

namespace morvane::runtime {
class RuntimeEngine;
}

namespace morvane::plugins {

// The registration names, in the order the host registers them.
QStringList pluginNames();

// Registers every plug-in with the engine, in the fixed order.
void registerPlugins(runtime::RuntimeEngine &engine);

} // namespace morvane::plugins
