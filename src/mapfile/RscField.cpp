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

std::string ReadRscName(const std::string &path, TFileIdentity &identity)
{
    TField field;
    TFileStream stream(path, TFileAccess::Read);
    stream.Seek(kRscFieldOffset);
    const std::size_t got = stream.Read(field.data(), field.size());
    stream.Close();
    identity = stream.Identity();
    return std::string(RscNameOf(field, got));
}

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
                                         const TFileIdentity *listedFile)
    : length_(StoredForm(newName, stored_))
    , stream_(path, TFileAccess::ReadWrite)
{
    // Another file at the path may hold the listed name too: names alone can't tell.
    if (listedFile && stream_.Identity() != *listedFile)
        throw ERscFileReplaced(path);
    TField field;
    stream_.Seek(kRscFieldOffset);
    const std::size_t got = stream_.Read(field.data(), field.size());
    // The name read is trimmed already; the listed one may show the blanks it was typed with.
    // A file that holds the new name already loses nothing by being written again; that is
    // how a second pass finishes one that a failed write stopped part-way.
    const std::string_view held = Trim(RscNameOf(field, got));
    if (held != Trim(listedName) && held != Trim(newName))
        throw ERscNameChanged(path, held, listedName);
}

void TRscNameReplacement::Write()
{
    stream_.Seek(kRscFieldOffset);
    stream_.Write(stored_.data(), length_);
    stream_.Close();
}

void ReplaceRscName(const std::string &path, std::string_view listedName,
                    const std::string &newName)
{
    TRscNameReplacement replacement(path, listedName, newName);
    replacement.Write();
}
