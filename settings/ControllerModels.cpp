/*
 * Keeps one fixed data set per known controller model and builds the window title from the chosen
 * one; a kind without a case, such as 3, gets the set with an empty suffix, so its title is the
 * bare application name.
 */
#include "ControllerModels.h"

const ControllerModelInfo &modelInfo(int kind)
{
    static const ControllerModelInfo lx710 { " LX-710 v1.1", true, false, { 4.0, 0.6, 0.35 },
        { 6.5, 1.3, 0.7 } };
    static const ControllerModelInfo lx720 { " LX-720 v2.1", true, false, { 6.5, 1.2, 0.6 },
        { 8.0, 2.0, 1.0 } };
    static const ControllerModelInfo lq { " LQ v1.0", true, true, { 4.0, 1.2, 0.6 },
        { 8.0, 2.0, 1.0 } };
    static const ControllerModelInfo other { "", false, true, { 5.0, 0.7, 0.35 },
        { 8.0, 2.0, 1.0 } };
    switch (kind) {
    case 1:
        return lx710;
    case 2:
        return lx720;
    case 4:
        return lq;
    default:
        return other;
    }
}

#include "Messages.h"

QString ModelTitle(int kind)
{
    return Messages::text(Msg::AppName) + QString::fromLatin1(modelInfo(kind).titleSuffix);
}
