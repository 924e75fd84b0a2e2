#pragma once

// Message-log rows: how a logged frame is cut into the cells of a Send or Receive row, and how a
// logged row becomes a line of the saved log. Plain code (QtCore only). Where the fields lie is
// codec/framelayout.h; here is only how their hex text is shown.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

namespace files {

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

/// Where the hex text of a frame of `frameSize` bytes (at least codec::kSmallestFieldedFrame)
/// is cut into the Header, Length, Order, Data and CRC cells: the character positions at which
/// Length, Order, Data and CRC begin. Length and Order begin with the blank that ends the byte
/// before them, and so does Data; CRC begins right after Data's last blank, so the cells are
/// Header "5A A5", Length " 06", Order " 01", Data " 02 03 04 " and CRC "AB CD ". With the CRC
/// off, CRC begins at the text's end.
std::array<int, 4> hexTextCuts(int frameSize, bool crcEnabled);

/// The cells of a logged frame's bytes, cut into their fields. A frame too short to have every
/// field (fewer than codec::kSmallestFieldedFrame bytes) is cut at the fixed places of its hex
/// text, as splitFrameText does.
MessageCells messageCells(const QByteArray &frame, bool crcEnabled);

/// The five pieces of a text, cut at the fixed character places of a frame's hex text: after the
/// start bytes (5), after the length byte (9), after the order byte (13) and before the last two
/// bytes (length - 6, counted after the first three cuts). The pieces keep the blanks of the
/// text. A text too short for a cut is padded with blanks up to it, so there are always five
/// pieces; a "/" inside the text is ordinary text and does not cut it.
QStringList splitFrameText(const QString &text);

/// The cells of a text that is not the hex text of bytes, cut by splitFrameText.
MessageCells messageCellsOfText(const QString &text, bool crcEnabled);

/// A received text with every line feed removed (received rows are logged as if there were
/// none). Only texts handed to the log as text have any: hex text made from bytes never does.
QString withoutLineFeeds(const QString &text);

/// One line of the saved log, without its line end: the six cell texts joined by one blank.
/// Missing cells count as empty text.
QString messageLogLine(const QStringList &cellTexts);

} // namespace files
