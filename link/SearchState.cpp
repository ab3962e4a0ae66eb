/*
 * Turns a search state into the one line shown to the user. The kind picks a text by its key, with
 * the English wording beside it, and the fields that belong to that kind fill the placeholders.
 * Nothing is kept between calls.
 */
#include "SearchState.h"

#include "FeatureTexts.h"

QString SearchStateText(const SearchState &s)
{
    switch (s.kind) {
    case SearchState::Idle:
        return QString();
    case SearchState::Searching:
        // An empty list would leave the sentence ending in "on "; two ports are joined as
        // "ttyUSB0, ttyUSB1".
        if (s.ports.isEmpty())
            return FeatureTexts::text(
                "status.noports", "Searching for the controller: no serial port found");
        return FeatureTexts::text("status.searching", "Searching for the controller on %1")
            .arg(s.ports.join(QStringLiteral(", ")));
    case SearchState::Probing:
    case SearchState::NoReply:
    case SearchState::OtherReply:
    case SearchState::Accepted:
        return FeatureTexts::text("status.probing", "Asking %1 for the controller").arg(s.port);
    case SearchState::Connected:
        // One arg() call with all three values: a "%2" that happens to be in the device's reply is
        // not replaced, as it would be with chained calls.
        return FeatureTexts::text(
            "status.connected", "Connected to the controller on %1: %2, serial number %3")
            .arg(s.port, s.detail, s.serialNumber);
    case SearchState::Refused:
        return FeatureTexts::text("status.refused",
            "Controller on %1 refused: settings layout %2 is not supported: this program "
            "needs an update")
            .arg(s.port, s.detail);
    case SearchState::NoPermission:
        return FeatureTexts::text("status.nopermission",
            "No permission to open %1: add your user to the dialout group and log in again")
            .arg(s.port);
    case SearchState::Busy:
        // Without a known program name the sentence would break off after "by".
        if (!s.detail.isEmpty())
            return FeatureTexts::text("support.busyBy", "%1 is in use by %2").arg(s.port, s.detail);
        return FeatureTexts::text("status.busy", "%1 is in use by another program").arg(s.port);
    case SearchState::LinkLost:
        if (!s.detail.isEmpty())
            return FeatureTexts::text(
                "support.linkDropped", "Link to the controller on %1 dropped (%2): searching again")
                .arg(s.port, s.detail);
        return FeatureTexts::text(
            "status.linklost", "Link to the controller on %1 lost: searching again")
            .arg(s.port);
    }
    // Reached only by a value outside the enumeration; with no default label, compilers can warn
    // about a kind left out of the switch.
    return QString();
}
