#include "RscField.h"

#include "platform/Files.h"

#include <array>
#include <cstring>

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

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

void CheckRscName(std::string_view newName)
{
    const std::size_t length = Trim(newName).size();
    if (length > kMaxRscNameLength)
        throw ERscNameTooLong(length);
}

std::string ReadRscName(const std::string &path)
{
    std::array<char, kRscFieldLength> field;
    TFileStream stream(path, TFileAccess::Read);
    stream.Seek(kRscFieldOffset);
    const std::size_t got = stream.Read(field.data(), field.size());
    stream.Close();

    std::string_view text(field.data(), got);
    text = text.substr(0, text.find('\0'));
    text = Trim(text);
    if (text.size() <= kRscSuffix.size())
        return {};
    text.remove_suffix(kRscSuffix.size());
    return std::string(text);
}

void WriteRscName(const std::string &path, const std::string &newName)
{
    CheckRscName(newName);
    const std::string_view name = Trim(newName);

    std::array<char, kRscFieldLength> stored;
    std::memcpy(stored.data(), name.data(), name.size());
    std::memcpy(stored.data() + name.size(), kRscSuffix.data(), kRscSuffix.size());
    const std::size_t length = name.size() + kRscSuffix.size();
    stored[length] = '\0';

    TFileStream stream(path, TFileAccess::ReadWrite);
    stream.Seek(kRscFieldOffset);
    stream.Write(stored.data(), length + 1);
    stream.Close();
}
