// What page and service tests include on top of the widget headers. QTest is the heaviest header
// a test parses; it can be precompiled because the tests are built without Qt's per-target
// source and build folder definitions (see the top-level CMakeLists.txt).
#pragma once

#include "widgets_pch.h"

#include <QSignalSpy>
#include <QTest>
