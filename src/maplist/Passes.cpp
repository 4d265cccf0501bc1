#include "Passes.h"

#include "PassMonitor.h"
#include "RenameMatch.h"
#include "mapfile/RscField.h"

void RunDecorationPass(TFileItems &items, TPassMonitor *monitor)
{
    const TFileItems::UpdateScope update(items);
    const std::size_t count = items.Count();
    if (monitor)
        monitor->Begin(count);
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (monitor && !monitor->BeforeFile(i, i))
            return;
        JoinPath(path, items.Directory(), items.FileName(i));
        items.Decorate(i, ReadRscName(path));
    }
    if (monitor)
        monitor->Finish(count);
}

void RunRenamePass(TFileItems &items, const std::string &oldName, const std::string &newName,
                   TPassMonitor *monitor)
{
    CheckRscName(newName);

    const TRenameMatch match(oldName);

    const TFileItems::UpdateScope update(items);
    const std::size_t count = items.Count();
    // The pass changes only entries it has already matched, so the matches counted before it
    // starts are the files it will write.
    if (monitor)
        monitor->Begin(CountMatches(items, match).matching);
    std::size_t written = 0;
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (!match.Matches(items, i))
            continue;
        if (monitor && !monitor->BeforeFile(i, written))
            return;
        JoinPath(path, items.Directory(), items.FileName(i));
        ReplaceRscName(path, items.RscName(i), newName);
        items.Decorate(i, newName);
        ++written;
    }
    if (monitor)
        monitor->Finish(written);
}
