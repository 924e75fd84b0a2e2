#pragma once

#include <QRect>
#include <QScrollBar>

namespace table {

/// A scroll bar that repaints only when what it shows changes: a log that grows by thousands of
/// rows a second changes its range at every follow, but once its handle is at its least height
/// at the bottom, the handle stays where it was painted. A transparent track (the tables' style
/// sheet) makes each repaint a repaint of every widget under the bar.
class SteadyScrollBar : public QScrollBar
{
public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    /// Paint events received (for tests).
    int paints() const { return m_paints; }

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    /// What a paint shows of the bar's state: the handle's place and size, and whether the
    /// value is at either end (a style may draw the arrows differently there).
    struct Shown
    {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Shown &other) const
        {
            return handle == other.handle && atMinimum == other.atMinimum &&
                   atMaximum == other.atMaximum;
        }
    };
    Shown shown() const;

    Shown m_painted;
    bool m_hasPainted = false;
    bool m_settlePending = false; ///< a look at the bar is queued
    int m_paints = 0;
};

} // namespace table
