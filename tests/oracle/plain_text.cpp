// The text rules done the plain way.

#include "plain_text.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace PlainText {

bool forEachLine(const QString& path, const std::function<bool(const QString&)>& visit)
{
    QFile stream(path);
    if (!stream.open(QIODevice::ReadOnly))
        return false;
    while (!stream.atEnd()) {
        QByteArray raw = stream.readLine(0);
        const int nul = raw.indexOf('\0');
        if (nul >= 0)
            raw.truncate(nul);
        if (!visit(QString::fromLatin1(raw)))
            return false;
    }
    return true;
}

bool numbers(const QString& line, int start, double xyz[3])
{
    // Unicode properties, so that \s also takes 0x85 and 0xA0 as the
    // toolkit's classic regular expressions do.
    static const QRegularExpression separator(QStringLiteral("\\s+"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression indent(QStringLiteral("^\\s"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QStringList tokens = line.split(separator, Qt::KeepEmptyParts);
    if (!indent.match(line).hasMatch())
        tokens.prepend(QString());
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        xyz[i] = tokens.value(start + i).toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace PlainText
