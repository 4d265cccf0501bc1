#pragma once

// The program's start and end, the same on every system: the application object runs the
// message loop, and its default handler shows every exception that leaves an event handler
// in the error box, after which the window goes on working.

#include <functional>
#include <memory>

class TForm;

// Initialises the application, creates the main form with createMainForm, shows it and runs
// the message loop until the form is closed; gives the program's exit status. A failure
// while creating the form is shown in the error box and ends the program.
int RunApplication(int argc, char **argv,
                   const std::function<std::unique_ptr<TForm>()> &createMainForm);
