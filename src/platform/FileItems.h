#pragma once

// The entries of a file list: one directory and, in order, its files. An entry starts plain
// (its file name) and may be decorated with a Rsc name, which it then shows as
// "<file name> \ <Rsc name>". The file name is kept apart from what the entry shows, so the
// file's path never depends on the shown text. Showing the entries is left to the widget,
// which listens for changes.

#include "FileIdentity.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The three characters between a file name and its Rsc name in a decorated entry.
inline constexpr std::string_view kEntrySeparator = " \\ ";

// directory, the system's separator (kDirectorySeparator: "/" on POSIX, "\" on Windows),
// name: the path of a listed file. A root already ends in the separator, so "/" gives
// "//name" and "C:\" gives "C:\\name", which the systems read as "/name" and "C:\name".
// Writes into out so a pass can reuse one buffer for every file.
void JoinPath(std::string &out, std::string_view directory, std::string_view name);

class TFileItems {
public:
    class Listener {
    public:
        virtual void ItemsReset() = 0;
        // Entries first to last (inclusive) now show other text.
        virtual void ItemsChanged(std::size_t first, std::size_t last) = 0;

    protected:
        ~Listener() = default;
    };

    // Makes the items those of directory, all plain, in the order given.
    void Assign(std::string directory, std::vector<std::string> fileNames);

    const std::string &Directory() const { return directory_; }
    std::size_t Count() const { return entries_.size(); }
    const std::string &FileName(std::size_t index) const { return entries_[index].fileName; }
    bool IsDecorated(std::size_t index) const { return entries_[index].decorated; }
    // Empty for a plain entry.
    const std::string &RscName(std::size_t index) const { return entries_[index].rscName; }
    // The file whose Rsc name the entry shows, as its read found it; all zero for a plain
    // entry, and for one decorated without it.
    const TFileIdentity &Identity(std::size_t index) const { return entries_[index].identity; }
    // What entry index shows: the file name, then the separator and Rsc name if decorated.
    std::string Strings(std::size_t index) const;

    // Replaces entry index by its file name, the separator and rscName, in place, keeping
    // the file's identity.
    void Decorate(std::size_t index, std::string rscName);
    // The same, for the Rsc name read from the file of this identity.
    void Decorate(std::size_t index, std::string rscName, const TFileIdentity &identity);

    // Between BeginUpdate and EndUpdate changes are gathered and the listener is told once,
    // at EndUpdate. Pairs nest.
    void BeginUpdate();
    void EndUpdate();
    // Tells the listener now of the changes gathered so far, and gathers on: for a view
    // shown part-way through a long pass.
    void ReportChanges();
    // Whether changes gathered and not yet told touch an entry from first to last.
    bool ChangedWithin(std::size_t first, std::size_t last) const
    {
        return haveChanges_ && firstChanged_ <= last && first <= lastChanged_;
    }

    // Gathers the changes of one scope, and reports them however the scope is left.
    class UpdateScope {
    public:
        explicit UpdateScope(TFileItems &items)
            : items_(items)
        {
            items_.BeginUpdate();
        }
        ~UpdateScope() { items_.EndUpdate(); }
        UpdateScope(const UpdateScope &) = delete;
        UpdateScope &operator=(const UpdateScope &) = delete;

    private:
        TFileItems &items_;
    };

    void SetListener(Listener *listener) { listener_ = listener; }

private:
    struct Entry {
        std::string fileName;
        std::string rscName;
        TFileIdentity identity;
        bool decorated = false;
    };

    void NoteChanged(std::size_t index);

    std::string directory_;
    std::vector<Entry> entries_;
    Listener *listener_ = nullptr;
    int updateDepth_ = 0;
    bool haveChanges_ = false;
    std::size_t firstChanged_ = 0;
    std::size_t lastChanged_ = 0;
};
