// What the window tells about the pending records of saves that did not
// finish: a record kept for the settings a save left unstored, and a record
// that cannot be used (set aside or left alone). Texts only, in the language
// in use.
#pragma once

#include "ControllerSession.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace RecordMessages
{

// `captions`: the settings of the earlier save still not stored, as the
// window names them; `saved`: when that save began (UTC).
QString unfinishedKept(const QStringList &captions, const QDateTime &saved);
QString trouble(const PendingRecordTrouble &trouble);

} // namespace RecordMessages
