// What differs between controller models: the title suffix, the optional
// controls shown and the current ranges. A build serves one model, chosen by
// the constant ControllerModel; every other value is only data here.
#pragma once

#include <QString>

constexpr int ControllerModel = 1;

struct ControllerModelInfo {
    const char *titleSuffix; // appended to the application name
    bool showCurrents; // GBCurrents
    bool showOnlyNaviLights; // CBOnlyNaviLights
    double currentMin[3]; // amperes, TB1..TB3 at position 0
    double currentMax[3]; // amperes, TB1..TB3 at their maximum
};

// Track-bar step of TB1, TB2, TB3 in amperes.
constexpr double CurrentStep[3] = { 0.1, 0.05, 0.05 };

const ControllerModelInfo &modelInfo(int kind);

// The base of every window title: the application name and the model.
QString ModelTitle(int kind = ControllerModel);
