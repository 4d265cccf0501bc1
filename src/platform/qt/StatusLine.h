#pragma once

// The status line: one quiet line of text, and beside it a progress bar while a long pass
// runs. It only reports: it takes no keyboard focus and asks nothing.

#include <QString>
#include <QWidget>

#include <cstddef>

class QLabel;
class QProgressBar;

class TStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit TStatusLine(QWidget *parent = nullptr);

    // Shows text with the bar at done of total.
    void ShowProgress(const QString &text, std::size_t done, std::size_t total);
    // Shows text alone, the bar hidden.
    void ShowMessage(const QString &text);
    QString Text() const;

    // Keeps the right edge rightMargin pixels short of the parent's right edge as the parent
    // is resized; the left edge stays where it is placed.
    void FollowParentWidth(int rightMargin);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FitParentWidth();

    QLabel *text_;
    QProgressBar *bar_;
    int rightMargin_ = -1; // < 0: the width stays as set
};
