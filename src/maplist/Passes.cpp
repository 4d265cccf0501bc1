#include "Passes.h"

#include "RenameMatch.h"
#include "mapfile/RscField.h"

void RunDecorationPass(TFileItems &items)
{
    const TFileItems::UpdateScope update(items);
    const std::size_t count = items.Count();
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        JoinPath(path, items.Directory(), items.FileName(i));
        items.Decorate(i, ReadRscName(path));
    }
}

void RunRenamePass(TFileItems &items, const std::string &oldName, const std::string &newName)
{
    CheckRscName(newName);

    const TRenameMatch match(oldName);

    const TFileItems::UpdateScope update(items);
    const std::size_t count = items.Count();
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (!match.Matches(items, i))
            continue;
        JoinPath(path, items.Directory(), items.FileName(i));
        ReplaceRscName(path, items.RscName(i), newName);
        items.Decorate(i, newName);
    }
}
