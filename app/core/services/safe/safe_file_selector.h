#pragma once

class FileSelector;

// The platform's file dialogs for the safe's files; SafeUnsupported where there are none.
FileSelector &safeFileSelector();
