// The walk of one directory, shared by the path scan and the path setup.
// A policy says what differs: the request and progress forms, whether the
// path may name a file or a pattern, which files go to the engine, how
// results fold, and the descent bit.
#pragma once

#include <cstdint>
#include <cstring>

#include "bridge/bounded_copy.h"
#include "bridge/progress.h"
#include "kormw32.h"
#include "walker/abort_flag.h"
#include "walker/dir_entry.h"
#include "walker/path_text.h"
#include "walker/skipped.h"
#include "walker/verdict.h"

namespace korm::walker {

// The fields that every walk of a batch shares, copied from the caller's
// request as bounded strings: a copy never runs past a field.
template <class Request>
void CopySharedFields(Request& target, const Request& source) {
    bridge::CopyTerminated(target.checksumName, source.checksumName);
    if constexpr (requires { source.kindText; }) bridge::CopyTerminated(target.kindText, source.kindText);
    target.options = source.options;
    target.window = source.window;
}

template <class Policy>
class DirectoryWalk {
public:
    using Request = typename Policy::Request;
    using Progress = typename Policy::Progress;

    explicit DirectoryWalk(const Request& request) : request_(request) {
        Policy::File(progress_).options = request.options;
    }

    uint16_t Run() {
        UseEmuSeg();
        const uint16_t verdict = Walk();
        ForgetEmuSeg();
        return verdict;
    }

private:
    uint16_t Walk() {
        if (Policy::kRefusesUnnamed && !HasChecksumName()) return kVerdictSetupFailed;
        if (!directory_.Assign(request_.path)) {
            ReportSkipped(request_.options, request_.window, KORM_SKIPPED_FOLDER_LONG, request_.path, kPathSize);
            return kVerdictClean;
        }

        bool namesFiles = false;
        if constexpr (Policy::kMayNameFiles) namesFiles = PathTest();
        if (!namesFiles && !BuildPattern()) {
            Skipped(KORM_SKIPPED_FOLDER_LONG);
            return kVerdictClean;
        }

        if (HasChecksumName()) KORM_OpenChecksumFile(directory_.c_str(), request_.checksumName);
        FilePass(namesFiles ? kEntryFound : FirstOfFilePass());
        if (HasChecksumName()) KORM_CloseChecksumFile(directory_.c_str(), request_.checksumName);

        // A file or a pattern is scanned flat.
        if (!namesFiles && subdirectorySeen_ && (request_.options & Policy::kDescentBit) != 0 &&
            !AbortRequested()) {
            DescentPass();
        }
        return verdict_;
    }

    // Whether the path names a file or a pattern that matches something; a
    // directory named without a separator is walked as a directory, hidden
    // and system ones too. On true the search holds the first entry.
    bool PathTest() {
        if (FindFirstEntry(directory_.c_str(), entry_, kMaskPathTest) != kEntryFound) return false;
        if (entry_.IsDirectory() && !directory_.HasWildcard()) {
            CloseEntrySearch(entry_);
            return false;
        }
        directory_.CutToDirectory();
        return true;
    }

    // The directory branch: the text ends with a separator, then "*.*".
    // False when the directory text does not fit: its walk is empty.
    bool BuildPattern() {
        if (!directory_.EndWithSeparator()) return false;
        directory_.JoinInto(pattern_, "*.*");  // leaves it empty when it does not fit
        return true;
    }

    // A pattern that did not fit stayed empty: a directory that cannot be read.
    int FirstOfPattern(int mask) {
        return pattern_[0] != '\0' ? FindFirstEntry(pattern_, entry_, mask) : kNoEntry;
    }

    // A folder whose pattern did not fit, or that exists but cannot be read,
    // is told to a caller that asks; only then is the platform asked why.
    int FirstOfFilePass() {
        if (pattern_[0] == '\0') {
            Skipped(KORM_SKIPPED_FOLDER_LONG);
            return kNoEntry;
        }
        const int found = FindFirstEntry(pattern_, entry_, kMaskFiles);
        if (found == kNoEntry && (request_.options & KORM_WALK_REPORT_SKIPPED) != 0 &&
            platform::SearchDenied(pattern_)) {
            Skipped(KORM_SKIPPED_UNREADABLE);
        }
        return found;
    }

    void Skipped(uint16_t reason, const char* name = "") const {
        ReportSkipped(request_.options, request_.window, reason, directory_.c_str(), directory_.length(), name);
    }

    void FilePass(int found) {
        while (found == kEntryFound && !AbortRequested()) {
            if (entry_.IsDirectory()) {
                if (!entry_.IsDotEntry()) subdirectorySeen_ = true;
            } else {
                HandleFile();
            }
            found = FindNextEntry(entry_);
        }
        if (found == kEntryFound) CloseEntrySearch(entry_);
    }

    void HandleFile() {
        KORM_FileRecord& file = Policy::File(progress_);
        file.kind = static_cast<uint16_t>(KORM_IsExecFile(entry_.name(), Policy::KindText(request_)));
        if (!Policy::Selects(file.kind, request_.options)) return;
        // A full path that does not fit is passed over, never cut.
        if (!directory_.JoinInto(file.path, entry_.name())) {
            Skipped(KORM_SKIPPED_FILE_LONG, entry_.name());
            return;
        }
        bridge::FillFromEntry(file, entry_);
        progress_.result = Policy::Handle(progress_);
        verdict_ = Policy::FoldFile(verdict_, progress_);
        bridge::SendProgress(request_.window, Policy::kProgressForm, &progress_);
    }

    void DescentPass() {
        Request descent = request_;
        int found = FirstOfPattern(kMaskSubdirs);
        while (found == kEntryFound && !AbortRequested()) {
            if (entry_.IsDirectory() && !entry_.IsDotEntry()) {
                if (directory_.JoinInto(descent.path, entry_.name())) {
                    verdict_ = Policy::FoldVerdict(verdict_, DirectoryWalk(descent).Run());
                } else {
                    Skipped(KORM_SKIPPED_FOLDER_LONG, entry_.name());
                }
            }
            found = FindNextEntry(entry_);
        }
        if (found == kEntryFound) CloseEntrySearch(entry_);
    }

    bool HasChecksumName() const { return request_.checksumName[0] != '\0'; }

    const Request& request_;
    Progress progress_{};
    DirectoryText directory_;
    PathField pattern_ = {};
    DirEntry entry_;
    bool subdirectorySeen_ = false;
    uint16_t verdict_ = kVerdictClean;
};

// The exported path operations: the caller's request copied with bounded
// strings, then walked. Only this outermost call clears the abort flag, so
// an abort that arrives between two directories is never lost.
template <class Policy>
uint16_t RunPathBatch(const typename Policy::Request& caller) {
    ClearAbort();
    typename Policy::Request request{};
    std::memcpy(request.path, caller.path, sizeof request.path);
    CopySharedFields(request, caller);
    return DirectoryWalk<Policy>(request).Run();
}

}  // namespace korm::walker
