#pragma once

// A pass as the window runs it. While it lives: the wait cursor shows, mouse and keyboard
// input is discarded (Escape asks the pass to stop after the file in hand), and the
// controls' handler calls are held back. Each turn lets the event loop paint the window and
// answer the window system and assistive technology; once the pass has run a while, it also
// shows the progress in the status line. Nothing else runs. When it ends, the status line says how the pass ended, input
// that came meanwhile is discarded, and the held handler calls are raised again.

#include "maplist/PassMonitor.h"
#include "platform/qt/Controls.h"

#include <QElapsedTimer>

#include <memory>

class TFileListBox;
class TStatusLine;
class TInputDiscard;

// Whether a pass is running: its input is discarded, and what assistive technology asks of
// the controls (a press, a text, a line opened) is refused alike.
bool PassRunning();

class TPassProgress final : public TPassMonitor {
public:
    // A pass of the given kind over the entries of list, reported in status.
    TPassProgress(TPassKind kind, TFileListBox &list, TStatusLine &status);
    // Learns from the exceptions in flight whether the pass failed; catches nothing.
    ~TPassProgress() override;

protected:
    bool Turn() override;

private:
    void ShowChangedRowsInSight();
    QString Outcome(bool failed) const;

    TPassKind kind_;
    TFileListBox &list_;
    TStatusLine &status_;
    int exceptionsBefore_;
    QElapsedTimer running_;
    QElapsedTimer sinceProgress_; // since progress was last shown
    // Destroyed in reverse order: input is taken again, then the held calls run, then the
    // cursor comes back.
    TWaitCursor wait_;
    THandlerHold hold_;
    std::unique_ptr<TInputDiscard> input_;
};
