#include "forms/stylesheets.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcStyles, "portolan.styles")

static void registerStyles()
{
    // The style sheets live in a static library; register them before the first is read.
    Q_INIT_RESOURCE(styles);
}

namespace {

/// The sheet's rules from the file's text: comment lines ("/* ... */", possibly over several
/// lines) are dropped and the other lines joined as they are.
QString joinRules(const QString &text)
{
    QString sheet;
    bool inComment = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (!inComment && trimmed.startsWith(QLatin1String("/*")))
            inComment = true;
        if (inComment) {
            inComment = !trimmed.endsWith(QLatin1String("*/"));
            continue;
        }
        sheet += line;
    }
    return sheet;
}

} // namespace

namespace forms {

QString styleSheet(const QString &name)
{
    static QHash<QString, QString> loaded;
    const auto found = loaded.constFind(name);
    if (found != loaded.constEnd())
        return found.value();
    registerStyles();
    QFile file(QStringLiteral(":/styles/%1.qss").arg(name));
    QString sheet;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        sheet = joinRules(QString::fromUtf8(file.readAll()));
    else
        qCWarning(lcStyles) << "no style sheet" << name;
    loaded.insert(name, sheet);
    return sheet;
}

} // namespace forms
