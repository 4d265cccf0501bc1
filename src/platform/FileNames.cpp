#include "FileNames.h"

#include "CaseFolding.h"
#include "Utf8.h"

#include <algorithm>
#include <cstdint>

namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of a name's folded form, one at a time: each well-formed UTF-8 sequence becomes
// the UTF-8 of its code point folded, every other byte stays as it is. Folding may change a
// sequence's length (U+212A KELVIN SIGN becomes "k"), so the folded forms of two names are
// compared as streams, not byte by byte at the same offsets.
class TFoldedBytes {
public:
    explicit TFoldedBytes(std::string_view name)
        : name_(name)
    {
    }

    // The next byte, or -1 after the last.
    int Next()
    {
        if (pendingCount_ > 0) {
            --pendingCount_;
            const int byte = static_cast<int>(pending_ & 0xFF);
            pending_ >>= 8;
            return byte;
        }
        if (at_ == name_.size())
            return -1;
        const auto c = static_cast<unsigned char>(name_[at_]);
        if (c < 0x80) {
            ++at_;
            return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
        }
        return NextNotAscii();
    }

private:
    int NextNotAscii()
    {
        const TUtf8Sequence sequence = DecodeUtf8(name_, at_);
        if (sequence.length == 0)
            return static_cast<unsigned char>(name_[at_++]);
        at_ += sequence.length;
        const char32_t folded = FoldCodePoint(sequence.codePoint);
        if (folded < 0x80)
            return static_cast<int>(folded);
        if (folded < 0x800) {
            pending_ = 0x80u | (folded & 0x3Fu);
            pendingCount_ = 1;
            return static_cast<int>(0xC0u | (folded >> 6));
        }
        if (folded < 0x10000) {
            pending_ = (0x80u | ((folded >> 6) & 0x3Fu)) | ((0x80u | (folded & 0x3Fu)) << 8);
            pendingCount_ = 2;
            return static_cast<int>(0xE0u | (folded >> 12));
        }
        pending_ = (0x80u | ((folded >> 12) & 0x3Fu)) | ((0x80u | ((folded >> 6) & 0x3Fu)) << 8) |
                   ((0x80u | (folded & 0x3Fu)) << 16);
        pendingCount_ = 3;
        return static_cast<int>(0xF0u | (folded >> 18));
    }

    std::string_view name_;
    std::size_t at_ = 0;
    std::uint32_t pending_ = 0; // bytes of a folded sequence still to give, the next lowest
    unsigned pendingCount_ = 0;
};

// Whether a sequence or a byte on its own must begin at offset i of name, whatever the bytes
// before it: at the end, and at every byte that can't continue a sequence.
bool StartsUnit(std::string_view name, std::size_t i)
{
    return i >= name.size() || !IsContinuation(static_cast<unsigned char>(name[i]));
}

// The first eight bytes of name's folded form as one number that orders as FileNameLess
// orders them. A shorter form is padded with zero bytes, the least of bytes, so the key of a
// name is never above that of a name that FileNameLess puts after it.
std::uint64_t SortKey(std::string_view name)
{
    TFoldedBytes folded(name);
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < sizeof key; ++i) {
        const int byte = folded.Next();
        key = (key << 8) | (byte < 0 ? 0u : static_cast<unsigned>(byte));
    }
    return key;
}

} // namespace

bool MatchesMask(std::string_view name, std::string_view mask)
{
    // Greedy matching with one backtrack point: linear for masks with a single "*".
    std::size_t n = 0, m = 0;
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || FoldCase(mask[m]) == FoldCase(name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

bool FileNameLess(std::string_view a, std::string_view b)
{
    // The bytes that the names begin with alike fold alike, as long as no sequence runs on
    // past them: start at the last offset of those where a sequence must begin in both.
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t start = 0;
    while (start < common && a[start] == b[start])
        ++start;
    while (start > 0 && !(StartsUnit(a, start) && StartsUnit(b, start)))
        --start;

    TFoldedBytes x(a.substr(start)), y(b.substr(start));
    for (;;) {
        const int p = x.Next();
        const int q = y.Next();
        if (p != q)
            return p < q;
        if (p < 0)
            break;
    }
    return a < b; // char_traits<char> compares bytes as unsigned
}

std::vector<std::string_view> SplitMasks(std::string_view maskText)
{
    std::vector<std::string_view> masks;
    while (!maskText.empty()) {
        const auto end = maskText.find(';');
        const auto mask = maskText.substr(0, end);
        if (!mask.empty())
            masks.push_back(mask);
        if (end == std::string_view::npos)
            break;
        maskText.remove_prefix(end + 1);
    }
    return masks;
}

// Most comparisons of a large directory are settled by the keys, which sit side by side in one
// array, instead of by folding bytes of names scattered over the heap; that makes the sort
// several times faster.
void SortFileNames(std::vector<std::string> &names)
{
    struct Keyed {
        std::uint64_t key;
        std::size_t index;
    };
    std::vector<Keyed> order;
    order.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        order.push_back({SortKey(names[i]), i});
    std::sort(order.begin(), order.end(), [&](const Keyed &a, const Keyed &b) {
        if (a.key != b.key)
            return a.key < b.key;
        return FileNameLess(names[a.index], names[b.index]);
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const Keyed &keyed : order)
        sorted.push_back(std::move(names[keyed.index]));
    names = std::move(sorted);
}
