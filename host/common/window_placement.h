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

// The placement moved and, where it must be, shrunk so the whole window lies inside the screen's
// work area (the screen without its task bars): a small screen still shows every edge.
inline WindowPlacement fitPlacement(const WindowPlacement &wanted, const WindowPlacement &workArea)
{
    if (workArea.width <= 0 || workArea.height <= 0)
        return wanted;
    WindowPlacement fitted = wanted;
    fitted.width = wanted.width < workArea.width ? wanted.width : workArea.width;
    fitted.height = wanted.height < workArea.height ? wanted.height : workArea.height;
    const int right = workArea.x + workArea.width - fitted.width;
    const int bottom = workArea.y + workArea.height - fitted.height;
    fitted.x = wanted.x < workArea.x ? workArea.x : wanted.x > right ? right : wanted.x;
    fitted.y = wanted.y < workArea.y ? workArea.y : wanted.y > bottom ? bottom : wanted.y;
    return fitted;
}

} // namespace morvane::host
