#pragma once

#include <QColor>
#include <QIcon>

// The icons the section toolbar and its controls recognise by identity: the toolbar drops a
// Home icon button, captures a search one and sorts an entry by the outlined delete icon, so
// an icon is named here rather than compared as pixels. `None` means "no icon given" (the
// toolbar then falls back to MoreHoriz); `Custom` carries a page's own QIcon that matches no
// rule.
enum class SectionIcon {
    None,
    Custom,
    Home,
    HomeOutlined,
    Search,
    Close,
    Filter,
    ViewStream,
    Print,
    Refresh,
    Delete,
    DeleteOutlined,
    Help,
    SupportAgent,
    Logout,
    MoreHoriz,
    MoreVert,
    Settings,
    Language,
    Add,
    Sort,
    Edit,
    Download,
    Upload,
    Share,
    RadioChecked,
    RadioUnchecked,
};

// A drawn icon in `color` (the caller passes its palette's button text colour, so icons follow
// the theme). None and Custom give a null icon.
QIcon sectionIcon(SectionIcon icon, const QColor &color);
