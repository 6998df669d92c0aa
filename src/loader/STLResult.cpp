// The reasons of a load in words.

#include "STLResult.h"

#include <QString>

QString STLRead::describe(const Result& result)
{
    switch (result.cause) {
    case Cause::Loaded: return QStringLiteral("loaded");
    case Cause::Missing: return QStringLiteral("missing");
    case Cause::NotRegular: return QStringLiteral("not a regular file");
    case Cause::NoPermission: return QStringLiteral("no permission to read it");
    case Cause::Damaged:
        // Lines count from 1, so 0 means no line is known; a binary failure carries 0 and falls
        // through to the byte counts.
        if (result.line > 0)
            return QStringLiteral("damaged at line %1").arg(result.line);
        // Each arg() fills the lowest marker left, so the call order matters: 12, 584 and 10 give
        // "its count says 12 facets, its 584 bytes hold 10".
        if (result.bytes > 0)
            return QStringLiteral("damaged: its count says %1 facets, its %2 bytes hold %3")
                .arg(result.announced)
                .arg(result.bytes)
                .arg(result.held);
        return QStringLiteral("damaged");
    case Cause::CutShort:
        // The line is where the open facet began, not where the text ran out.
        return QStringLiteral("cut short: the facet begun at line %1 does not end").arg(result.line);
    case Cause::Changed: return QStringLiteral("changed while read");
    case Cause::TooLarge: return QStringLiteral("too large for the memory left");
    case Cause::Unreadable: return QStringLiteral("a read failed");
    case Cause::Empty: return QStringLiteral("an empty model, no facets to draw");
    case Cause::NotLocal: return QStringLiteral("not a local file");
    case Cause::Cancelled: return QStringLiteral("cancelled");
    }
    // Reached only by a value no case matches, and gives a null string.
    return QString();
}
