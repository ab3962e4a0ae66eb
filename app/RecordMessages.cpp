/*
 * Composes the messages about pending save records from the arguments alone, looking each text up
 * by key with its English wording beside it. trouble() picks one of three texts, and the order of
 * its tests decides which.
 */
#include "RecordMessages.h"

#include "FeatureTexts.h"

#include <QLocale>

namespace RecordMessages
{

QString unfinishedKept(const QStringList &captions, const QDateTime &saved)
{
    // Both values go into one arg() call, which fills the places in a single pass: a "%1" inside a
    // caption stays as it is.
    return FeatureTexts::text("records.kept",
        "The save that began on %1 and did not finish is still not complete: %2. Its record is "
        "kept for these settings; when this controller is connected again, you can finish it.")
        .arg(QLocale().toString(saved.toLocalTime(), QLocale::ShortFormat),
            captions.join(QStringLiteral("; ")));
}

QString trouble(const PendingRecordTrouble &trouble)
{
    // Tested first, so a newer record gets this text whatever its reason or set-aside path hold.
    if (trouble.newer)
        return FeatureTexts::text("records.newer",
            "The record of an unfinished save to this controller was written by a newer version "
            "of this program (%1). It is left as it is, and no save is offered from it.")
            .arg(trouble.path);
    // An empty set-aside path means the record is still in its old place, so that path is named.
    if (trouble.setAsidePath.isEmpty())
        return FeatureTexts::text("records.notMoved",
            "The record of an unfinished save to this controller cannot be used (%1), and it "
            "cannot be moved aside either: it stays at %2.")
            .arg(trouble.reason, trouble.path);
    return FeatureTexts::text("records.setAside",
        "The record of an unfinished save to this controller cannot be used (%1). It was moved "
        "aside, not deleted: %2")
        .arg(trouble.reason, trouble.setAsidePath);
}

} // namespace RecordMessages
