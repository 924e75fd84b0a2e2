#pragma once

// The JUnit XML report of a run of portolan-run (--junit FILE), as CI systems read it: one test
// suite, one test case per command row that expects a reply, failing with its counts and first
// reasons, its figures as properties; a run that went wrong otherwise (stopped, a lost port,
// commands not sent) adds a test case in error that says so. Written beside its target and moved
// over it whole. Plain code (QtCore only).

#include "run/rowverdicts.h"
#include "run/runreport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace run {

struct JUnitRun
{
    QString className;   ///< the command file's name without its folder and extension
    QString commandFile; ///< as given
    QString port;        ///< as given
    const RowVerdicts *rows = nullptr;
    RunReport report;
    QDateTime started;  ///< when the run began
    double seconds = 0; ///< how long it took
};

/// Why a report cannot be written to `fileName` (not a regular file, a folder that does not
/// exist or takes no file); empty when it can.
QString junitTargetProblem(const QString &fileName);

/// The report's XML.
QByteArray junitXml(const JUnitRun &run);

/// Writes the report to `fileName`; false with why.
bool writeJUnitReport(const QString &fileName, const JUnitRun &run, QString *error);

} // namespace run
