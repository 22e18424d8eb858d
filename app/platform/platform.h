#pragma once

class Preferences;

// Where the application finds the platform's implementations. The host's
// plug-ins (or a test's fakes) are handed in at start; nothing here owns them.
class Platform final
{
public:
    // Throws StateException when nothing was registered.
    static Preferences &preferences();
    static void setPreferences(Preferences *preferences);
};
