/*
 * Drives the list and the passes directly, with no widgets. State holds one list that Refill
 * replaces and the other calls work on, so Decorate, Rename and TypeOldName act on the directory
 * filled last. Rename records into the history that Undo takes from.
 */
#include "OurPaths.h"

#include "maplist/Passes.h"
#include "maplist/RenameHistory.h"
#include "maplist/RenameMatch.h"
#include "platform/Search.h"

namespace {

constexpr std::string_view kMask = "*.map;*.sit";

} // namespace

struct TOurPaths::State {
    TFileItems items;
    TMatchCount matches;
    TRenameHistory renames;
};

// The arguments go unused here, as there is no toolkit to start.
TOurPaths::TOurPaths(int &, char **)
    : state_(std::make_unique<State>())
{
    const std::string directory = WorkingDirectory();
    state_->items.Assign(directory, FindFiles(directory, kMask));
}

TOurPaths::~TOurPaths() = default;

const char *TOurPaths::Subject() { return "core (FindFiles + TFileItems, the passes)"; }

void TOurPaths::Refill(const std::string &directory)
{
    state_->items.Assign(directory, FindFiles(directory, kMask));
}

void TOurPaths::Decorate() { RunDecorationPass(state_->items); }

void TOurPaths::Rename(const std::string &oldName, const std::string &newName)
{
    RunRenamePass(state_->items, oldName, newName, nullptr, &state_->renames);
}

void TOurPaths::Undo() { RunUndoPass(state_->items, state_->renames); }

void TOurPaths::ChangeDirectory(const std::string &directory)
{
    Refill(directory);
    Decorate();
}

void TOurPaths::TypeOldName(const std::string &oldName)
{
    // Storing the count in the state keeps the result of the timed work.
    state_->matches = CountMatches(state_->items, TRenameMatch(oldName));
}

const TFileItems &TOurPaths::Items() const { return state_->items; }

// Nothing is painted here, so there are no page times.
std::vector<double> TOurPaths::ScrollThrough() { return {}; }
