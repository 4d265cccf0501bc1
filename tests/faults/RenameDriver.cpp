// A rename pass in a process of its own, for tests that kill one part-way or run two at once.
//
//     maprsc_rename_driver <directory> <old name> <new name> [--undo]
//
// Lists the directory's map files and decorates them, prints "ready", waits for a byte (or
// the end) on its input, runs the rename pass, then prints "done", or "failed: <message>"
// and exits with 1. With --undo it renames before it says "ready", and takes that rename
// back once let go.

#include "maplist/Passes.h"
#include "maplist/RenameHistory.h"
#include "platform/Search.h"

#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>

namespace {

void Say(const std::string &line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    const bool undo = argc == 5 && std::string(argv[4]) == "--undo";
    if (argc != 4 && !undo) {
        std::fputs("usage: maprsc_rename_driver <directory> <old name> <new name> [--undo]\n",
                   stderr);
        return 2;
    }
    TFileItems items;
    TRenameHistory history;
    try {
        items.Assign(argv[1], FindFiles(argv[1], "*.map;*.sit"));
        RunDecorationPass(items);
        if (undo)
            RunRenamePass(items, argv[2], argv[3], nullptr, &history);
        Say("ready");
        char go = 0;
        while (read(STDIN_FILENO, &go, 1) < 0) {
        }
        if (undo)
            RunUndoPass(items, history);
        else
            RunRenamePass(items, argv[2], argv[3]);
    } catch (const std::exception &error) {
        Say(std::string("failed: ") + error.what());
        return 1;
    }
    Say("done");
    return 0;
}
