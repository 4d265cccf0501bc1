#pragma once

// The status line: one quiet line of text, and beside it a progress bar while a long pass
// runs. It only reports: it takes no keyboard focus and asks nothing. What it shows is also
// announced to assistive technology, each change once: a message once the line has stayed on
// it a moment (so a count that follows typing is said when the typing pauses), a pass's
// progress at most every few seconds, and a pass's outcome at once.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstddef>

class QProgressBar;
class TStatusText;

class TStatusLine : public QWidget {
    Q_OBJECT
public:
    // How long the line stays on a message before it is announced, and how long between two
    // announcements of a pass's progress.
    static constexpr int kQuietPauseMs = 700;
    static constexpr int kProgressIntervalMs = 3000;

    explicit TStatusLine(QWidget *parent = nullptr);

    // Shows text with the bar at done of total.
    void ShowProgress(const QString &text, std::size_t done, std::size_t total);
    // Shows text alone, the bar hidden.
    void ShowMessage(const QString &text);
    // Shows how a pass ended, the bar hidden, and announces it even where the text is the
    // one shown before.
    void ShowOutcome(const QString &text);
    QString Text() const;
    // Shows text alone, as ShowMessage does, and paints it now: for work that lets nothing be
    // painted until it ends.
    void ShowMessageNow(const QString &text);
    // The bar, shown while a pass reports its progress.
    QProgressBar *Bar() const { return bar_; }

    // Keeps the right edge rightMargin pixels short of the parent's right edge as the parent
    // is resized; the left edge stays where it is placed.
    void FollowParentWidth(int rightMargin);

signals:
    // The text has been announced to assistive technology, as it is announced.
    void Announced(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetText(const QString &text);
    void Announce(const QString &text);
    void FitParentWidth();

    TStatusText *text_;
    QProgressBar *bar_;
    int rightMargin_ = -1; // < 0: the width stays as set
    QTimer quietPause_;
    QElapsedTimer progressShown_; // since the last progress announced, or the first shown
    QString announced_;
};

// Says on line what is being done, painted at once, for as long as it lives. Then the line
// says what it said before, unless something meanwhile (a pass that reported) has told it
// more. Without a line, nothing shows.
class TBusyShown {
public:
    TBusyShown(TStatusLine *line, const QString &what);
    ~TBusyShown();
    TBusyShown(const TBusyShown &) = delete;
    TBusyShown &operator=(const TBusyShown &) = delete;

private:
    QPointer<TStatusLine> line_;
    QString what_;
    QString before_;
};
