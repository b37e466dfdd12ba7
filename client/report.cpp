#include "client/report.h"

#include <cstring>

#include "engine/demo/demo_records.h"

namespace kormscan {
namespace {

constexpr int kExitInterrupted = 130;
constexpr std::size_t kLiveWidth = 72;

// Scan results in the walkers' ranking, highest first; slot 9 is "other".
constexpr uint16_t kScanOrder[] = {6, 7, 8, 2, 3, 4, 5, 1, 0, 9};
constexpr uint16_t kSetupOrder[] = {1, 2, 0, 3, 4, 5, 6, 7, 8, 9};

const char* DemoScanWords(uint16_t result) {
    switch (result) {
        case KORMX_SCAN_CLEAN: return "clean";
        case KORMX_SCAN_CHANGED: return "changed";
        case KORMX_SCAN_CHECKSUMS_DAMAGED: return "checksum file damaged";
        case KORMX_SCAN_UNREADABLE: return "unreadable";
        case KORMX_SCAN_NO_RECORD: return "no record";
        case KORMX_SCAN_INFECTED: return "infected";
        default: return nullptr;
    }
}

const char* DemoReasonWords(uint8_t reason) {
    switch (reason) {
        case KORMX_REASON_NOT_OPEN: return "no checksum file open";
        case KORMX_REASON_UNREADABLE: return "unreadable";
        case KORMX_REASON_DAMAGED: return "checksum file damaged";
        case KORMX_REASON_FULL: return "checksum file full";
        case KORMX_REASON_BAD_NAME: return "name cannot be recorded";
        default: return nullptr;
    }
}

const char* DemoWriteWords(uint16_t failure) {
    switch (failure) {
        case KORMX_WRITE_DENIED: return "no permission, or a read-only folder";
        case KORMX_WRITE_NO_SPACE: return "no space left";
        case KORMX_WRITE_DAMAGED: return "the file there is damaged or no plain file";
        case KORMX_WRITE_FULL: return "too many records";
        default: return "write failed";
    }
}

const char* DemoVerdictWords(bool setup, uint16_t verdict) {
    if (setup) return verdict == KORMX_SETUP_DONE ? "set up" : verdict == KORMX_SETUP_FAILED ? "setup failed" : nullptr;
    switch (verdict) {
        case KORMX_SCAN_CLEAN: return "clean";
        case KORMX_SCAN_CHANGED: return "changed files";
        case KORMX_SCAN_CHECKSUMS_DAMAGED: return "damaged checksum file";
        case KORMX_SCAN_UNREADABLE: return "unreadable files";
        case KORMX_SCAN_NO_RECORD: return "files without a checksum record";
        case KORMX_SCAN_INFECTED: return "infected";
        default: return nullptr;
    }
}

// The path's tail that fits the live line.
const char* Tail(const char* path, std::size_t width) {
    const std::size_t length = std::strlen(path);
    return length > width ? path + length - width : path;
}

}  // namespace

void Report::Count(uint16_t kind, uint16_t result) {
    ++files_;
    ++results_[result < kResultSlots - 1 ? result : kResultSlots - 1];
    ++kinds_[kind < kKindSlots - 1 ? kind : kKindSlots - 1];
}

void Report::ClearLiveLine() {
    if (!liveShown_) return;
    std::fputs("\r\033[K", stdout);
    liveShown_ = false;
}

void Report::LiveLine(const char* path) {
    if (!live_ || quiet_) return;
    std::printf("\r\033[K[%u] %s", files_, Tail(path, kLiveWidth));
    std::fflush(stdout);
    liveShown_ = true;
}

void Report::Line(const char* path, uint16_t kind, const char* words, const char* detail) {
    ClearLiveLine();
    std::printf("%s\tkind %u\t%s", path, static_cast<unsigned>(kind), words);
    if (detail != nullptr && detail[0] != '\0') std::printf("\t%s", detail);
    std::putchar('\n');
}

const char* Report::ScanWords(uint16_t result, char (&number)[16]) const {
    if (const char* words = demo_ ? DemoScanWords(result) : nullptr) return words;
    std::snprintf(number, sizeof number, "result %u", static_cast<unsigned>(result));
    return number;
}

const char* Report::SetupWords(uint16_t result, uint8_t /*reason*/, char (&number)[16]) const {
    if (demo_ && result == KORMX_SETUP_DONE) return "set up";
    if (demo_ && result == KORMX_SETUP_FAILED) return "failed";
    std::snprintf(number, sizeof number, "result %u", static_cast<unsigned>(result));
    return number;
}

const char* Report::VerdictWords(uint16_t verdict, char (&number)[24]) const {
    if (const char* words = demo_ ? DemoVerdictWords(setup_, verdict) : nullptr) return words;
    std::snprintf(number, sizeof number, "verdict %u", static_cast<unsigned>(verdict));
    return number;
}

void Report::Scanned(const KORM_ScanProgress& progress) {
    const KORM_FileRecord& file = progress.file.file;
    Count(file.kind, progress.result);
    if (!quiet_ || progress.result != KORMX_SCAN_CLEAN) {
        char number[16];
        KORMX_ScanReport report;
        std::memcpy(&report, &progress.report, sizeof report);
        report.virusName[sizeof report.virusName - 1] = '\0';
        Line(file.path, file.kind, ScanWords(progress.result, number),
             demo_ && progress.result == KORMX_SCAN_INFECTED ? report.virusName : nullptr);
    }
    LiveLine(file.path);
}

void Report::SetUp(const KORM_SetupProgress& progress) {
    const KORM_FileRecord& file = progress.file;
    Count(file.kind, progress.result);
    if (!quiet_ || progress.result != KORMX_SETUP_DONE) {
        char number[16];
        KORMX_SetupReport report;
        std::memcpy(&report, &progress.report, sizeof report);
        Line(file.path, file.kind, SetupWords(progress.result, report.reason, number),
             demo_ && progress.result == KORMX_SETUP_FAILED ? DemoReasonWords(report.reason) : nullptr);
    }
    LiveLine(file.path);
}

void Report::Unwritten(const KORM_SetupProgress& progress) {
    ClearLiveLine();
    uint32_t closed = 0;
    std::memcpy(&closed, &progress.report, sizeof closed);
    std::fflush(stdout);
    std::fprintf(stderr, "kormscan: %s: checksum file not written", progress.file.path);
    if (demo_) std::fprintf(stderr, ": %s", DemoWriteWords(static_cast<uint16_t>(closed >> 16)));
    std::fputc('\n', stderr);
}

bool Report::SawWorst() const {
    if (setup_) return results_[2] != 0;
    return results_[6] + results_[7] + results_[8] != 0;
}

void Report::Summary(uint16_t verdict, bool interrupted) {
    ClearLiveLine();
    std::printf("%u file%s", files_, files_ == 1 ? "" : "s");
    const char* separator = ": ";
    for (const uint16_t result : setup_ ? kSetupOrder : kScanOrder) {
        if (results_[result] == 0) continue;
        char number[16];
        const char* words = nullptr;
        if (result == kResultSlots - 1) words = "other results";
        else if (setup_) words = SetupWords(result, 0, number);
        else words = ScanWords(result, number);
        std::printf("%s%u %s", separator, results_[result], words);
        separator = ", ";
    }
    std::putchar('\n');
    if (files_ != 0) {
        std::fputs("kinds:", stdout);
        separator = " ";
        for (uint32_t kind = 0; kind < kKindSlots; ++kind) {
            if (kinds_[kind] == 0) continue;
            if (kind == kKindSlots - 1) std::printf("%sother %u", separator, kinds_[kind]);
            else std::printf("%s%u: %u", separator, kind, kinds_[kind]);
            separator = ", ";
        }
        std::putchar('\n');
    }
    char number[24];
    if (interrupted) std::puts("interrupted");
    std::printf("%s: %s\n", interrupted ? "verdict so far" : "verdict", VerdictWords(verdict, number));
}

int ExitStatus(bool setup, uint16_t verdict, bool interrupted) {
    if (interrupted && verdict == 1) return kExitInterrupted;
    if (setup) return verdict == 2 ? 4 : 0;
    switch (verdict) {
        case 1: return 0;
        case 6: return 1;
        case 5: return 3;
        default: return 2;
    }
}

}  // namespace kormscan
