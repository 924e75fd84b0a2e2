#include "commandrow/commandrow.h"

#include "codec/framecodec.h"
#include "codec/hextext.h"

namespace commandrow {

bool isDelayRow(const QString &commandText)
{
    return commandText.startsWith(delayPrefix(), Qt::CaseSensitive);
}

bool isDelayWithPause(const QString &commandText)
{
    return isDelayRow(commandText) && commandText.size() > delayPrefix().size();
}

int delayMilliseconds(const QString &commandText)
{
    bool ok = false;
    const int ms = commandText.mid(delayPrefix().size()).toInt(&ok, 10);
    return ok ? ms : 0;
}

bool isDelayOrder(const QString &order)
{
    return order == delayPrefix();
}

QString crcText(const QString &commandText)
{
    QString text = commandText;
    text.remove(QLatin1Char(' '));
    const quint16 crc = codec::crcOfHexText(text);
    return codec::hexNumber(crc & 0xFF, 2) + codec::hexNumber(crc >> 8, 2);
}

QString crcCellText(const QString &commandText)
{
    QString text = commandText;
    text.remove(QLatin1Char(' '));
    // The prefix test looks at the joined text, so an Order "+" with an Addr "+1" also reads as a
    // delay.
    return (text.isEmpty() || isDelayRow(text)) ? QString() : crcText(text);
}

QString RowCells::text(Column column) const
{
    switch (column) {
    case NameColumn:
        return name;
    case OrderColumn:
        return order;
    case AddrColumn:
        return addr;
    case DataColumn:
        return data;
    case CrcColumn:
        return crc;
    default:
        return QString();
    }
}

bool RowCells::operator==(const RowCells &other) const
{
    return name == other.name && checked == other.checked && order == other.order &&
           addr == other.addr && data == other.data && crc == other.crc;
}

bool isEditable(Column column)
{
    return column == NameColumn || column == OrderColumn || column == AddrColumn ||
           column == DataColumn;
}

RowCells emptyRow()
{
    return RowCells();
}

RowCells delayRow()
{
    RowCells cells;
    cells.name = QStringLiteral("Daley(ms)");
    cells.order = delayPrefix();
    cells.data = QStringLiteral("1000");
    return cells;
}

RowCells rowFromFields(const QStringList &fields)
{
    RowCells cells;
    cells.name = fields.value(0);
    cells.order = fields.value(1);
    if (isDelayOrder(cells.order)) {
        cells.data = fields.value(2);
    } else {
        cells.addr = fields.value(2);
        cells.data = fields.value(3);
        // Loaded rows always show a CRC, FFFF for an empty command.
        cells.crc = crcText(cells.order + cells.addr + cells.data);
    }
    return cells;
}

} // namespace commandrow
