// The test program's start: doctest's runner, and CTest's code for a run that was skipped.

#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

bool RunWasSkipped();

int main(int argc, char **argv)
{
    doctest::Context context(argc, argv);
    const int result = context.run();
    if (context.shouldExit() || result != 0)
        return result;
    return RunWasSkipped() ? 77 : 0;
}
