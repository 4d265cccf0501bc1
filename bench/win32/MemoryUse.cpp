#include "MemoryUse.h"

// Windows keeps a process's peak working set but offers no way to lower it again, so the
// memory of one directory can't be told apart from what came before it: not measured here.

std::optional<TMemoryRow> MeasureMemory(const std::string &, std::size_t, const std::string &,
                                        const std::string &)
{
    return std::nullopt;
}

std::optional<int> RunMemoryChild(int, char **) { return std::nullopt; }
