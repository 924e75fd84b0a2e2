#pragma once

// The window's long style sheets, kept as .qss files in the styles resource (forms/styles/).

#include <QString>

namespace forms {

/// The style sheet in ":/styles/<name>.qss" as widgets are given it: the file's lines joined
/// without line breaks and its comments left out, so each rule can sit on a line of its own
/// while the applied text stays the compact one. Each file is read once; a name without a file
/// gives an empty sheet (and a warning).
QString styleSheet(const QString &name);

} // namespace forms
