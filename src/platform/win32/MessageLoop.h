#pragma once

// What the window procedures hand to the message loop: a window procedure only notes what
// happened and queues the handler, and the loop runs it in its own frame, so whatever the
// handler raises reaches the error box without passing through the system's code.

#include <exception>
#include <functional>

// Queues handler to run from the message loop, after the messages already waiting.
void PostToLoop(std::function<void()> handler);
// Queues a failure noted where it could not be shown, to reach the error box from the loop.
void PostFailure(std::exception_ptr failure);
// Runs the queued handlers, in order, each failure to the error box; from the loop only.
void RunQueued();
// Shows failure in the error box, owned by the main window.
void ShowFailure(std::exception_ptr failure);
// The main window (HWND), once made: it owns the error box and wakes the loop.
void SetMainWindow(void *hwnd);
void *MainWindow();
// The message that wakes the loop for queued handlers.
inline constexpr unsigned kRunQueuedMessage = 0x8000 + 1; // WM_APP + 1
// Whether a pass holds the window: input is then kept from the controls.
bool PassRunning();
// The window was asked to close while a pass holds it: the pass stops as at Escape, and the
// window is closed once the pass has ended.
void CloseAfterPass();
