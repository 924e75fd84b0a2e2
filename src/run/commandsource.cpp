#include "run/commandsource.h"

#include "commandrow/commandrow.h"
#include "files/commandfile.h"
#include "files/textload.h"
#include "send/sendplan.h"

namespace run {

CommandSource readCommandSource(const QString &fileName)
{
    CommandSource source;
    const files::FileBytes file = files::readRegularFile(fileName, files::kMaxCommandFileBytes);
    const QString tooLarge =
        QStringLiteral("Command file too large! At most %1 commands and %2 MB.")
            .arg(files::kMaxCommandRows)
            .arg(files::kMaxCommandFileBytes / (qint64{1024} * 1024));
    if (file.status == files::ReadStatus::Failed) {
        source.error = QStringLiteral("Read fail,please check the path!");
        return source;
    }
    if (file.status == files::ReadStatus::TooLarge) {
        source.error = tooLarge;
        return source;
    }
    const files::LoadedCommands loaded = files::loadCommandFile(file.bytes);
    if (loaded.rows.size() > files::kMaxCommandRows) {
        source.error = tooLarge;
        return source;
    }
    if (loaded.hasInvalidLine)
        source.notice = QStringLiteral("Input Register:Invalid format!");
    for (const QStringList &fields : loaded.rows) {
        // The row as the table would hold it, and its command text as the loop reads it.
        const commandrow::RowCells cells = commandrow::rowFromFields(fields);
        const QString text = cells.order + cells.addr + cells.data;
        if (sending::isLoopCommand(text))
            source.texts << text;
    }
    return source;
}

} // namespace run
