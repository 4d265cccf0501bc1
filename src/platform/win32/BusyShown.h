#pragma once

// What the window shows from the moment the user asks for something long, before a pass
// reports: the wait cursor at once, and the status line saying what is being done, painted
// now, since nothing is painted while a directory is listed.

#include <string>

class TControl;
class TStatusLine;

class TBusyShown {
public:
    // Busy with what, in the window of control.
    TBusyShown(TControl *control, std::string what);
    // The line shows what it showed before, unless something since has told it more.
    ~TBusyShown();
    TBusyShown(const TBusyShown &) = delete;
    TBusyShown &operator=(const TBusyShown &) = delete;

private:
    TStatusLine *line_ = nullptr;
    std::string what_;
    std::wstring before_;
    bool heldBefore_ = false;
    void *cursorBefore_ = nullptr; // HCURSOR
};

// Whether the window is busy so: the wait cursor then stays.
bool ShowingBusy();
