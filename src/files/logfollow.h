#pragma once

// When the message log's view follows new rows. Plain code (QtCore only).
//
// A follow costs the same however long the log is (only the rows on screen are placed), so
// its pace is a matter of what a reader can take in, not of what it costs.

#include <QtGlobal>

namespace files {

/// The view follows new rows this long after the first of them at the soonest: a row seldom
/// comes alone (a sent frame and its answer, a burst from Send All), and they show in one go.
constexpr qint64 kFollowGatherMs = 10;
/// The view follows a stream of rows at most this often: ten times a second reads as live.
constexpr qint64 kFollowSpacingMs = 100;
/// While a device streams (the link reads it in holds), the view follows at most once a second:
/// nobody reads thousands of rows a second, and each follow repaints the view. When the stream
/// stops, the view follows at once.
constexpr qint64 kStreamFollowSpacingMs = 1000;

/// How long after new rows come the view follows them, when it last followed
/// `sinceLastFollowMs` ago (negative: never) and the device streams or not.
constexpr qint64 followDelayMs(qint64 sinceLastFollowMs, bool streaming)
{
    const qint64 spacing = streaming ? kStreamFollowSpacingMs : kFollowSpacingMs;
    if (sinceLastFollowMs < 0 || sinceLastFollowMs >= spacing)
        return kFollowGatherMs;
    return qMax(kFollowGatherMs, spacing - sinceLastFollowMs);
}

} // namespace files
