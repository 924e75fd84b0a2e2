#pragma once

// How often the message log's view follows new rows. Plain code (QtCore only).

#include <QtGlobal>

namespace files {

/// The view follows a stream of rows at most this often.
constexpr qint64 kFollowMinSpacingMs = 100;
/// Following may take at most one part in this many of the time. It costs more as the log
/// grows: after rows are added, the view places every row again (a few ms for millions).
constexpr qint64 kFollowCostShare = 40;

/// While a device streams (the link reads it in holds), the view follows at most once a second:
/// nobody reads thousands of rows a second, and each follow repaints the whole view. When the
/// stream stops, the view follows at once.
constexpr qint64 kStreamFollowSpacingMs = 1000;

/// The least time between two follows when the last one took `lastFollowCostUs`, while a device
/// streams or not.
constexpr qint64 followSpacingMs(qint64 lastFollowCostUs, bool streaming = false)
{
    const qint64 least = streaming ? kStreamFollowSpacingMs : kFollowMinSpacingMs;
    const qint64 spacing = (kFollowCostShare * qMax<qint64>(0, lastFollowCostUs) + 999) / 1000;
    return spacing > least ? spacing : least;
}

} // namespace files
