#pragma once

// The rename passes made in each directory while the program runs, each with what it needs
// to take back every file it wrote byte for byte, and to write it again: the bytes that its
// write replaced and the file's length before. Kept in memory only: closing the program
// forgets them. Which pass is taken back or done again next is decided here; the passes that
// do it are in Passes.h.

#include "mapfile/RscField.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One rename pass's files, in the order written.
class TRenamePass {
public:
    // Where a file of the pass stands.
    enum class TState : std::uint8_t {
        Unfinished, // its write was begun and did not end well: the field may be part-written
        Written,    // as the pass (or a pass doing it again) left it
        Restored,   // taken back
        Left,       // changed by someone else since, so neither taken back nor written again
    };

    // expectedFiles: how many files the pass means to write, for its storage to be made once.
    TRenamePass(std::string directory, std::string newName, std::size_t expectedFiles = 0);

    const std::string &Directory() const { return directory_; }
    // The new name as typed, which the entries show once the pass is done again.
    const std::string &NewName() const { return newName_; }

    // Notes a file about to be written, Unfinished, with change's bytes; listedName is the
    // Rsc name its entry shows, heldName the one its field holds: the entry shows listedName
    // again once the file is taken back. Gives its place in the pass.
    std::size_t Add(std::string_view fileName, const TFieldChange &change,
                    std::string_view listedName, std::string_view heldName);
    // A write to file is about to begin: it stays Unfinished until it has ended well.
    // again: the write does the pass again, which doing it again once more then finishes.
    void BeginWrite(std::size_t file, bool again = false);

    std::size_t Count() const { return files_.size(); }
    std::string_view FileName(std::size_t file) const;
    TFieldChange Change(std::size_t file) const;
    // What the entry showed before the pass, when that is not what the field's bytes give.
    std::optional<std::string_view> ListedName(std::size_t file) const;
    TState State(std::size_t file) const { return files_[file].state; }
    void SetState(std::size_t file, TState state) { files_[file].state = state; }
    // How many files are in state.
    std::size_t CountIn(TState state) const;

    // The file whose write was begun last, if it is still Unfinished.
    std::optional<std::size_t> UnfinishedFile() const;
    // Whether file is Unfinished by a write that did the pass again.
    bool UnfinishedAgain(std::size_t file) const;

    // The memory that the pass holds, for measurements.
    std::size_t BytesHeld() const;

private:
    // A few words per file; its bytes (file name, replaced bytes, the listed name where
    // kept) one after the other in bytes_, so that a file costs no allocation of its own.
    struct TFile {
        TFileIdentity identity;
        std::uint64_t sizeBefore;
        std::uint32_t at;
        std::uint16_t nameLength;
        std::uint16_t listedLength; // kNoListedName: the field's bytes give it
        std::uint8_t beforeLength;
        TState state;
    };
    static constexpr std::uint16_t kNoListedName = 0xFFFF;

    std::string directory_;
    std::string newName_;
    std::string stored_; // the stored form that every file of the pass was given
    std::vector<TFile> files_;
    std::string bytes_;
    std::size_t expectedFiles_;
    std::size_t lastBegun_ = 0;
    bool lastBegunAgain_ = false;
};

class TRenameHistory {
public:
    // A new pass in directory, storing newName, begun once it is about to write its first
    // file: what was taken back there can no longer be done again, as after a new edit.
    // Stays valid as long as the history.
    TRenamePass &Begin(const std::string &directory, const std::string &newName,
                       std::size_t expectedFiles = 0);

    // The newest pass in directory with files still to take back, or nullptr.
    TRenamePass *ToTakeBack(const std::string &directory);
    // The pass that Ctrl+Y does again in directory: the one last taken back, in part or
    // whole, or the one whose doing again stopped at a write that failed; or nullptr.
    TRenamePass *ToDoAgain(const std::string &directory);
    // After either of the passes above, however it ended: a pass with nothing left to take
    // back comes next for doing again, and one done again in part comes next for taking back.
    void Settle(const std::string &directory);

    // A write of ours to fileName in directory that may have left its field part-written:
    // what it was to replace and write. Nothing if there is none.
    std::optional<TFieldChange> Unfinished(const std::string &directory,
                                           std::string_view fileName) const;
    // The same, among the passes of one directory, for a pass that asks for every file.
    class TUnfinished {
    public:
        std::optional<TFieldChange> Find(std::string_view fileName) const;

    private:
        friend class TRenameHistory;
        std::vector<std::pair<const TRenamePass *, std::size_t>> writes_;
    };
    TUnfinished UnfinishedIn(const std::string &directory) const;

    // The memory that the passes hold, for measurements.
    std::size_t BytesHeld() const;

private:
    struct TDirectory {
        // Passes [0, done) were made and not wholly taken back; [done, end) were taken back.
        std::vector<std::unique_ptr<TRenamePass>> passes;
        std::size_t done = 0;
    };
    TDirectory *Find(const std::string &directory);
    const TDirectory *Find(const std::string &directory) const;

    std::map<std::string, TDirectory, std::less<>> directories_;
};
