#include "RscField.h"

#include "platform/Files.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsControl(char c) { return static_cast<unsigned char>(c) < 32; }

using TField = std::array<char, kRscFieldLength>;

// The Rsc name in the first got bytes of a field.
std::string_view RscNameOf(const TField &field, std::size_t got)
{
    std::string_view text(field.data(), got);
    text = text.substr(0, text.find('\0'));
    text = Trim(text);
    if (text.size() <= kRscSuffix.size())
        return {};
    text.remove_suffix(kRscSuffix.size());
    return text;
}

// The stored form of newName: trimmed, ".rsc", a zero byte. Gives its length.
std::size_t StoredForm(const std::string &newName, TField &stored)
{
    CheckRscName(newName);
    const std::string_view name = Trim(newName);
    std::memcpy(stored.data(), name.data(), name.size());
    std::memcpy(stored.data() + name.size(), kRscSuffix.data(), kRscSuffix.size());
    const std::size_t length = name.size() + kRscSuffix.size();
    stored[length] = '\0';
    return length + 1;
}

// Puts before back into the field after a write of ours failed, and cuts the file back to
// change.sizeBefore where the failed write may have lengthened it. One try: gives whether it
// worked.
bool PutBack(TFileStream &stream, std::string_view before, const TFieldChange &change)
{
    stream.Seek(kRscFieldOffset);
    if (stream.TryWrite(before.data(), before.size()) != 0)
        return false;
    return before.size() >= change.after.size() || stream.TryTruncate(change.sizeBefore) == 0;
}

} // namespace

std::string_view Trim(std::string_view text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

ERscNameTooLong::ERscNameTooLong(std::size_t length)
    : std::runtime_error("The new Rsc name is " + std::to_string(length) +
                         " characters long, but a map file's header holds at most " +
                         std::to_string(kMaxRscNameLength) + ". No file was changed.")
{
}

ERscNameControlCharacter::ERscNameControlCharacter(unsigned char code)
    : std::runtime_error("New Rsc Name holds a control character (code " + std::to_string(code) +
                         "), which a map file's header can't store. No file was changed.")
{
}

ERscNameChanged::ERscNameChanged(const std::string &path, std::string_view heldName,
                                 std::string_view listedName)
    : EComposedError({
          {TTextKind::Plain, "The file \""},
          {TTextKind::FileName, path},
          {TTextKind::Plain, "\" now holds the Rsc name \""},
          {TTextKind::RscName, std::string(heldName)},
          {TTextKind::Plain, "\", not \""},
          {TTextKind::RscName, std::string(Trim(listedName))},
          {TTextKind::Plain, "\" as listed, so neither it nor the files after it were changed. "
                             "Open the directory again to re-read the Rsc names."},
      })
{
}

ERscFileReplaced::ERscFileReplaced(const std::string &path)
    : EComposedError({
          {TTextKind::Plain, "The file \""},
          {TTextKind::FileName, path},
          {TTextKind::Plain, "\" was replaced since the list was read, so neither it nor the "
                             "files after it were changed. Open the directory again to re-read "
                             "the Rsc names."},
      })
{
}

EUnfinishedWrite::EUnfinishedWrite(const std::string &path, int error, bool putBack,
                                   std::string_view whatFinishes)
    : EComposedError({
          {TTextKind::Plain, "Cannot write file \""},
          {TTextKind::FileName, path},
          {TTextKind::Plain,
           "\". " + SystemErrorText(error) +
               (putBack ? ". Its Rsc field was put back as it was, so the file is unchanged."
                        : ". Its Rsc field could not be put back either and now holds part of "
                          "each name: " + std::string(whatFinishes) + ".")},
      })
{
}

void CheckRscName(std::string_view newName)
{
    const std::string_view name = Trim(newName);
    if (name.size() > kMaxRscNameLength)
        throw ERscNameTooLong(name.size());
    const auto control = std::find_if(name.begin(), name.end(), IsControl);
    if (control != name.end())
        throw ERscNameControlCharacter(static_cast<unsigned char>(*control));
}

std::string ReadRscName(const std::string &path)
{
    TFileIdentity identity;
    return ReadRscName(path, identity);
}

namespace {

// The Rsc name in the field of the file that stream has open; closes it.
std::string FinishRead(TFileStream &stream, TFileIdentity &identity)
{
    TField field;
    stream.Seek(kRscFieldOffset);
    const std::size_t got = stream.Read(field.data(), field.size());
    stream.Close();
    identity = stream.Identity();
    return std::string(RscNameOf(field, got));
}

} // namespace

std::string ReadRscName(const std::string &path, TFileIdentity &identity)
{
    TFileStream stream(path, TFileAccess::Read);
    return FinishRead(stream, identity);
}

TRscNameRead::TRscNameRead(const std::string &path)
    : stream_(path, TFileAccess::Read)
{
    stream_.WillRead(kRscFieldOffset, kRscFieldLength);
}

std::string TRscNameRead::Finish(TFileIdentity &identity) { return FinishRead(stream_, identity); }

void WriteRscName(const std::string &path, const std::string &newName)
{
    TField stored;
    const std::size_t length = StoredForm(newName, stored);

    TFileStream stream(path, TFileAccess::ReadWrite);
    stream.Seek(kRscFieldOffset);
    stream.Write(stored.data(), length);
    stream.Close();
}

TRscNameReplacement::TRscNameReplacement(const std::string &path, std::string_view listedName,
                                         const std::string &newName,
                                         const TFileIdentity *listedFile,
                                         const TFieldChange *unfinished)
    : path_(path)
    , length_(StoredForm(newName, stored_))
    , stream_(path, TFileAccess::ReadWrite)
{
    // Another file at the path may hold the listed name too: names alone can't tell.
    if (listedFile && stream_.Identity() != *listedFile)
        throw ERscFileReplaced(path);
    stream_.Seek(kRscFieldOffset);
    got_ = stream_.Read(held_.data(), held_.size());
    // Only a file that ends inside what the write covers has a length to give back.
    sizeBefore_ = got_ < length_ ? stream_.Size() : kRscFieldOffset + got_;
    // The name read is trimmed already; the listed one may show the blanks it was typed with.
    // A file that holds the new name already loses nothing by being written again; that is
    // how a second pass finishes one that a failed write stopped part-way.
    const std::string_view held = HeldName();
    if (held == Trim(listedName) || held == Trim(newName))
        return;
    if (unfinished && HoldsPartOf(std::string_view(held_.data(), got_), *unfinished))
        return;
    throw ERscNameChanged(path, held, listedName);
}

TFieldChange TRscNameReplacement::Change() const
{
    return {std::string_view(held_.data(), std::min(got_, length_)),
            std::string_view(stored_.data(), length_), sizeBefore_, stream_.Identity()};
}

std::string_view TRscNameReplacement::HeldName() const
{
    return Trim(RscNameOf(held_, got_));
}

void TRscNameReplacement::Write()
{
    stream_.Seek(kRscFieldOffset);
    if (const int error = stream_.TryWrite(stored_.data(), length_)) {
        const TFieldChange change = Change();
        throw EUnfinishedWrite(path_, error, PutBack(stream_, change.before, change),
                               "pressing the button again finishes the rename, and Ctrl+Z "
                               "takes it back");
    }
    stream_.Close();
}

bool HoldsPartOf(std::string_view held, const TFieldChange &change)
{
    const std::string_view before = change.before, after = change.after;
    // Where the file ended inside the field, it ends where the bytes it holds end.
    const bool lengthened = before.size() < after.size();
    const auto fits = [&](std::size_t length) {
        return lengthened ? held.size() == length : held.size() >= length;
    };
    // after's first k bytes, then before's from k on; the whole of after first, as an undo
    // finds it most often.
    for (std::size_t k = after.size() + 1; k-- > 0;) {
        const std::size_t length = std::max(k, before.size());
        if (fits(length) && held.substr(0, k) == after.substr(0, k) &&
            held.substr(k, length - k) == before.substr(std::min(k, before.size())))
            return true;
    }
    // before's first k bytes, then after's from k on.
    if (!fits(after.size()))
        return false;
    for (std::size_t k = 0; k <= before.size(); ++k)
        if (held.substr(0, k) == before.substr(0, k) &&
            held.substr(k, after.size() - k) == after.substr(k))
            return true;
    return false;
}

TRscFieldTurn::TRscFieldTurn(const std::string &path, const TFieldChange &change,
                             TFieldTurn turn)
    : path_(path)
    , change_(change)
    , turn_(turn)
    , stream_(path, TFileAccess::ReadWrite)
{
    stream_.Seek(kRscFieldOffset);
    got_ = stream_.Read(held_.data(), held_.size());
    const std::string_view held(held_.data(), got_);
    // A field read empty can't tell a file cut back to its length from one that someone
    // else cut to another. A file put at the path since, even one holding the same bytes, is
    // someone else's.
    const bool sameFile = !change_.file.Known() || stream_.Identity() == change_.file;
    ours_ = sameFile && HoldsPartOf(held, change_) &&
            (got_ > 0 || stream_.Size() == change_.sizeBefore);
    const std::string_view target = turn_ == TFieldTurn::Back ? change_.before : change_.after;
    const bool lengthened = change_.before.size() < change_.after.size();
    needed_ = ours_ && (held.substr(0, target.size()) != target ||
                        (turn_ == TFieldTurn::Back && lengthened && got_ != target.size()));
}

void TRscFieldTurn::Write()
{
    const std::string_view target = turn_ == TFieldTurn::Back ? change_.before : change_.after;
    const bool cut = turn_ == TFieldTurn::Back && change_.before.size() < change_.after.size();
    stream_.Seek(kRscFieldOffset);
    int error = stream_.TryWrite(target.data(), target.size());
    if (error == 0 && cut)
        error = stream_.TryTruncate(change_.sizeBefore);
    if (error != 0) {
        // What the field held before this write, to be put back.
        const TFieldChange found{std::string_view(held_.data(), std::min(got_, target.size())),
                                 target,
                                 got_ == 0 ? change_.sizeBefore : kRscFieldOffset + got_};
        throw EUnfinishedWrite(path_, error, PutBack(stream_, found.before, found),
                               turn_ == TFieldTurn::Back
                                   ? "pressing Ctrl+Z again finishes taking the rename back"
                                   : "pressing Ctrl+Y again finishes doing it again");
    }
    stream_.Close();
}

std::string TRscFieldTurn::RscName() const
{
    const std::string_view target = turn_ == TFieldTurn::Back ? change_.before : change_.after;
    const bool cut = turn_ == TFieldTurn::Back && change_.before.size() < change_.after.size();
    // target, then what the field held beyond it, unless the file was cut back.
    TField now = held_;
    std::memcpy(now.data(), target.data(), target.size());
    return std::string(Trim(RscNameOf(now, cut ? target.size() : std::max(got_, target.size()))));
}

std::string TRscFieldTurn::HeldName() const
{
    return std::string(Trim(RscNameOf(held_, got_)));
}

void ReplaceRscName(const std::string &path, std::string_view listedName,
                    const std::string &newName)
{
    TRscNameReplacement replacement(path, listedName, newName);
    replacement.Write();
}
