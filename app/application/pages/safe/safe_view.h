#pragma once

#include <QWidget>

class SafeScreen;

// One view of the safe: it reads what it shows from the screen, as the screen changes while the
// view is shown and when it shows again; a hidden view follows a wipe too, so that no text stays
// behind in it.
class SafeView : public QWidget
{
    Q_OBJECT

public:
    explicit SafeView(SafeScreen &screen);

    // Shows the screen's state as it is now.
    virtual void refresh() = 0;

protected:
    void showEvent(QShowEvent *event) override;
    // What a hidden view does after a wipe: by default the same as refresh().
    virtual void followWipe() { refresh(); }

    SafeScreen &m_screen;

private:
    void follow(bool wiped);

    bool m_stale = true;
};
