// The directory search and the rules it follows: masks, order, what is left out, and a
// directory that can't be read.

#include "Fixtures.h"

#include "platform/Errors.h"
#include "platform/FileNames.h"
#include "platform/Search.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using TNames = std::vector<std::string>;

void Touch(const TTempDirectory &dir, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        WriteWholeFile(dir / name, "");
}

// A name alone in a block of its own size, so that a read past its end shows under
// AddressSanitizer.
class TExactBlock {
public:
    explicit TExactBlock(const std::string &text)
        : bytes_(std::make_unique<char[]>(text.size()))
        , size_(text.size())
    {
        std::memcpy(bytes_.get(), text.data(), text.size());
    }
    std::string_view View() const { return {bytes_.get(), size_}; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
};

} // namespace

TEST_CASE("a mask matches whole names, ignoring the case of ASCII letters")
{
    struct Case {
        const char *name;
        const char *mask;
        bool matches;
    };
    const Case cases[] = {
        {"a.map", "*.map", true},
        {"A.MAP", "*.map", true},
        {"a.map", "*.MAP", true},
        {"Bb.SiT", "b*.sIt", true},
        {"x.mapx", "*.map", false},
        {"x.ma", "*.map", false},
        {"notes.txt", "*.map", false},
        {"a.b.map", "*.map", true},
        {".map", "*.map", true},          // a star matches nothing too
        {"ab.map", "?b.map", true},       // a question mark is one byte
        {"b.map", "?b.map", false},       // not none
        {"aab.map", "?b.map", false},     // not two
        {"\xFF.map", "?.map", true},      // an 8-bit byte is one too
        {"abxabd.map", "a*d.map", true},  // a star backtracks
        {"abxabe.map", "a*d.map", false}, // and fails when nothing fits
        {"a.map.sit", "*.map*", true},
        {"m1-01.sit", "m?-*.s?t", true},
        {"anything", "*", true},
        {"a", "a***", true},
        {"a.map", "A.MAP", true},
        {"a.map", "b.map", false},
        {"a.map", "", false},
        // Only ASCII letters fold: the Cyrillic capital and small letter are other bytes.
        {"\xD0\x96.map", "\xD0\xB6.map", false},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        CAPTURE(c.mask);
        CHECK(MatchesMask(c.name, c.mask) == c.matches);
    }
}

TEST_CASE("mask text splits at semicolons, empty masks left out")
{
    struct Case {
        const char *text;
        std::vector<std::string_view> masks;
    };
    const Case cases[] = {
        {"*.map;*.sit", {"*.map", "*.sit"}},
        {";;*.sit;", {"*.sit"}},
        {"*.map", {"*.map"}},
        {"", {}},
        {";", {}},
    };
    for (const Case &c : cases) {
        CAPTURE(c.text);
        CHECK(SplitMasks(c.text) == c.masks);
    }
}

// Each row: names in any order, and the order the list keeps.
TEST_CASE("names sort without regard to case for every letter, their bytes breaking ties")
{
    struct Case {
        const char *what;
        TNames names;
        TNames sorted;
    };
    const Case cases[] = {
        {"without regard to case", {"b.sit", "A.map", "c.MAP"}, {"A.map", "b.sit", "c.MAP"}},
        {"case ties broken by bytes",
         {"a.map", "B.map", "A.map", "b.MAP", "b.map"},
         {"A.map", "a.map", "B.map", "b.MAP", "b.map"}},
        {"Cyrillic", {"б.map", "А.map", "Б.map", "а.map"}, {"А.map", "а.map", "Б.map", "б.map"}},
        // Folding moves these capitals to another lead byte, so byte order alone gets them
        // wrong.
        {"Cyrillic capitals across lead bytes",
         {"р.map", "Я.map", "П.map", "ё.map", "Ё.map"},
         {"П.map", "р.map", "Я.map", "Ё.map", "ё.map"}},
        // The sort settles most comparisons on the first eight bytes; these tie there.
        {"long names that differ after eight bytes",
         {"abcdefghZ.map", "ABCDEFGHa.map", "abcdefgh.map"},
         {"abcdefgh.map", "ABCDEFGHa.map", "abcdefghZ.map"}},
        {"a Cyrillic letter across the eighth byte",
         {"abcdefgЯ.map", "abcdefgр.map", "abcdefgП.map"},
         {"abcdefgП.map", "abcdefgр.map", "abcdefgЯ.map"}},
        {"Latin letters beyond ASCII", {"Äb.map", "äa.map"}, {"äa.map", "Äb.map"}},
        {"Greek", {"Αb.map", "αa.map"}, {"αa.map", "Αb.map"}},
        {"Ukrainian", {"Ґb.map", "ґa.map"}, {"ґa.map", "Ґb.map"}},
        // Ǆ, ǅ and ǆ are one letter in three cases; 𐐀 and 𐐨 are four bytes long.
        {"cases of one letter sort together, bytes break the tie",
         {"ω1.map", "Ǆ2.map", "ґ1.map", "𐐀2.map", "ä1.map", "Ω1.map", "Ä2.map", "ǆ1.map",
          "Ґ2.map", "𐐀1.map", "ǅ1.map", "Ä1.map", "Ω2.map", "Ґ1.map", "𐐨1.map"},
         {"Ä1.map", "ä1.map", "Ä2.map", "ǅ1.map", "ǆ1.map", "Ǆ2.map", "Ω1.map", "ω1.map",
          "Ω2.map", "Ґ1.map", "ґ1.map", "Ґ2.map", "𐐀1.map", "𐐨1.map", "𐐀2.map"}},
        // KELVIN SIGN folds to "k", three bytes to one; OHM SIGN to ω, three to two.
        {"folds that shorten a letter",
         {"l.map", "\u212A2.map", "K3.map", "k1.map", "j.map", "\u2126.map", "ωa.map"},
         {"j.map", "k1.map", "\u212A2.map", "K3.map", "l.map", "\u2126.map", "ωa.map"}},
        {"a fold to another length ties, bytes break it",
         {"\u212A.map", "k.map", "K.map"},
         {"K.map", "k.map", "\u212A.map"}},
        // ẞ folds to ß, not to "ss" (a full folding) and not to itself.
        {"capital sharp s",
         {"ä.map", "ß3.map", "t.map", "ẞ2.map", "ß1.map", "st.map"},
         {"st.map", "t.map", "ß1.map", "ẞ2.map", "ß3.map", "ä.map"}},
        // İ has only Turkic and full foldings, so it stays as it is: after every i and j.
        {"capital I with dot is not folded",
         {"j.map", "İb.map", "ic.map", "Ia.map"},
         {"Ia.map", "ic.map", "j.map", "İb.map"}},
        {"final sigma sorts with sigma",
         {"σc.map", "Σa.map", "ςb.map", "τ.map"},
         {"Σa.map", "ςb.map", "σc.map", "τ.map"}},
        {"a shortening fold across the eighth byte",
         {"abcdefgKc.map", "abcdefg\u212Ab.map", "abcdefgka.map"},
         {"abcdefgka.map", "abcdefg\u212Ab.map", "abcdefgKc.map"}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        CAPTURE(c.what);
        TNames names = c.names;
        SortFileNames(names);
        CHECK(names == c.sorted);
    }
}

// Each row: two names, the first of which sorts before the second.
TEST_CASE("the order of two names, bytes that are no UTF-8 among them")
{
    struct Case {
        const char *what;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"case tie, bytes decide", "K", "k"},
        {"a shortening fold ties with its letter", "k", "\u212A"},
        {"a shorter name that folds alike", "\u212A", "ka"},
        {"a shared byte ends inside a letter", "xyzäa", "xyzÄb"},
        {"four-byte letters", "𐐨a", "𐐀b"},
        // Bytes that are not UTF-8 stay as they are; what follows them still folds.
        {"a lone lead byte at the end", "\xD0", "\xD0\x90"},
        {"a lone lead byte, then a letter", "\xD0" "a", "\xD0" "B"},
        {"a lone lead byte before a capital", "\xD0" "A", "\xD0\x90"},
        {"a three-byte sequence cut short at the end", "\u212A", "\xE2\x84"},
        {"a three-byte sequence cut short by a letter", "\u212A", "\xE2\x84" "X"},
        {"cut short by a letter, each", "\xE2\x84" "a", "\xE2\x84" "B"},
        {"0xFF", "z", "\xFF"},
        {"0xFF, then letters", "\xFF" "a", "\xFF" "B"},
        {"an overlong A is not a letter", "b", "\xC1\x81"},
        {"a code point beyond U+10FFFF is bytes", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80"},
    };
    for (const Case &c : cases) {
        CAPTURE(c.what);
        const TExactBlock a(c.before), b(c.after);
        CHECK(FileNameLess(a.View(), b.View()));
        CHECK_FALSE(FileNameLess(b.View(), a.View()));
        CHECK_FALSE(FileNameLess(a.View(), a.View()));
    }
}

// Names of many scripts and cases, some not UTF-8, some folding to another length, some alike
// in their first eight bytes or beginning others: std::sort by FileNameLess gives the one order
// that SortFileNames gives, from any start, and FileNameLess orders every pair of it the same
// way.
TEST_CASE("the order of names is one strict total order")
{
    const TNames stems = {
        "a", "A", "ä", "Ä", "ß", "ẞ", "ss", "st", "k", "K", "\u212A", "\u212Aa", "ka", "i", "I",
        "İ", "ı", "σ", "Σ", "ς", "Ω", "ω", "\u2126", "ґ", "Ґ", "ё", "Ё", "я", "Я", "ǅ", "Ǆ", "ǆ",
        "𐐀", "𐐨", "k.map", "\u212A.map", "abcdefgh", "ABCDEFGHI", "abcdefg\u212A", "abcdefgÄ",
        "abcdefgä", "abcdefgÄb", "\xD0", "\xD0" "A", "\xD0\x90", "\xE2\x84", "\xE2\x84" "K",
        "\xFF", "\xFF" "a", "\xC1\x81", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80",
        "abcdefg\xD0"};
    TNames names;
    for (const std::string &stem : stems)
        names.push_back(stem + ".map");
    TNames sorted = names;
    SortFileNames(sorted);
    REQUIRE(sorted.size() == names.size());
    for (unsigned seed = 1; seed <= 3; ++seed) {
        CAPTURE(seed);
        TNames shuffled = names;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
        std::sort(shuffled.begin(), shuffled.end(),
                  [](const std::string &a, const std::string &b) { return FileNameLess(a, b); });
        CHECK(shuffled == sorted);
        TNames again = shuffled;
        std::reverse(again.begin(), again.end());
        SortFileNames(again);
        CHECK(again == sorted);
    }
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        CAPTURE(sorted[i]);
        CHECK_FALSE(FileNameLess(sorted[i], sorted[i]));
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            CAPTURE(sorted[j]);
            CHECK(FileNameLess(sorted[i], sorted[j]));
            CHECK_FALSE(FileNameLess(sorted[j], sorted[i]));
        }
    }
}

TEST_CASE("files are found by each mask, once, sorted without regard to case")
{
    TTempDirectory dir;
    Touch(dir, {"b.sit", "A.map", "c.MAP", "B.Map", "a.b.map", "x.mapx", "x.ma", "y.map.txt",
                "notes.txt", "Zulu.SIT", "\xD0\x96.map", "\xD0\xB6.sit", "_under.map", "map",
                "sit"});
    MakeDirectory(dir / "dir.map");
    MakeDirectory(dir / "sub");

    struct Case {
        const char *masks;
        TNames found;
    };
    const Case cases[] = {
        {"*.map;*.sit",
         {"_under.map", "a.b.map", "A.map", "B.Map", "b.sit", "c.MAP", "Zulu.SIT", "\xD0\x96.map",
          "\xD0\xB6.sit"}},
        {"*.map", {"_under.map", "a.b.map", "A.map", "B.Map", "c.MAP", "\xD0\x96.map"}},
        // Masks that find the same files give each once.
        {"*.sit;*.SIT;z*", {"b.sit", "Zulu.SIT", "\xD0\xB6.sit"}},
        {"a*;*.sit", {"a.b.map", "A.map", "b.sit", "Zulu.SIT", "\xD0\xB6.sit"}},
        {";;*.sit;", {"b.sit", "Zulu.SIT", "\xD0\xB6.sit"}},
        {"b*", {"B.Map", "b.sit"}},
        {"*.txt", {"notes.txt", "y.map.txt"}},
        {"*.rsc", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        CAPTURE(c.masks);
        CHECK(FindFiles(dir.Path(), c.masks) == c.found);
    }
}

TEST_CASE("subdirectories are listed by name, sorted, without files")
{
    TTempDirectory dir;
    for (const char *name : {"beta", "Alpha", "gamma.map", "\xD0\x96"})
        MakeDirectory(dir / name);
    Touch(dir, {"file.map", "apple"});
    CHECK(FindSubdirectories(dir.Path()) == TNames{"Alpha", "beta", "gamma.map", "\xD0\x96"});

    TTempDirectory empty;
    CHECK(FindSubdirectories(empty.Path()).empty());
    CHECK(FindFiles(empty.Path(), "*.map;*.sit").empty());
}

TEST_CASE("a directory that can't be read is named in the error, and the probe says so too")
{
    TTempDirectory dir;
    Touch(dir, {"file.map"});
    for (const std::string &directory : {dir / "missing", dir / "file.map"}) {
        CAPTURE(directory);
        const std::string prefix = "Cannot read directory \"" + directory + "\". ";
        const std::string files = MessageOf([&] { FindFiles(directory, "*.map;*.sit"); });
        CHECK(files.starts_with(prefix));
        CHECK(files.size() > prefix.size());
        CHECK(MessageOf([&] { FindSubdirectories(directory); }).starts_with(prefix));
        CHECK_THROWS_AS(FindFiles(directory, "*.map"), EDirectoryError);
        // The probe that lists nothing gives the same reason as the listing.
        const int error = ListingError(directory);
        CHECK(error != 0);
        CHECK(files == prefix + SystemErrorText(error));
    }
    TTempDirectory empty;
    CHECK(ListingError(empty.Path()) == 0);
    CHECK(ListingError(dir.Path()) == 0);
}

TEST_CASE("the working directory is the process's own")
{
    const std::string working = WorkingDirectory();
    CHECK(FsPath(working) == std::filesystem::current_path());
    TTempDirectory dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(FsPath(dir.Path()));
    const std::string inside = WorkingDirectory();
    std::filesystem::current_path(before);
    CHECK(std::filesystem::equivalent(FsPath(inside), FsPath(dir.Path())));
}
