/*
 * Holds a directory's entries and tells one listener when they change. A refill is reported at
 * once as a reset. A decoration is reported at once too, unless an update is open; then it only
 * widens a single range of indexes, which goes out when the outermost update ends or ReportChanges
 * is called.
 */
#include "FileItems.h"

// From the back end's folder, like the stream's native state.
#include "NativePath.h"

#include <algorithm>

void JoinPath(std::string &out, std::string_view directory, std::string_view name)
{
    out.assign(directory);
    out += kDirectorySeparator;
    out += name;
}

void TFileItems::Assign(std::string directory, std::vector<std::string> fileNames)
{
    directory_ = std::move(directory);
    entries_.clear();
    entries_.reserve(fileNames.size());
    for (auto &name : fileNames)
        entries_.push_back(Entry{std::move(name), {}, {}, false});
    // A gathered range holds indexes of the old entries, and the reset covers them all. An open
    // update stays open and gathers on.
    haveChanges_ = false;
    if (listener_)
        listener_->ItemsReset();
}

std::string TFileItems::Strings(std::size_t index) const
{
    const Entry &entry = entries_[index];
    if (!entry.decorated)
        return entry.fileName;
    std::string text;
    text.reserve(entry.fileName.size() + kEntrySeparator.size() + entry.rscName.size());
    text += entry.fileName;
    text += kEntrySeparator;
    text += entry.rscName;
    return text;
}

void TFileItems::Decorate(std::size_t index, std::string rscName)
{
    Entry &entry = entries_[index];
    entry.rscName = std::move(rscName);
    entry.decorated = true;
    NoteChanged(index);
}

void TFileItems::Decorate(std::size_t index, std::string rscName, const TFileIdentity &identity)
{
    // Set before decorating, because outside an update the listener is called from within Decorate
    // and may ask for the identity.
    entries_[index].identity = identity;
    Decorate(index, std::move(rscName));
}

void TFileItems::NoteChanged(std::size_t index)
{
    if (updateDepth_ == 0) {
        if (listener_)
            listener_->ItemsChanged(index, index);
        return;
    }
    if (!haveChanges_) {
        firstChanged_ = lastChanged_ = index;
        haveChanges_ = true;
    } else {
        // Changes at 5, 2 and 9 give the range 2 to 9, so unchanged entries in between are
        // reported as well.
        firstChanged_ = std::min(firstChanged_, index);
        lastChanged_ = std::max(lastChanged_, index);
    }
}

void TFileItems::BeginUpdate() { ++updateDepth_; }

void TFileItems::EndUpdate()
{
    if (--updateDepth_ > 0)
        return;
    ReportChanges();
}

void TFileItems::ReportChanges()
{
    if (!haveChanges_)
        return;
    // Cleared before the call, so a change that the listener itself makes starts a new range
    // instead of being lost.
    haveChanges_ = false;
    if (listener_)
        listener_->ItemsChanged(firstChanged_, lastChanged_);
}
