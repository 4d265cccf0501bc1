/*
 * Gives a running pass its turns by the clock and words its progress. Begin sets a countdown that
 * BeforeFile runs down; at zero Look reads the clock and, if a turn is due, asks Turn whether to
 * go on. The text functions keep no state.
 */
#include "PassMonitor.h"

void TPassMonitor::Begin(std::size_t total)
{
    total_ = total;
    done_ = 0;
    entry_ = kNoEntry;
    begun_ = true;
    finished_ = false;
    stopped_ = false;
    note_ = {};
    untilLook_ = 1;
    lastLook_ = TClock::now();
    nextTurn_ = lastLook_ + firstTurn_;
}

void TPassMonitor::Finish(std::size_t done)
{
    done_ = done;
    entry_ = kNoEntry;
    finished_ = true;
}

bool TPassMonitor::Look()
{
    TClock::time_point now = TClock::now();
    // Four files in 0.8 ms count as quick, and the next look waits filesPerLook_ files; at 1 ms or
    // more it comes before the next one.
    untilLook_ = now - lastLook_ < kQuickFiles ? filesPerLook_ : 1;
    lastLook_ = now;
    if (now < nextTurn_)
        return true;
    const bool goOn = Turn();
    // Counted from the turn's end, so that a slow turn does not leave the pass no time, and
    // the turn's own time is not taken for the files'.
    now = TClock::now();
    nextTurn_ = now + interval_;
    lastLook_ = now;
    if (!goOn)
        stopped_ = true;
    return goOn;
}

std::string GroupedCount(std::size_t count)
{
    std::string digits = std::to_string(count);
    // Goes leftwards, so an insertion doesn't shift the places still to come: 1234567 gets a comma
    // at 4, then at 1.
    for (std::size_t end = digits.size(); end > 3; end -= 3)
        digits.insert(end - 3, 1, ',');
    return digits;
}

namespace {

const char *Doing(TPassKind kind)
{
    switch (kind) {
    case TPassKind::Reading:
        return "Reading ";
    case TPassKind::Renaming:
        return "Renaming ";
    case TPassKind::Restoring:
        return "Restoring ";
    }
    return "";
}

const char *Done(TPassKind kind)
{
    switch (kind) {
    case TPassKind::Reading:
        return "read";
    case TPassKind::Renaming:
        return "renamed";
    case TPassKind::Restoring:
        return "restored";
    }
    return "";
}

} // namespace

std::string ProgressText(TPassKind kind, std::size_t done, std::size_t total)
{
    return Doing(kind) + GroupedCount(done) + " of " + GroupedCount(total);
}

std::string FinishedText(TPassKind kind, std::size_t done)
{
    return GroupedCount(done) + (done == 1 ? " file " : " files ") + Done(kind);
}

std::string StoppedText(std::size_t done, std::size_t total)
{
    // The noun follows total, not done: "1 of 5 files".
    return "Stopped after " + GroupedCount(done) + " of " + GroupedCount(total) +
           (total == 1 ? " file" : " files");
}
