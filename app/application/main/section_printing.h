#pragma once

// Connects the section toolbars' print hook to the section list printing service.
void installSectionListPrinter();
