#include "FolderIcons.h"

#include <shellapi.h>

namespace {

// The index of the system's icon for a plain folder, open or closed. A real folder is asked
// about, since some shells give the open icon only for one (an attribute alone gets the
// closed one); the Windows directory always exists and carries no icon of its own.
int SystemFolderIcon(const wchar_t *folder, bool open, HIMAGELIST &images) {
    SHFILEINFOW info = {};
    const UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0);
    auto list = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(folder, 0, &info, sizeof info, flags));
    if (!list)
        list = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY,
                                                           &info, sizeof info,
                                                           flags | SHGFI_USEFILEATTRIBUTES));
    if (!list)
        return -1;
    images = list;
    return info.iIcon;
}

TFolderIcons AskSystem() {
    TFolderIcons icons;
    wchar_t windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    const wchar_t *folder = length > 0 && length < MAX_PATH ? windows : L"C:\\";
    icons.open = SystemFolderIcon(folder, true, icons.images);
    icons.closed = SystemFolderIcon(folder, false, icons.images);
    if (!icons.images || icons.open < 0 || icons.closed < 0 ||
        !ImageList_GetIconSize(icons.images, &icons.width, &icons.height))
        return {};
    return icons;
}

} // namespace

const TFolderIcons &FolderIcons() {
    static const TFolderIcons icons = AskSystem();
    return icons;
}
