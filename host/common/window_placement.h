#pragma once

// The main window's placement in logical pixels at 96 DPI, and its scaling to a monitor.
namespace morvane::host {

struct WindowPlacement
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline constexpr WindowPlacement kMainWindowPlacement{10, 10, 1280, 720};

// Each value times dpi / 96, truncated towards zero.
inline WindowPlacement scalePlacement(const WindowPlacement &logical, double dpi)
{
    const double scale = dpi / 96.0;
    return {static_cast<int>(logical.x * scale), static_cast<int>(logical.y * scale),
            static_cast<int>(logical.width * scale), static_cast<int>(logical.height * scale)};
}

} // namespace morvane::host
