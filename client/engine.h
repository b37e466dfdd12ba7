// The engine kormscan scans with: what it is, opening it with the options,
// and what it is called in every report.
#pragma once

#include <string>

#include "client/options.h"
#include "client/output.h"
#include "kormw32_reports.h"

namespace kormscan {

// What KORM_GetInfo told after the open. The details are filled for the
// shipped engine only; any other engine is "known" false.
struct EngineFacts {
    bool known = false;
    KORMX_EngineDetails details = {};
};

// The shipped engine names itself in its EngineInfo; any other engine is
// given room for a record of its own.
bool IsShippedEngine();

// Opens the engine with the options' path and limits. On a failure the
// reasons are messages, as the engine and ClamAV give them.
bool OpenEngine(const Options& options, bool known, Output& out);

// The open engine, as the last open left it.
EngineFacts ReadEngine(bool known);

// "libclamav 1.4.6, database version 27463, 8,712,345 signatures",
// "demo, 1 test signature: not a virus scan", or another engine's words.
std::string EngineText(const EngineFacts& engine);

// The engine's members of the JSON summary: ,"engine":...,"backend":...
std::string EngineJson(const EngineFacts& engine);

// What -V says beyond the engine line: what it scans with, what chose it,
// the settings file.
std::string EngineOrigin(const EngineFacts& engine);

}  // namespace kormscan
