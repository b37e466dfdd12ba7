// What kormscan reports: one line (or JSON object) per reported file, what
// was not scanned, the live line and the summary. Results are words for the
// shipped engine and numbers for any other engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "client/engine.h"
#include "client/output.h"
#include "client/quarantine.h"
#include "kormw32.h"
#include "kormw32_reports.h"

namespace kormscan {

struct ReportStyle {
    bool knownEngine = false;  // the shipped engine: results and kinds in words
    bool setup = false;
    bool findingsOnly = false;
    bool json = false;
    bool bell = false;  // a bell for each finding
    bool clamd = false;  // the shipped engine's clamd backend: daemons lost and found are told
    bool cache = false;  // the engine keeps a result cache: the summary tells what came from it
    bool keepFindings = false;  // the infected files, for what is done with them after the scan
    bool clamav = false;  // clamscan's lines and summary block
};

class Report {
public:
    Report(Output& out, const ReportStyle& style)
        : out_(out), style_(style), start_(std::chrono::steady_clock::now()) {}

    void Scanned(const KORM_ScanProgress& progress);
    // A setup's lines of one folder are held until its checksum file is
    // written: its next message on this batch's thread, or the batch's end,
    // tells it was.
    void SetUp(const KORM_SetupProgress& progress);
    void Skipped(const KORM_SkippedRecord& skipped);
    // A checksum file that could not be written: named once with the reason,
    // on standard error; its folder's held files were not set up after all.
    void Unwritten(const KORM_SetupProgress& progress);
    // A record whose file is gone: removed, or renamed to a file whose own
    // line it takes the place of.
    void ChecksumChange(const KORM_ChecksumChange& change);
    // On the thread of a batch that has ended: what it held is told.
    void BatchEnded();

    // A path given (or a list entry) that is not scanned, a list that cannot
    // be read: named, and counted as an error.
    void NotScanned(const char* path, const char* why);
    // A path (a given one or a list entry) named as not scanned that the
    // walk will pass over too: its record is not told twice.
    void NamedBefore(const std::string& path) { namedBefore_.insert(path); }
    // A folder or file left out as the options ask (another file system, a
    // pattern): reason KORM_SKIPPED_OTHER_VOLUME, _FOLDER_FILTERED or _FILE_FILTERED.
    void Excluded(const char* path, uint16_t reason);
    void ListUnreadable(const char* path, const char* why = nullptr);
    void Warning(const std::string& text) { out_.Message(text); }
    // Records of path carry name instead (standard input's private copy).
    void ShowAs(const std::string& path, const char* name) { alias_ = {path, name}; }

    uint32_t Files() const { return files_; }
    const std::vector<Finding>& Findings() const { return findings_; }
    uint32_t NotScannedCount() const { return notScanned_; }
    uint32_t SkippedCount() const { return skipped_; }
    uint32_t UnreadableLists() const { return unreadableLists_; }
    uint32_t RemovedOrRenamed() const { return removed_ + renamed_; }
    // No daemon is left: the scan cannot go on, and what it still gets back
    // is counted, not listed.
    bool EngineFailed() const { return engineLost_ != 0; }

    // A batch verdict with what the walks passed over taken out, since
    // they are counted and named apart: a scan's KORM_VERDICT_NOT_SCANNED
    // where no file was unreadable, or a setup's 2 where no file and no
    // checksum file failed, comes from them alone.
    uint16_t FileVerdict(uint16_t verdict) const;

    void Summary(uint16_t verdict, bool interrupted, const EngineFacts& engine);

private:
    static constexpr uint32_t kResultSlots = 10;  // 0 to 8, then every other value
    static constexpr uint32_t kKindSlots = 15;    // 0 to 13, then every other value

    bool CheckedBefore(const KORM_SkippedRecord& skipped, const char* path) const;
    bool RenamedOnly(uint16_t verdict) const;
    uint32_t Errors() const { return notScanned_ + skipped_ + unreadableLists_ + engineLost_; }
    void Count(uint16_t kind, uint16_t result, bool notWhole);
    std::string FileLine(const char* path, uint16_t kind, uint16_t result, const char* words, const char* detailKey,
                         const char* detail, bool cached = false) const;
    void File(const char* path, uint16_t kind, uint16_t result, const char* words, const char* detailKey,
              const char* detail, bool cached = false) {
        out_.Report(FileLine(path, kind, result, words, detailKey, detail, cached));
    }
    void Hold(const char* path, std::string line, bool setUp);
    void Release();
    void Error(const char* type, const char* path, const char* why, const std::string& extra);
    void Daemon(uint8_t event, const char* address);
    bool EngineLost(const KORM_ScanProgress& progress, const KORMX_ScanReport& report);
    const char* Shown(const char* path) const;
    const char* ResultWords(uint16_t result, char (&number)[16]) const;
    const char* VerdictWords(uint16_t verdict, char (&number)[24]) const;
    template <class Add>
    void EachKind(Add add) const;
    template <class Add>
    void EachResult(Add add) const;
    std::string KindsText() const;
    std::string KindsJson() const;
    std::string ClamavSummary(const EngineFacts& engine) const;

    Output& out_;
    const ReportStyle style_;
    const std::chrono::steady_clock::time_point start_;
    uint64_t bytes_ = 0;  // the sizes of the files scanned
    struct {
        std::string path;
        const char* name = nullptr;
    } alias_;
    uint32_t files_ = 0;
    uint32_t cached_ = 0;
    uint32_t notScanned_ = 0;
    uint32_t skipped_ = 0;
    uint32_t excludedFolders_ = 0;
    uint32_t excludedFiles_ = 0;
    std::vector<Finding> findings_;
    uint32_t unreadableLists_ = 0;
    uint32_t engineLost_ = 0;  // files that no daemon was left to scan
    uint32_t unwritten_ = 0;  // folders whose checksum files could not be written
    uint32_t checkedBefore_ = 0;  // passed-over records of what was named before the batch
    std::set<std::string> namedBefore_;
    uint32_t results_[kResultSlots] = {};
    uint32_t notWhole_ = 0;  // result 4 for a limit, not in results_
    uint32_t removed_ = 0;  // records whose files are gone
    uint32_t renamed_ = 0;  // files found under another name than their record's
    uint32_t notRecorded_ = 0;  // set up in a folder whose checksum file was not written
    uint32_t kinds_[kKindSlots] = {};
};

// The exit status of a run: a finding first, then what was not scanned.
int ExitStatus(const Report& report, bool setup, uint16_t verdict, bool interrupted);

inline constexpr int kExitCannotStart = 5;
inline constexpr int kExitUsage = 6;
inline constexpr int kExitNotScanned = 7;
inline constexpr int kExitPassedOver = 8;
inline constexpr int kExitRemovedOrRenamed = 9;
inline constexpr int kExitInterrupted = 130;

}  // namespace kormscan
