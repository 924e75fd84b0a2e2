#pragma once

// Names in the two encodings command files come in: UTF-8 (what the program writes) and GBK
// (what older versions wrote). Each name is tried alone, after an ASCII word and a blank, and
// glued to ASCII letters and digits, as names in command files are. Shared by the reader's test
// and the load-and-save test.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextCodec>
#include <QVector>

struct EncodedName
{
    QString label;    ///< e.g. "GBK 'Set 模式'"
    QString text;     ///< the name as its writer meant it
    QByteArray bytes; ///< the name as it stands in the file
    bool knownWrong;  ///< read wrongly by the line decoder (see docs/command-files.md, "Encodings")
};

/// The cases the line decoder reads wrongly, by label; docs/command-files.md explains why.
inline QStringList knownWrongLabels()
{
    // GBK 梅 (C3 B7) is UTF-8 ÷; UTF-8 é (C3 A9) and α (CE B1) are GBK 茅 and 伪, common
    // ideographs, and a lone accented or Greek letter is the less likely reading.
    return {QStringLiteral("GBK '梅'"),      QStringLiteral("GBK 'Set 梅'"),
            QStringLiteral("GBK '梅X2'"),    QStringLiteral("UTF-8 'é'"),
            QStringLiteral("UTF-8 'Set é'"), QStringLiteral("UTF-8 'α'"),
            QStringLiteral("UTF-8 'Set α'"), QStringLiteral("UTF-8 'αX2'")};
}

/// True when `text`, written in UTF-8 (as this program saves), reads back as something else.
inline bool utf8ReadsWrongly(const QString &text)
{
    return knownWrongLabels().contains(QStringLiteral("UTF-8 '%1'").arg(text));
}

inline QVector<EncodedName> encodingTable()
{
    const QStringList names{QStringLiteral("读取"), QStringLiteral("写"), QStringLiteral("模式"),
                            QStringLiteral("温度"), QStringLiteral("Température"),
                            QStringLiteral("Привет"), QStringLiteral("Ä"), QStringLiteral("÷"),
                            // Beyond the set above: where the two readings collide.
                            QStringLiteral("10Ω"), QStringLiteral("梅"), QStringLiteral("é"),
                            QStringLiteral("α")};
    const QStringList forms{QStringLiteral("%1"), QStringLiteral("Set %1"), QStringLiteral("%1X2")};
    const QStringList wrong = knownWrongLabels();
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    QVector<EncodedName> table;
    for (const QString &name : names) {
        for (const QString &form : forms) {
            const QString text = form.arg(name);
            const QString utf8Label = QStringLiteral("UTF-8 '%1'").arg(text);
            table.append({utf8Label, text, text.toUtf8(), wrong.contains(utf8Label)});
            // GBK holds no A with diaeresis: no older file can hold that name.
            QTextCodec::ConverterState state;
            const QByteArray gbkBytes = gbk->fromUnicode(text.constData(), text.size(), &state);
            if (state.invalidChars != 0)
                continue;
            const QString gbkLabel = QStringLiteral("GBK '%1'").arg(text);
            table.append({gbkLabel, text, gbkBytes, wrong.contains(gbkLabel)});
        }
    }
    return table;
}
