/*
 * Deals file names into slices and reads each slice on its own thread with BaselineRead. The
 * dealing is separate so that it can be done before the clock starts.
 */
#include "ThreadedFloor.h"

#include "Baselines.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

std::vector<std::vector<std::string>> DealNames(const std::vector<std::string> &names,
                                                std::size_t threads)
{
    std::vector<std::vector<std::string>> slices(std::min(threads, names.size()));
    // Five names over two threads give 0, 2, 4 and 1, 3. Without names there are no slices, and
    // the loop with its division doesn't run.
    for (std::size_t i = 0; i < names.size(); ++i)
        slices[i % slices.size()].push_back(names[i]);
    return slices;
}

std::size_t ReadThreaded(const std::string &directory,
                         const std::vector<std::vector<std::string>> &slices)
{
    std::atomic<std::size_t> checksum{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    std::vector<std::thread> readers;
    readers.reserve(slices.size());
    for (const std::vector<std::string> &slice : slices)
        readers.emplace_back([&, &names = slice] {
            try {
                checksum += BaselineRead(directory, names);
            } catch (...) {
                // The exchange lets one thread alone write failure; the joins below make it
                // visible before it is read.
                if (!failed.exchange(true))
                    failure = std::current_exception();
            }
        });
    for (std::thread &reader : readers)
        reader.join();
    if (failure)
        std::rethrow_exception(failure);
    return checksum.load();
}
