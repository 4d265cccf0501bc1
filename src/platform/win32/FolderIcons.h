#pragma once

// The system's own folder icons, as its directory lists draw them: an open folder for the
// directories on the path down to the current one, a closed folder for those below it. They
// come from the system's image list of small icons, which the system keeps and frees.

#include <windows.h>

#include <commctrl.h>

struct TFolderIcons {
    HIMAGELIST images = nullptr; // null when the system gave none: then no icon is drawn
    int open = -1;
    int closed = -1;
    int width = 0;
    int height = 0;
};

// Asked of the system once, on first use.
const TFolderIcons &FolderIcons();
