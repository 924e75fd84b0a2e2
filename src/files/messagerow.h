#pragma once

// Message-log rows: how the hex text of one logged frame is cut into the cells of a Send or
// Receive row, and how a logged row becomes a line of the saved log. Plain code (QtCore only).

#include <QString>
#include <QStringList>

namespace files {

/// The five pieces of a frame's hex text, cut at fixed character positions: after the start
/// bytes (5), after the length byte (9), after the order byte (13) and before the last two
/// bytes (length - 6, counted after the first three cuts). The pieces keep the blanks of the
/// hex text. A text too short for a cut is padded with blanks up to it, so there are always
/// five pieces; a "/" inside the text is ordinary text and does not cut it.
QStringList splitFrameText(const QString &hexText);

/// The texts of the Header, Length, Order, Data and CRC cells of a logged frame. With the CRC
/// off the last two pieces are joined into Data and the CRC cell is left alone.
struct MessageCells
{
    QString header;
    QString length;
    QString order;
    QString data;
    QString crc; ///< meaningful only when hasCrc
    bool hasCrc = true;
};
MessageCells messageCells(const QString &hexText, bool crcEnabled);

/// A received text with every line feed removed (received rows are logged as if there were
/// none).
QString withoutLineFeeds(const QString &text);

/// One line of the saved log, without its line end: the six cell texts joined by one blank.
/// Missing cells count as empty text.
QString messageLogLine(const QStringList &cellTexts);

} // namespace files
