// Requests about one file: its kind, its scan, its setup, its cleaning.
// The caller's FileRecord keeps its long path; only the block's copy is
// made short.
#include "bridge/bounded_copy.h"
#include "bridge/engine_call.h"
#include "bridge/short_path.h"
#include "kormw32_engine.h"

using korm::bridge::EngineCall;
using korm::bridge::ShortenInPlace;

extern "C" {

uint32_t KORM_API KORM_IsExecFile(const char* path, const char* kindText) {
    KORM_FileKindBlock block{};
    korm::bridge::ShortenInto(block.path, path);
    // An engine reads a text up to its terminator: it always gets one.
    korm::bridge::CopyTerminated(block.kindText, kindText);
    return EngineCall(&block, KORM_REQ_FILE_KIND);
}

uint32_t KORM_API KORM_ScanFile(const KORM_ScanFileRecord* file, KORM_ScanReport* report) {
    KORM_ScanFileBlock block{};
    block.file = *file;
    ShortenInPlace(block.file.file.path, file->file.path);
    const uint32_t result = EngineCall(&block, KORM_REQ_SCAN_FILE);
    *report = block.report;
    return result;
}

uint32_t KORM_API KORM_SetupFile(const KORM_FileRecord* file, KORM_SetupReport* report) {
    KORM_SetupFileBlock block{};
    block.file = *file;
    ShortenInPlace(block.file.path, file->path);
    const uint32_t result = EngineCall(&block, KORM_REQ_SETUP_FILE);
    *report = block.report;
    return result;
}

uint32_t KORM_API KORM_CleanOLE2File(const KORM_ScanFileRecord* file,
                                     const KORM_ScanReport* report) {
    KORM_CleanBlock block{};
    block.file = *file;
    block.report = *report;
    ShortenInPlace(block.file.file.path, file->file.path);
    return EngineCall(&block, KORM_REQ_CLEAN_OLE2);
}

}  // extern "C"
