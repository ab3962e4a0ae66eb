// The program's version, kept in one place: the VERSION of project() in the
// top-level CMakeLists.txt, written into the generated Version.cpp.
#pragma once

#include <QString>

// The version number, such as "1.1".
QString ProgramVersion();
// The licence as an SPDX expression (QUELLIN_LICENSE), such as
// "LicenseRef-proprietary".
QString ProgramLicence();
