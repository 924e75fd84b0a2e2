#include "run/commandsource.h"

#include "files/commandfile.h"
#include "send/sendplan.h"

namespace run {

CommandSource readCommandSource(const QString &fileName)
{
    const files::CommandFileLoad load = files::readCommandFile(fileName);
    CommandSource source;
    source.error = load.error;
    source.notice = load.notice;
    for (int i = 0; i < load.rows.size(); ++i) {
        // The row's command text as the loop reads it from the table.
        const QString text = load.commandText(i);
        if (sending::isLoopCommand(text))
            source.texts << text;
    }
    return source;
}

} // namespace run
