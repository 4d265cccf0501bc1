/*
 * Hands RunApplication a factory for the main form, returning its result.
 */
#include "platform/Application.h"
#include "uMainUnit.h"

#include <memory>

int main(int argc, char **argv) {
    return RunApplication(argc, argv, [] { return std::make_unique<TForm1>(); });
}
