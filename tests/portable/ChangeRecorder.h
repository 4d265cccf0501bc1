#pragma once

// A listener that writes down what a file list's items report, for tests of who is told what.

#include "platform/FileItems.h"

#include <string>
#include <vector>

class TChangeRecorder final : public TFileItems::Listener {
public:
    void ItemsReset() override { calls.push_back("reset"); }
    void ItemsChanged(std::size_t first, std::size_t last) override
    {
        calls.push_back("changed " + std::to_string(first) + "-" + std::to_string(last));
    }

    std::vector<std::string> calls;
};
