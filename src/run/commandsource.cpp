/*
 * Turns a loaded command file into parallel lists for the loop, passing the reader's error, notice
 * and bad expectations on to the caller.
 */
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
    for (const files::ExpectationProblem &problem : load.badExpectations)
        source.badExpectations << problem.text();
    for (int i = 0; i < load.rows.size(); ++i) {
        // The row's command text as the loop reads it from the table.
        const QString text = load.commandText(i);
        if (!sending::isLoopCommand(text))
            continue;
        // Appended together so that one index serves all three lists: if the second of three rows
        // is skipped, the third row's entries all land at index 1.
        source.texts << text;
        source.names << load.rowCells(i).name;
        source.expectations << load.expectation(i);
    }
    return source;
}

} // namespace run
