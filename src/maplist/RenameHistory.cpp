#include "RenameHistory.h"

#include <algorithm>
#include <cassert>

TRenamePass::TRenamePass(std::string directory, std::string newName, std::size_t expectedFiles)
    : directory_(std::move(directory))
    , newName_(std::move(newName))
    , expectedFiles_(expectedFiles) {}

std::size_t TRenamePass::Add(std::string_view fileName, const TFieldChange &change,
                             std::string_view listedName, std::string_view heldName) {
    // Every file of a pass gets the same stored form: kept once.
    if (files_.empty()) {
        stored_.assign(change.after);
        // The other files' names are taken to be about as long as the first one's.
        constexpr std::size_t kLongerNames = 8;
        files_.reserve(expectedFiles_);
        bytes_.reserve(expectedFiles_ * (fileName.size() + change.before.size() + kLongerNames));
    }
    assert(change.after == stored_ && change.before.size() <= stored_.size());
    const bool keepListed = listedName != heldName;
    TFile file{};
    file.sizeBefore = change.sizeBefore;
    file.identity = change.file;
    // Taken before the appends, so it is where this file's bytes start. With 40 bytes held, a
    // 5-byte name and 6 replaced bytes, the name lies at 40, the replaced bytes at 45 and a kept
    // listed name at 51.
    file.at = static_cast<std::uint32_t>(bytes_.size());
    file.nameLength = static_cast<std::uint16_t>(fileName.size());
    file.beforeLength = static_cast<std::uint8_t>(change.before.size());
    // Cut at 0xFFFE, since 0xFFFF marks that no name was kept. An empty listed name that differs
    // from the held one is kept, with length 0.
    file.listedLength =
        keepListed ? static_cast<std::uint16_t>(std::min<std::size_t>(listedName.size(), 0xFFFE))
                   : kNoListedName;
    file.state = TState::Unfinished;
    bytes_ += fileName;
    bytes_ += change.before;
    if (keepListed)
        bytes_ += listedName.substr(0, file.listedLength);
    files_.push_back(file);
    lastBegun_ = files_.size() - 1;
    lastBegunAgain_ = false;
    return lastBegun_;
}

void TRenamePass::BeginWrite(std::size_t file, bool again) {
    files_[file].state = TState::Unfinished;
    lastBegun_ = file;
    lastBegunAgain_ = again;
}

std::string_view TRenamePass::FileName(std::size_t file) const {
    return std::string_view(bytes_).substr(files_[file].at, files_[file].nameLength);
}

// The views point into bytes_ and stored_, so they must not be used after a later Add, which may
// move bytes_.
TFieldChange TRenamePass::Change(std::size_t file) const {
    const TFile &kept = files_[file];
    return {std::string_view(bytes_).substr(kept.at + kept.nameLength, kept.beforeLength), stored_,
            kept.sizeBefore, kept.identity};
}

std::optional<std::string_view> TRenamePass::ListedName(std::size_t file) const {
    const TFile &kept = files_[file];
    if (kept.listedLength == kNoListedName)
        return std::nullopt;
    return std::string_view(bytes_).substr(kept.at + kept.nameLength + kept.beforeLength,
                                           kept.listedLength);
}

std::size_t TRenamePass::CountIn(TState state) const {
    return static_cast<std::size_t>(std::count_if(
        files_.begin(), files_.end(), [state](const TFile &file) { return file.state == state; }));
}

std::optional<std::size_t> TRenamePass::UnfinishedFile() const {
    // lastBegun_ is 0 in an empty pass too, so emptiness is tested first. An earlier file that is
    // still Unfinished is not reported once another write has begun.
    if (files_.empty() || files_[lastBegun_].state != TState::Unfinished)
        return std::nullopt;
    return lastBegun_;
}

bool TRenamePass::UnfinishedAgain(std::size_t file) const {
    return lastBegunAgain_ && file == lastBegun_ && files_[file].state == TState::Unfinished;
}

std::size_t TRenamePass::BytesHeld() const {
    return sizeof *this + directory_.capacity() + newName_.capacity() + stored_.capacity() +
           files_.capacity() * sizeof(TFile) + bytes_.capacity();
}

TRenamePass &TRenameHistory::Begin(const std::string &directory, const std::string &newName,
                                   std::size_t expectedFiles) {
    auto found = directories_.find(directory);
    if (found == directories_.end())
        found = directories_.emplace(directory, TDirectory{}).first;
    TDirectory &passes = found->second;
    // Of 3 passes with done at 1, two are destroyed here, and the new pass becomes the second,
    // with done at 2. Pointers to the dropped passes end with them.
    passes.passes.erase(passes.passes.begin() + static_cast<std::ptrdiff_t>(passes.done),
                        passes.passes.end());
    passes.passes.push_back(std::make_unique<TRenamePass>(directory, newName, expectedFiles));
    passes.done = passes.passes.size();
    return *passes.passes.back();
}

TRenameHistory::TDirectory *TRenameHistory::Find(const std::string &directory) {
    const auto found = directories_.find(directory);
    return found == directories_.end() ? nullptr : &found->second;
}

const TRenameHistory::TDirectory *TRenameHistory::Find(const std::string &directory) const {
    const auto found = directories_.find(directory);
    return found == directories_.end() ? nullptr : &found->second;
}

namespace {

// Restored and Left files don't count, so a pass made up of those alone, or of no files, gives
// false.
bool HasToTakeBack(const TRenamePass &pass) {
    return pass.CountIn(TRenamePass::TState::Written) +
               pass.CountIn(TRenamePass::TState::Unfinished) >
           0;
}

} // namespace

TRenamePass *TRenameHistory::ToTakeBack(const std::string &directory) {
    TDirectory *passes = Find(directory);
    if (!passes || passes->done == 0)
        return nullptr;
    return passes->passes[passes->done - 1].get();
}

TRenamePass *TRenameHistory::ToDoAgain(const std::string &directory) {
    TDirectory *passes = Find(directory);
    if (!passes)
        return nullptr;
    // The last pass made, taken back in part, or done again but for a write that failed.
    if (passes->done > 0) {
        // A pass taken back in part still has files to take back, so it stays below done and is
        // looked for here, ahead of the pass at done. A write that failed while taking back
        // doesn't count by itself: UnfinishedAgain is false for it.
        TRenamePass &last = *passes->passes[passes->done - 1];
        const std::optional<std::size_t> unfinished = last.UnfinishedFile();
        if (last.CountIn(TRenamePass::TState::Restored) > 0 ||
            (unfinished && last.UnfinishedAgain(*unfinished)))
            return &last;
    }
    if (passes->done < passes->passes.size())
        return passes->passes[passes->done].get();
    return nullptr;
}

void TRenameHistory::Settle(const std::string &directory) {
    TDirectory *passes = Find(directory);
    if (!passes)
        return;
    // Doing a pass again moves it below done as soon as one of its files was written or begun.
    if (passes->done < passes->passes.size() && HasToTakeBack(*passes->passes[passes->done]))
        ++passes->done;
    while (passes->done > 0 && !HasToTakeBack(*passes->passes[passes->done - 1]))
        --passes->done;
}

std::optional<TFieldChange> TRenameHistory::Unfinished(const std::string &directory,
                                                       std::string_view fileName) const {
    return UnfinishedIn(directory).Find(fileName);
}

TRenameHistory::TUnfinished TRenameHistory::UnfinishedIn(const std::string &directory) const {
    // Only the passes made and not wholly taken back: a pass whose write stopped part-way
    // stays among them until that file is taken back, and the others may be dropped by the
    // next Begin.
    TUnfinished unfinished;
    // Newest first, so that Find gives the latest write when two passes stopped at the same file.
    // The pointers kept are to passes below done, which Begin doesn't drop, so they can be
    // gathered before a new pass begins.
    if (const TDirectory *passes = Find(directory))
        for (std::size_t pass = passes->done; pass-- > 0;)
            if (const std::optional<std::size_t> file = passes->passes[pass]->UnfinishedFile())
                unfinished.writes_.emplace_back(passes->passes[pass].get(), *file);
    return unfinished;
}

std::optional<TFieldChange> TRenameHistory::TUnfinished::Find(std::string_view fileName) const {
    for (const auto &[pass, file] : writes_)
        if (pass->FileName(file) == fileName)
            return pass->Change(file);
    return std::nullopt;
}

std::size_t TRenameHistory::BytesHeld() const {
    std::size_t bytes = 0;
    for (const auto &[directory, passes] : directories_)
        for (const auto &pass : passes.passes)
            bytes += pass->BytesHeld();
    return bytes;
}
