#pragma once

// The receive steps as they read on the hex text of the buffer (start pattern, length byte, the
// frames an arrival completes, the cut at start patterns): the model that the byte-wise framer must
// match. It works on hex text and hands its rows back as bytes, as the framer does. Header-only and
// QtCore-only, so the tests and the receive fuzzer share it.

#include "codec/hextext.h"
#include "serial/receiveframer.h"
#include "support/referencecut.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class HexTextModel
{
public:
    /// Appends one read and returns the rows it completes, as the window's buffer would.
    QVector<serial::ReceivedRow> feed(const QByteArray &bytes, const QString &pattern)
    {
        QVector<serial::ReceivedRow> rows;
        buffer += bytes;
        const QString text = codec::hexBytes(buffer);
        if (text.left(5) != pattern) {
            rows.append({false, bytesOf(text)});
            buffer.clear();
            expected = 0;
            return rows;
        }
        if (expected == 0) {
            if (text.size() <= 6)
                return rows;
            expected = text.mid(6, 2).toInt(nullptr, 16) + 3;
        }
        if (buffer.size() < expected)
            return rows; // the first frame is not complete yet
        const reference::ArrivalCut cut = reference::arrivalHex(text, pattern);
        for (const QString &piece : cut.framed)
            rows.append({true, bytesOf(piece)});
        buffer = bytesOf(cut.kept);
        expected = cut.kept.size() > 6 ? cut.kept.mid(6, 2).toInt(nullptr, 16) + 3 : 0;
        return rows;
    }

    QByteArray buffer;
    int expected = 0;

private:
    static QByteArray bytesOf(const QString &hexText)
    {
        return QByteArray::fromHex(hexText.toLatin1());
    }
};
