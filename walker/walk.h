// The walk of one directory, shared by the path scan and the path setup.
// A policy says what differs: the request and progress forms, whether the
// path may name a file or a pattern, which files go to the engine, how
// results fold, the descent bit, and whether the checksum file opens before
// the file pass's search begins.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bridge/bounded_copy.h"
#include "bridge/checksum_change.h"
#include "bridge/progress.h"
#include "kormw32.h"
#include "platform/platform.h"
#include "walker/abort_flag.h"
#include "walker/dir_entry.h"
#include "walker/file_record.h"
#include "walker/path_text.h"
#include "walker/skipped.h"
#include "walker/verdict.h"
#include "walker/walk_filters.h"
#include "walker/walked_folders.h"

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

// One folder of the chain from a walk's first folder down to the folder
// being walked. Each walk holds its own link on its stack, so the chain
// costs no allocation and is as long as the path limit lets a walk go deep.
struct Ancestor {
    platform::FolderIdentity identity;
    const Ancestor* parent = nullptr;
};

// What every folder of one path walk shares, made once for its batch: the
// directory text, which grows by a name as the walk descends and is cut
// back as it returns, the records it tells the engine and the window, and
// the folders it has walked. A level of the walk holds only its search, so
// a deep tree costs little stack whatever the path size.
template <class Policy>
struct WalkState {
    DirectoryText directory;
    typename Policy::Progress progress{};
    typename Policy::Progress unwritten{};
    KORM_ChecksumChangeBlock changeBlock{};
    KORM_ChecksumChange change{};
    WalkedFolders walked;
};

template <class Policy>
class DirectoryWalk {
public:
    using Request = typename Policy::Request;
    using Progress = typename Policy::Progress;

    // The walk of a request's path: a directory, a file or a pattern. It
    // keeps the folders that it and its descents walk.
    DirectoryWalk(const Request& request, const WalkFilters& filters, WalkState<Policy>& state)
        : request_(request), filters_(filters), state_(state), directory_(state.directory) {
        state_.walked = WalkedFolders{};
        Policy::File(state_.progress).options = request.options;
    }

    // The walk of a subfolder that a descent found, whose path the directory
    // text holds: always a directory, so a name that holds '?' or '*' is
    // never read as a pattern.
    DirectoryWalk(const DirectoryWalk& parent, const Ancestor& self)
        : request_(parent.request_), filters_(parent.filters_), state_(parent.state_), directory_(state_.directory),
          self_(self) {}

    uint16_t Run() {
        UseEmuSeg();
        const uint16_t verdict = Walk();
        ForgetEmuSeg();
        return verdict;
    }

private:
    uint16_t Walk() {
        if (Policy::kRefusesUnnamed && !HasChecksumName()) return kVerdictSetupFailed;
        if (!IsDescent() && !directory_.Assign(request_.path)) {
            ReportSkipped(request_.options, request_.window, KORM_SKIPPED_FOLDER_LONG, request_.path, kPathSize);
            return Policy::kNotScanned;
        }
        Policy::RestoreCounters(state_.progress, {});

        bool namesFiles = false;
        if constexpr (Policy::kMayNameFiles) {
            const bool literal = !directory_.LastPartHasWildcard();
            namesFiles = !IsDescent() && PathTest();
            namesOneEntry_ = namesFiles && literal;
        }
        if (!namesFiles && !BuildPattern()) {
            Skipped(KORM_SKIPPED_FOLDER_LONG);
            return verdict_;
        }

        if (Policy::kChecksumFileFirst) OpenChecksumFile();
        const int found = namesFiles ? kEntryFound : FirstOfFilePass();
        if (!Policy::kChecksumFileFirst) OpenChecksumFile();
        FilePass(found);
        if (namesFiles && !AbortRequested()) CheckNamedFiles();
        if (!namesFiles && HasChecksumName() && (request_.options & Policy::kChangesBit) != 0) ReportChanges();
        if (HasChecksumName()) CloseChecksumFile();

        // A file or a pattern is scanned flat.
        if (!namesFiles && subdirectorySeen_ && (request_.options & Policy::kDescentBit) != 0 &&
            !AbortRequested()) {
            DescentPass();
        }
        return verdict_;
    }

    bool IsDescent() const { return self_.parent != nullptr; }

    // Whether the path names a file or a pattern that matches something; a
    // directory named without a separator is walked as a directory, hidden
    // and system ones too. On true the search holds the first entry.
    bool PathTest() {
        if (FindFirstEntry(directory_.c_str(), entry_, kMaskPathTest) != kEntryFound) return false;
        if (entry_.IsDirectory() && !directory_.LastPartHasWildcard()) {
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
        length_ = directory_.length();
        patternFits_ = directory_.Append(kAllNames);
        directory_.CutTo(length_);
        return true;
    }

    // The search of the folder's pattern, built on the directory text for
    // the call only. A pattern that did not fit is a directory that cannot
    // be read.
    template <class Search>
    auto WithPattern(Search search) {
        directory_.Append(kAllNames);
        const auto result = search(directory_.c_str());
        directory_.CutTo(length_);
        return result;
    }

    int FirstOfPattern(int mask) {
        if (!patternFits_) return kNoEntry;
        return WithPattern([&](const char* pattern) { return FindFirstEntry(pattern, entry_, mask); });
    }

    void OpenChecksumFile() {
        if (HasChecksumName()) KORM_OpenChecksumFile(directory_.c_str(), request_.checksumName);
    }

    // A folder whose pattern did not fit, or that cannot be read, was not
    // scanned; so was the path of a walk's first folder when it names
    // nothing. A subfolder that is gone since its parent listed it holds
    // nothing left to scan. A folder that can be read delivers "." at least
    // (a Windows drive root may deliver nothing), so the platform is asked
    // why only when nothing came.
    int FirstOfFilePass() {
        if (!patternFits_) {
            Skipped(KORM_SKIPPED_FOLDER_LONG);
            return kNoEntry;
        }
        const int found = FirstOfPattern(kMaskFiles);
        if (found == kEntryFound) return found;
        switch (WithPattern(platform::WhyNothingFound)) {
            case platform::SearchFailure::Denied: Skipped(KORM_SKIPPED_UNREADABLE); break;
            case platform::SearchFailure::Missing:
                if (!IsDescent()) Skipped(KORM_SKIPPED_MISSING);
                break;
            case platform::SearchFailure::NothingMatched: break;
        }
        return found;
    }

    // Whatever a walk passes over was not scanned: the verdict says so,
    // and a caller that asks is told what it was.
    void Skipped(uint16_t reason, const char* name = "") {
        verdict_ = Policy::FoldVerdict(verdict_, Policy::kNotScanned);
        Told(reason, name);
    }
    // What the caller's options leave out is told, but was not to be scanned.
    void Told(uint16_t reason, const char* name) const {
        ReportSkipped(request_.options, request_.window, reason, directory_.c_str(), directory_.length(), name);
    }

    void FilePass(int found) {
        while (found == kEntryFound && !AbortRequested()) {
            if (entry_.IsDirectory()) {
                if (!entry_.IsDotEntry()) subdirectorySeen_ = true;
            } else if (!entry_.IsNamed()) {
                namedFiles_ = NamedFiles::Accounted;
                ReportUnnamed();
            } else if (!entry_.IsSpecial()) {
                HandleFile();
            } else if (namesOneEntry_) {
                // The path names a pipe, a socket or a link to nothing: no file.
                namedFiles_ = NamedFiles::Accounted;
                Skipped(KORM_SKIPPED_MISSING, entry_.name());
            }
            found = FindNextEntry(entry_);
        }
        if (found == kEntryFound) CloseEntrySearch(entry_);
    }

    // A path that names a file or a pattern is scanned flat. When it names
    // no file (a pattern that matches folders only, hidden ones included)
    // or the walk's patterns leave out every file it names, nothing that was
    // named was scanned: never clean. A file passed over for its kind was
    // named and judged by the request's own rule.
    void CheckNamedFiles() {
        if (namedFiles_ == NamedFiles::Accounted) return;
        if (namedFiles_ == NamedFiles::None) {
            ReportSkipped(request_.options, request_.window, KORM_SKIPPED_MISSING, request_.path,
                          bridge::BoundedLength(request_.path, kPathSize));
        }
        verdict_ = Policy::FoldVerdict(verdict_, Policy::kNotScanned);
    }

    // An entry that no path names is never handed over under another's
    // name: every caller hears of it as a file that could not be read, under
    // the best path there is, and the verdict says so. Its kind is unknown
    // (0): a bare name could open a device, so it is never asked.
    void ReportUnnamed() {
        Progress& progress = state_.progress;
        KORM_FileRecord& file = Policy::File(progress);
        file.kind = 0;
        JoinOrFolder(file.path, entry_.name());
        FillFromEntry(file, entry_);
        std::memset(&progress.report, 0, sizeof progress.report);
        progress.result = Policy::kNotScanned;
        verdict_ = Policy::FoldFile(verdict_, progress);
        bridge::SendProgress(request_.window, Policy::kProgressForm, &progress);
    }

    void HandleFile() {
        Progress& progress = state_.progress;
        KORM_FileRecord& file = Policy::File(progress);
        const bool fits = directory_.JoinInto(file.path, entry_.name());
        // What a pattern leaves out never reaches the engine, not even for its kind.
        if (fits && filters_.LeavesOutFile(file.path)) {
            if (namedFiles_ == NamedFiles::None) namedFiles_ = NamedFiles::LeftOut;
            Told(KORM_SKIPPED_FILE_FILTERED, entry_.name());
            return;
        }
        namedFiles_ = NamedFiles::Accounted;
        const char* const kindPath = platform::kKindByFullPath && fits ? file.path : entry_.name();
        file.kind = static_cast<uint16_t>(KORM_IsExecFile(kindPath, Policy::KindText(request_)));
        if (!Policy::Selects(file.kind, request_.options)) return;
        // A full path that does not fit is passed over, never cut.
        if (!fits) {
            Skipped(KORM_SKIPPED_FILE_LONG, entry_.name());
            return;
        }
        FillFromEntry(file, entry_);
        progress.result = Policy::Handle(progress);
        verdict_ = Policy::FoldFile(verdict_, progress);
        bridge::SendProgress(request_.window, Policy::kProgressForm, &progress);
    }

    // The records whose files are gone, told before the checksum file
    // closes, as the engine pairs them; its index only goes forward.
    void ReportChanges() {
        KORM_ChecksumChangeBlock& block = state_.changeBlock;
        KORM_ChecksumChange& change = state_.change;
        block = {};
        uint32_t next = 0;
        while (!AbortRequested() &&
               bridge::NextChecksumChange(directory_.c_str(), request_.checksumName, block) && block.next > next) {
            next = block.next;
            change = {};
            change.change = block.change;
            JoinOrFolder(change.path, block.recorded);
            if (block.change == KORM_CHANGE_RENAMED) JoinOrFolder(change.renamedTo, block.renamedTo);
            bridge::SendProgress(request_.window, KORM_PROGRESS_CHECKSUM_CHANGE, &change);
        }
    }

    // The folder and a name, or the folder alone when they do not fit.
    void JoinOrFolder(PathField& field, const char* name) const {
        if (!directory_.JoinInto(field, name)) directory_.JoinInto(field, "");
    }

    // A setup whose checksum file could not be written has failed, and says
    // where to a caller that asks; a scan writes none, and its close's
    // result is not its concern.
    void CloseChecksumFile() {
        const uint32_t closed = KORM_CloseChecksumFile(directory_.c_str(), request_.checksumName);
        if constexpr (Policy::kWritesChecksumFiles) {
            if (static_cast<uint16_t>(closed) != kVerdictSetupFailed) return;
            verdict_ = Policy::FoldVerdict(verdict_, kVerdictSetupFailed);
            if ((request_.options & KORM_SETUP_REPORT_UNWRITTEN) == 0) return;
            Progress& unwritten = state_.unwritten;
            unwritten = {};
            KORM_FileRecord& file = Policy::File(unwritten);
            JoinOrFolder(file.path, request_.checksumName);
            file.options = request_.options;
            unwritten.result = kVerdictSetupFailed;
            std::memcpy(&unwritten.report, &closed, sizeof closed);
            bridge::SendProgress(request_.window, KORM_PROGRESS_CHECKSUMS_UNWRITTEN, &unwritten);
        }
    }

    // The first folder of a walk learns its identity here, once; every other
    // folder learned it from its parent before it was walked.
    void DescentPass() {
        if (!IsDescent()) {
            self_.identity = platform::IdentifyFolder(directory_.c_str(), nullptr);
            if (FollowsLinks()) state_.walked.FirstVisit(self_.identity);
        }
        if (self_.identity.pseudo) return;
        int found = FirstOfPattern(kMaskSubdirs);
        while (found == kEntryFound && !AbortRequested()) {
            if (entry_.IsDirectory() && !entry_.IsDotEntry() && FollowsEntry()) {
                if (!entry_.IsNamed()) {
                    ReportUnnamed();
                } else if (directory_.Append(entry_.name())) {
                    Descend();
                    directory_.CutTo(length_);
                } else {
                    Skipped(KORM_SKIPPED_FOLDER_LONG, entry_.name());
                }
            }
            found = FindNextEntry(entry_);
        }
        if (found == kEntryFound) CloseEntrySearch(entry_);
    }

    bool FollowsLinks() const { return (request_.options & KORM_WALK_NO_LINKS) == 0; }
    bool FollowsEntry() const { return !entry_.IsLink() || FollowsLinks(); }

    // A folder already on the chain (a link back to it) is not walked again,
    // nor one on a file system whose entries are not files, nor, when the
    // caller keeps to one file system, one on another volume than the first
    // folder's. Where links are followed, a folder that this walk reached
    // by another path before has been walked whole: not again.
    void Descend() {
        const char* const path = directory_.c_str();
        const Ancestor child{platform::IdentifyFolder(path, &self_.identity), &self_};
        if (child.identity.pseudo || IsOnChain(child.identity)) return;
        if (OnAnotherVolume(child.identity)) {
            Told(KORM_SKIPPED_OTHER_VOLUME, "");
            return;
        }
        if (filters_.LeavesOutFolder(path)) {
            Told(KORM_SKIPPED_FOLDER_FILTERED, "");
            return;
        }
        if (FollowsLinks() && !state_.walked.FirstVisit(child.identity)) return;
        const typename Policy::Counters counters = Policy::SaveCounters(state_.progress);
        verdict_ = Policy::FoldVerdict(verdict_, DirectoryWalk(*this, child).Run());
        Policy::RestoreCounters(state_.progress, counters);
    }

    bool OnAnotherVolume(const platform::FolderIdentity& identity) const {
        if ((request_.options & KORM_WALK_ONE_FILE_SYSTEM) == 0 || !identity.known) return false;
        const Ancestor* first = &self_;
        while (first->parent != nullptr) first = first->parent;
        return first->identity.known && first->identity.volume != identity.volume;
    }

    bool IsOnChain(const platform::FolderIdentity& identity) const {
        for (const Ancestor* folder = &self_; folder != nullptr; folder = folder->parent) {
            if (platform::SameFolder(folder->identity, identity)) return true;
        }
        return false;
    }

    bool HasChecksumName() const { return request_.checksumName[0] != '\0'; }

    static constexpr char kAllNames[] = "*.*";

    const Request& request_;
    const WalkFilters& filters_;
    WalkState<Policy>& state_;
    DirectoryText& directory_;
    Ancestor self_;
    DirEntry entry_;
    std::size_t length_ = 0;  // of the directory text, with its separator
    bool patternFits_ = false;
    bool subdirectorySeen_ = false;
    bool namesOneEntry_ = false;  // the request's path names one entry, no pattern
    // What became of the files that the request's path names.
    enum class NamedFiles : uint8_t { None, LeftOut, Accounted };
    NamedFiles namedFiles_ = NamedFiles::None;
    uint16_t verdict_ = kVerdictClean;
};

// The walks of a batch share one state, made once: no walk can run
// without it, so a batch that cannot have it scans nothing.
template <class Policy>
std::unique_ptr<WalkState<Policy>> NewWalkState() {
    return std::unique_ptr<WalkState<Policy>>(new (std::nothrow) WalkState<Policy>());
}

// The exported path operations: the caller's request copied with bounded
// strings, then walked. Only this outermost call clears the abort flag, so
// an abort that arrives between two directories is never lost.
template <class Policy>
uint16_t RunPathBatch(const typename Policy::Request& caller) {
    const OutermostBatch batch;
    const auto state = NewWalkState<Policy>();
    if (state == nullptr) return Policy::kNotScanned;
    typename Policy::Request request{};
    std::memcpy(request.path, caller.path, sizeof request.path);
    CopySharedFields(request, caller);
    return DirectoryWalk<Policy>(request, *CurrentWalkFilters(), *state).Run();
}

}  // namespace korm::walker
