#pragma once

// Our own code on the paths that the benchmark measures, driven the way the program drives
// it: a directory change refills the map list and then runs the decoration pass, and the
// button runs the rename pass.

#include "platform/FileItems.h"

#include <memory>
#include <string>
#include <vector>

class TOurPaths {
public:
    // Opens at the working directory, as the program does at start-up.
    TOurPaths(int &argc, char **argv);
    ~TOurPaths();
    TOurPaths(const TOurPaths &) = delete;
    TOurPaths &operator=(const TOurPaths &) = delete;

    // What is measured: "window" when the real widgets are driven, "core" without them.
    static const char *Subject();

    // The map list's refill for directory, with everything that it sets off.
    void Refill(const std::string &directory);
    // The decoration pass over the list as it stands.
    void Decorate();
    // The rename pass with the two names as typed.
    void Rename(const std::string &oldName, const std::string &newName);
    // Ctrl+Z: the newest rename taken back.
    void Undo();
    // A whole directory change: refill, then decoration.
    void ChangeDirectory(const std::string &directory);
    // The old name typed (ASCII), with everything that sets off: the entries that the rename
    // would write are counted, and drawn in bold on the shown page.
    void TypeOldName(const std::string &oldName);

    const TFileItems &Items() const;

    // Scrolls the shown list from top to bottom a page at a time, painting each page, and
    // gives the seconds that each page took. Empty where it isn't measured: without a list,
    // and on Windows, where it goes with the memory measure that the system doesn't offer.
    std::vector<double> ScrollThrough();

private:
    struct State;
    std::unique_ptr<State> state_;
};
