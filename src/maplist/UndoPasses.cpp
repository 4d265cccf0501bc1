// Taking a rename pass back and doing it again: passes like the others, one file after the
// other in the order the rename wrote them, which is the list's order.

#include "Passes.h"

#include "PassMonitor.h"
#include "RenameHistory.h"
#include "mapfile/RscField.h"
#include "platform/FileNames.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::size_t kNotListed = TPassMonitor::kNoEntry;

// The entry of the file named name: at hint, where the files of a pass are found in a list
// that hasn't changed since, else wherever the list's order puts it.
std::size_t EntryOf(const TFileItems &items, std::string_view name, std::size_t hint) {
    if (hint < items.Count() && items.FileName(hint) == name)
        return hint;
    std::size_t low = 0, high = items.Count();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (FileNameLess(items.FileName(middle), name))
            low = middle + 1;
        else
            high = middle;
    }
    return low < items.Count() && items.FileName(low) == name ? low : kNotListed;
}

TPassMonitor::TNote LeftNote(std::size_t left, std::string_view first) {
    if (left == 0)
        return {};
    if (left == 1)
        return {". 1 file was changed since and left as it is: ", std::string(first), {}};
    return {". " + GroupedCount(left) +
                " files were changed since and left as they are, the first ",
            std::string(first),
            {}};
}

// Settles the history once the pass has ended, however it ends.
class TSettleScope {
public:
    TSettleScope(TRenameHistory &history, const std::string &directory)
        : history_(history)
        , directory_(directory) {}
    ~TSettleScope() { history_.Settle(directory_); }
    TSettleScope(const TSettleScope &) = delete;
    TSettleScope &operator=(const TSettleScope &) = delete;

private:
    TRenameHistory &history_;
    const std::string &directory_;
};

// Whether the turn writes file: taking back, what the pass wrote or began to write; doing
// again, what was taken back, and the file where doing it again failed part-way.
bool Turns(const TRenamePass &pass, std::size_t file, TFieldTurn turn) {
    using TState = TRenamePass::TState;
    const TState state = pass.State(file);
    if (turn == TFieldTurn::Back)
        return state == TState::Written || state == TState::Unfinished;
    return state == TState::Restored || pass.UnfinishedAgain(file);
}

void TurnPass(TFileItems &items, TRenamePass &pass, TFieldTurn turn, TPassMonitor *monitor) {
    using TState = TRenamePass::TState;
    const TFileItems::UpdateScope update(items);
    std::size_t total = 0;
    for (std::size_t file = 0; file < pass.Count(); ++file)
        total += Turns(pass, file, turn) ? 1 : 0;
    if (monitor)
        monitor->Begin(total);

    std::size_t done = 0, left = 0;
    std::string firstLeft;
    const auto noteLeft = [&](std::size_t file) {
        if (left++ == 0)
            firstLeft.assign(pass.FileName(file));
        if (monitor)
            monitor->SetNote(LeftNote(left, firstLeft));
    };
    if (monitor && turn == TFieldTurn::Again)
        monitor->SetNote({kTakeBackNote, {}, {}});
    std::string path;
    std::size_t hint = 0;
    for (std::size_t file = 0; file < pass.Count(); ++file) {
        if (!Turns(pass, file, turn))
            continue;
        const std::string_view name = pass.FileName(file);
        const std::size_t entry = EntryOf(items, name, hint);
        if (monitor && !monitor->BeforeFile(entry, done))
            return;
        if (entry == kNotListed) {
            pass.SetState(file, TState::Left);
            noteLeft(file);
            continue;
        }
        hint = entry + 1;
        JoinPath(path, items.Directory(), name);
        const TFieldChange change = pass.Change(file);
        TRscFieldTurn turning(path, change, turn);
        if (!turning.Ours()) {
            pass.SetState(file, TState::Left);
            noteLeft(file);
            continue;
        }
        if (turning.Needed()) {
            pass.BeginWrite(file, turn == TFieldTurn::Again);
            turning.Write();
        }
        pass.SetState(file, turn == TFieldTurn::Back ? TState::Restored : TState::Written);
        if (turn == TFieldTurn::Again) {
            items.Decorate(entry, pass.NewName());
        } else {
            const std::optional<std::string_view> listed = pass.ListedName(file);
            items.Decorate(entry, listed ? std::string(*listed) : turning.RscName());
        }
        ++done;
    }
    if (monitor)
        monitor->Finish(done);
}

} // namespace

namespace {

bool RunTurn(TFileItems &items, TRenameHistory &history, TFieldTurn turn, TPassMonitor *monitor) {
    const std::string directory = items.Directory();
    TRenamePass *pass =
        turn == TFieldTurn::Back ? history.ToTakeBack(directory) : history.ToDoAgain(directory);
    if (!pass)
        return false;
    const TSettleScope settle(history, directory);
    TurnPass(items, *pass, turn, monitor);
    return true;
}

} // namespace

bool RunUndoPass(TFileItems &items, TRenameHistory &history, TPassMonitor *monitor) {
    return RunTurn(items, history, TFieldTurn::Back, monitor);
}

bool RunRedoPass(TFileItems &items, TRenameHistory &history, TPassMonitor *monitor) {
    return RunTurn(items, history, TFieldTurn::Again, monitor);
}
