#include "table/steadyscrollbar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace table {

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{}

SteadyScrollBar::Shown SteadyScrollBar::shown() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Shown now;
    now.handle =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    now.atMinimum = value() == minimum();
    now.atMaximum = value() == maximum();
    return now;
}

void SteadyScrollBar::sliderChange(SliderChange change)
{
    if (change == SliderOrientationChange || !m_hasPainted) {
        QScrollBar::sliderChange(change);
        return;
    }
    // A view changes the range, the steps and the value in one go (a follow: more rows, then
    // the bottom again); the bar is looked at once they are all set, and repainted only if it
    // would not look as painted.
    if (m_settlePending)
        return;
    m_settlePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_settlePending = false;
            if (!(shown() == m_painted))
                update();
        },
        Qt::QueuedConnection);
}

void SteadyScrollBar::paintEvent(QPaintEvent *event)
{
    QScrollBar::paintEvent(event);
    m_painted = shown();
    m_hasPainted = true;
    ++m_paints;
}

} // namespace table
