// The Rsc names as bytes of the ANSI code page, in the window of a Russian system (1251):
// Cyrillic read, shown, typed and stored as 1251 bytes; a typed character that 1251 can't
// hold refused before any file is touched.

#include "Fixtures.h"
#include "WindowDriver.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// "СТАРЫЙ" and "Новый лист" in code page 1251.
const std::string kOld1251 = "\xD1\xD2\xC0\xD0\xDB\xC9";
const std::string kNew1251 = "\xCD\xEE\xE2\xFB\xE9 \xEB\xE8\xF1\xF2";

// The explicit length 5 keeps the closing zero byte, which a plain C string would lose. With
// kOld1251 the result is 6 + 5 = 11 bytes.
std::string Field(const std::string &rscName) {
    return rscName + std::string(".rsc\0", 5);
}

// Sent, not posted, so the text is already replaced when this returns.
void SetText(HWND edit, const std::wstring &text) {
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

} // namespace

// doctest runs the body once for each subcase, so each starts with a new directory, a new program
// and names freshly read.
TEST_CASE("Rsc names are 1251 bytes; a character outside 1251 is refused, no file touched") {
    SetProcessDPIAware();
    // The byte strings below are right only under 1251, so on any other code page the case ends
    // before a directory or program is made.
    if (GetACP() != 1251) {
        SkipRun("a Russian system is not to be had here: the code page is " +
                std::to_string(GetACP()));
        return;
    }
    TTempDirectory maps;
    MakeMap(maps / "a.map", Field(kOld1251));
    MakeNamedMap(maps / "b.map", "OLD");
    // The small letters are another name.
    MakeMap(maps / "c.map", Field("\xF1\xF2\xE0\xF0\xFB\xE9"));
    // before is filled in this same order, so before[i] holds the bytes of names[i] as they were
    // before the program started.
    const std::vector<std::string> names = {"a.map", "b.map", "c.map"};
    std::vector<std::string> before;
    for (const std::string &name : names)
        before.push_back(ReadWholeFile(maps / name));

    TRunningProgram program(maps.Path());
    const TMainWindow w(program.Form());
    PressKey(w.tree, VK_RETURN);
    const std::vector<std::string> read = {"a.map \\ СТАРЫЙ", "b.map \\ OLD", "c.map \\ старый"};
    REQUIRE(WaitFor([&] { return Entries(w.list) == read; }));
    REQUIRE(WaitFor([&] { return w.StatusText() == "3 files read"; }));
    w.WaitUntilTakingInput();

    SUBCASE("A character that 1251 can't hold is refused, naming the box and the character") {
        // The first and third rows give old names that are in a.map and b.map, so there a rename
        // would have a file to write if the new name were let through.
        const struct {
            const char *name;
            std::wstring oldName, newName;
            const char *box, *character, *codePoint;
        } refused[] = {
            {"Chinese in the new name", L"СТАРЫЙ", L"Лист \u4E2D", "New Rsc Name", "\u4E2D",
             "U+4E2D"},
            // 1251 has no "é"; a best fit would have written "e".
            {"a Latin letter that 1251 lacks, in the old name", L"caf\u00E9", L"NEW",
             "Old Rsc Name", "\u00E9", "U+00E9"},
            // Beyond the 16-bit plane: a surrogate pair, one character.
            {"a map symbol in the new name", L"OLD", L"\U0001F5FA", "New Rsc Name", "\U0001F5FA",
             "U+1F5FA"},
        };
        for (const auto &row : refused) {
            INFO(std::string(row.name));
            SetText(w.oldName, row.oldName);
            // Emptied first, so that nothing of the previous row's new name can be left in the
            // text compared below.
            SetText(w.newName, L"");
            Type(w.newName, row.newName);
            REQUIRE(WaitFor([&] { return AskedText(w.newName) == Narrow(row.newName); }));
            // Posted, because a sent click could hold this thread until the error box closes, and
            // this thread is the one that dismisses it.
            PostMessageW(w.button, BM_CLICK, 0, 0);
            HWND box = nullptr;
            REQUIRE(WaitFor([&] { return (box = ErrorBox(w.form)) != nullptr; }));
            const std::string message = ErrorBoxText(box);
            INFO(message);
            // rfind from position 0 can match only at the start, so the message must begin with
            // the box's name.
            CHECK(message.rfind(row.box, 0) == 0);
            CHECK(message.find(std::string("\"") + row.character + "\"") != std::string::npos);
            CHECK(message.find(row.codePoint) != std::string::npos);
            CHECK(message.find("1251") != std::string::npos);
            DismissErrorBox(box);
            CHECK(WaitFor([&] { return ErrorBox(w.form) == nullptr; }));
            for (std::size_t i = 0; i < names.size(); ++i)
                CHECK(ReadWholeFile(maps / names[i]) == before[i]);
            CHECK(Entries(w.list) == read);
        }
        // Until it is pressed, an old name that can't be stored matches nothing.
        SetText(w.oldName, L"caf\u00E9");
        CHECK(WaitFor([&] { return w.StatusText() == "0 of 3 files match"; }));
    }

    SUBCASE("A Cyrillic name is matched and stored as the code page's bytes") {
        Type(w.oldName, L"СТАРЫЙ");
        Type(w.newName, L"Новый лист");
        REQUIRE(WaitFor([&] { return AskedText(w.newName) == "Новый лист"; }));
        // Only a.map counts: each letter of c.map's name is 0x20 above its capital in 1251, such
        // as D1 and F1, and the match keeps them apart.
        CHECK(WaitFor([&] { return w.StatusText() == "1 of 3 files match"; }));
        PressKey(w.button, VK_RETURN);
        CHECK(WaitFor([&] { return w.StatusText() == "1 file renamed. Ctrl+Z takes it back"; }));
        // The new field is 10 + 5 = 15 bytes against the old 11, so it covers the old one whole
        // and no tail of it is expected.
        CHECK(ReadWholeFile(maps / "a.map") == MapBytes(Field(kNew1251)));
        CHECK(ReadWholeFile(maps / "b.map") == before[1]);
        CHECK(ReadWholeFile(maps / "c.map") == before[2]);
        CHECK(Entries(w.list) ==
              std::vector<std::string>{"a.map \\ Новый лист", "b.map \\ OLD", "c.map \\ старый"});
    }
}
