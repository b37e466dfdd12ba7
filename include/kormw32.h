/*
 * kormw32.h - the programming interface of KORMW32.DLL.
 *
 * Usable from C and C++. Every record below is byte-packed and little-endian;
 * texts are 8-bit and NUL-terminated; path fields hold at most
 * KORM_PATH_SIZE - 1 bytes: 259 on Windows, 8191 on the host (see there).
 * Every export takes 32-bit argument slots in the standard Windows calling
 * convention and has an undecorated name.
 *
 * Threads: everything runs on the caller's thread. The library keeps no state
 * of its own beyond the engine connection, the progress message number and one
 * abort flag shared by every batch; KORM_AbortScan and KORM_AbortSetup may be
 * called from any thread or from the progress window procedure.
 *
 * Batches on several threads at once:
 * - Any number of batches (KORM_ScanPath, KORM_ScanTarget, KORM_SetupPath,
 *   KORM_SetupTarget) and single requests may run at once on different
 *   threads, between KORM_OpenLib and KORM_CloseLib. Open and close the
 *   library, and walk the virus list, while no batch runs. Should an open or
 *   close come while scans run, the shipped engine module makes it wait for
 *   the file reads under way and holds every other request until it is done:
 *   each file is judged whole by one engine, never by one half made, and the
 *   files after it by the new one.
 * - Each batch walks with its own searches, path texts and records on its own
 *   thread, and sends its progress messages, synchronously, to the window of
 *   its request on that thread: give each thread a window of its own (on
 *   Windows a message-only window made by that thread), or make the window
 *   procedure safe for calls from several threads at once.
 * - A checksum file opened on one thread (by a batch, or by
 *   KORM_OpenChecksumFile) is seen from every thread of the process until
 *   its last close: a scan, setup or close of that folder on another thread
 *   uses it, the calling thread's own open first. Two batches that set up
 *   one directory at once both write its checksum file, one after the
 *   other; give each directory's setup to one batch.
 * - The abort flag is the one thing the batches share, and every batch
 *   clears it as it starts: an abort asked for just before another thread
 *   starts a batch is lost for the batches already running. A client that
 *   runs batches side by side keeps its own "stop" flag, starts no batch once
 *   it is set, and asks KORM_AbortScan again after every batch start (for
 *   instance from each progress message and until its batches have ended).
 */
#ifndef KORMW32_H
#define KORMW32_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define KORM_API __stdcall
#else
#define KORM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Progress messages are registered under this text: a client that wants them
 * calls RegisterWindowMessageA(KORM_BANNER) and so learns the same number. */
static const char KORM_BANNER[] = "KORMW32 Virus Scanning Library Progress";

/* Every path field, terminator included. Windows: MAX_PATH, the size that
 * callers' own records hold. The host (whose library is version 2 for it)
 * reaches files at any depth: twice PATH_MAX, so a walk reports by its full
 * path a file deeper than the system's own calls take, which it reaches
 * piece by piece. Nothing else in a record grows: KORM_PATH_GROWTH is what
 * each path field adds to the Windows layout (0 there). */
enum {
#if defined(_WIN32)
    KORM_PATH_SIZE = 260,
#else
    KORM_PATH_SIZE = 8192,
#endif
    KORM_PATH_GROWTH = KORM_PATH_SIZE - 260
};

enum {
    KORM_SCAN_RECURSE = 0x20,        /* ScanRequest.options: walk subdirectories */
    KORM_SCAN_ALL_KINDS = 0x40,      /* ScanRequest.options: scan kind 13 too */
    KORM_SETUP_RECURSE = 0x40,       /* SetupRequest.options: walk subdirectories */
    KORM_WALK_NO_LINKS = 0x00010000, /* either request's options: descend no link or junction */
    KORM_KIND_OTHER = 13,            /* file kind of a file the scan passes over */
    KORM_PROGRESS_SCAN = 1,          /* wParam: lParam is a KORM_ScanProgress */
    KORM_PROGRESS_SETUP = 2,         /* wParam: lParam is a KORM_SetupProgress */
    /* wParam: a setup's checksum file could not be written (its close
     * returned 2 in its low 16 bits), sent only with
     * KORM_SETUP_REPORT_UNWRITTEN in SetupRequest.options: a window that
     * never asked gets one message per file and no other. lParam is a
     * KORM_SetupProgress: path the directory and the checksum file name,
     * kind 0, result 2, and the report's first 4 bytes the close's whole
     * 32-bit result. Asked or not, the setup's verdict is 2. */
    KORM_PROGRESS_CHECKSUMS_UNWRITTEN = 4,
    KORM_SETUP_REPORT_UNWRITTEN = 0x00040000 /* SetupRequest.options */
};

/* What a walk passes over, told only to a caller that asks for it. With
 * KORM_WALK_REPORT_SKIPPED in the options of a ScanRequest or SetupRequest,
 * the walk sends the progress message with wParam KORM_PROGRESS_SKIPPED and
 * lParam a KORM_SkippedRecord for every folder it cannot read, every file
 * or folder whose full path does not fit a path field, every path (a
 * request's or a list entry's) that names nothing, every target list line
 * too long for an entry, and a target list that names no entry or that
 * could not be read to its end. Without the bit the walk sends no such
 * message. The bit also reaches the engine in FileRecord.options, like the
 * whole options word. (An entry that no path can name is told to every
 * caller, as a file: see "Paths on Windows" below; KORM_SKIPPED_NO_NAME is
 * no longer sent.)
 *
 * Whether told or not, what a walk passes over this way was not scanned: a
 * scan's verdict is then at least KORM_VERDICT_NOT_SCANNED, a setup's 2.
 * Deliberate difference: a path that does not exist, a folder that cannot
 * be searched, and an empty target list once gave 1 (clean, or set up). */
enum {
    KORM_WALK_REPORT_SKIPPED = 0x00020000, /* ScanRequest/SetupRequest.options */
    KORM_PROGRESS_SKIPPED = 3,             /* wParam: lParam is a KORM_SkippedRecord */

    KORM_SKIPPED_UNREADABLE = 1,   /* a folder that exists but cannot be read or entered */
    KORM_SKIPPED_FILE_LONG = 2,    /* a file whose full path does not fit */
    KORM_SKIPPED_FOLDER_LONG = 3,  /* a folder whose path, with a separator and "*.*", does not fit */
    KORM_SKIPPED_NO_NAME = 4,      /* no longer sent: such entries are told as files, result 4 */
    KORM_SKIPPED_MISSING = 5,      /* a request's path or a list entry that names nothing or no file (host: a pipe,
                                      a socket, a device, a link to nothing; a pattern that matches folders only) */
    KORM_SKIPPED_ENTRY_LONG = 6,   /* a target list line longer than a path field holds: its first bytes */
    KORM_SKIPPED_LIST_UNREAD = 7,  /* a target list whose read failed part way: the list's path */
    KORM_SKIPPED_LIST_EMPTY = 8,   /* a target list that names no entry: the list's path */
    KORM_SKIPPED_OTHER_VOLUME = 9,     /* with KORM_WALK_ONE_FILE_SYSTEM: a folder on another volume */
    KORM_SKIPPED_FILE_FILTERED = 10, /* a file that KORM_SetWalkFilters leaves out */
    KORM_SKIPPED_FOLDER_FILTERED = 11, /* a folder that KORM_SetWalkFilters leaves out */

    /* The scan verdict of what was not scanned whole: the rank of an
     * unreadable file's result (4 with the shipped engine). */
    KORM_VERDICT_NOT_SCANNED = 4
};

/* Extension: with KORM_WALK_ONE_FILE_SYSTEM in either request's options, a
 * walk with subdirectories descends no folder on another volume (host:
 * another device, such as a file system mounted inside the tree) than the
 * folder it started in. Such a folder is left out as the caller asked, not
 * for want of access: a caller that sets KORM_WALK_REPORT_SKIPPED hears of
 * each with reason KORM_SKIPPED_OTHER_VOLUME. */
enum { KORM_WALK_ONE_FILE_SYSTEM = 0x00100000 /* ScanRequest/SetupRequest.options */ };

/* A setup sets up files of kinds 1 to 5 only, unless its options hold
 * KORM_SETUP_ALL_KINDS: then every file it finds, whatever its kind, so that
 * a check with KORM_SCAN_ALL_KINDS compares every file against a record.
 * The bit also reaches the engine in FileRecord.options. */
enum { KORM_SETUP_ALL_KINDS = 0x00080000 /* SetupRequest.options */ };

/* What changed in a folder since its checksum file was set up, told only to
 * a scan that asks for it. With KORM_SCAN_REPORT_CHANGES in a ScanRequest's
 * options and a checksum file name, the walk of each directory asks the
 * engine, after its file pass and before the checksum file's close, for the
 * records whose files are gone, and sends wParam KORM_PROGRESS_CHECKSUM_CHANGE
 * with lParam a KORM_ChecksumChange for each: KORM_CHANGE_REMOVED, or
 * KORM_CHANGE_RENAMED when a file of the folder with no record of its own
 * holds the same content (that file's own scan result stays 5: its name has
 * no record). A file or a pattern scanned flat asks nothing. The verdict is
 * not changed by these messages. The bit also reaches the engine in
 * FileRecord.options: the shipped engine pairs a renamed file with its
 * record only then. An engine that does not know the request tells nothing. */
enum {
    KORM_SCAN_REPORT_CHANGES = 0x00200000, /* ScanRequest.options */
    KORM_PROGRESS_CHECKSUM_CHANGE = 5,     /* wParam: lParam is a KORM_ChecksumChange */
    KORM_CHANGE_REMOVED = 1,
    KORM_CHANGE_RENAMED = 2
};

/* A request's window field that the system would broadcast to is taken as
 * no window: a progress message carries an address in the scanning process
 * and goes to one window of the caller's, never to every top-level window.
 * That is HWND_BROADCAST (0xFFFF) and (HWND)-1 (0xFFFFFFFF), which Wine's
 * SendMessageA broadcasts too. The host never hands out either. */
enum { KORM_WINDOW_BROADCAST = 0xFFFF };
static inline int KORM_IsBroadcastWindow(uint32_t window) {
    return window == KORM_WINDOW_BROADCAST || window == 0xFFFFFFFFu;
}

#pragma pack(push, 1)

/* Engine records: only the path field of OpenParams is the library's. */
typedef struct KORM_OpenParams {
    uint8_t engineHead[32];
    char path[KORM_PATH_SIZE];
    uint8_t engineTail[42];
} KORM_OpenParams;

typedef struct KORM_VirusEntry { uint8_t bytes[167]; } KORM_VirusEntry;
typedef struct KORM_ScanReport { uint8_t bytes[334]; } KORM_ScanReport;
typedef struct KORM_BootReport { uint8_t bytes[128]; } KORM_BootReport;
typedef struct KORM_SetupReport { uint8_t bytes[8]; } KORM_SetupReport;

/* Handed to the engine in place; their size and content are the engine's. */
typedef struct KORM_ChecksumFileRecord KORM_ChecksumFileRecord;
typedef struct KORM_EngineInfo KORM_EngineInfo;

/* What the engine is told about one file (the setup form). */
typedef struct KORM_FileRecord {
    char path[KORM_PATH_SIZE]; /* long path; only the engine's copy is made short */
    uint16_t kind;             /* low 16 bits of KORM_IsExecFile */
    uint16_t time;             /* last write, MS-DOS time, local */
    uint16_t date;             /* last write, MS-DOS date, local */
    uint8_t attributes;        /* DOS attribute bits */
    uint32_t size;             /* low 32 bits */
    uint32_t options;          /* the batch request's whole options word */
} KORM_FileRecord;

/* The scan form: two counters of the current directory walk follow. */
typedef struct KORM_ScanFileRecord {
    KORM_FileRecord file;
    uint32_t count2to4; /* files with scan result 2, 3 or 4, this one included */
    uint32_t count5;    /* files with scan result 5, this one included */
} KORM_ScanFileRecord;

/* What a progress message points to; valid only while the window handles it. */
typedef struct KORM_ScanProgress {
    KORM_ScanFileRecord file;
    KORM_ScanReport report;
    uint16_t result; /* low 16 bits of KORM_ScanFile */
} KORM_ScanProgress;

typedef struct KORM_SetupProgress {
    KORM_FileRecord file;
    KORM_SetupReport report;
    uint16_t result; /* low 16 bits of KORM_SetupFile */
} KORM_SetupProgress;

/* What a KORM_PROGRESS_SKIPPED message points to; valid only while the
 * window handles it. */
typedef struct KORM_SkippedRecord {
    char path[KORM_PATH_SIZE]; /* the path, cut to its first KORM_PATH_SIZE - 1 bytes when longer */
    uint32_t length;           /* the whole path's length in bytes (KORM_PATH_SIZE: at least) */
    uint16_t reason;           /* KORM_SKIPPED_* */
} KORM_SkippedRecord;

/* What a KORM_PROGRESS_CHECKSUM_CHANGE message points to; valid only while
 * the window handles it. A path that does not fit holds the folder alone. */
typedef struct KORM_ChecksumChange {
    char path[KORM_PATH_SIZE];      /* the folder and the recorded name of the file that is gone */
    char renamedTo[KORM_PATH_SIZE]; /* KORM_CHANGE_RENAMED: the folder and the name it is found under */
    uint16_t change;                /* KORM_CHANGE_* */
} KORM_ChecksumChange;

/* One path scan: a directory (with or without a trailing separator), a file,
 * or a pattern with wildcards in its last part. */
typedef struct KORM_ScanRequest {
    char path[KORM_PATH_SIZE];
    char checksumName[14]; /* empty: no checksum file is opened */
    char kindText[128];    /* handed to KORM_IsExecFile with every file */
    uint32_t options;      /* KORM_SCAN_RECURSE, KORM_SCAN_ALL_KINDS; all to the engine */
    uint32_t window;       /* receives the progress messages; 0: none */
} KORM_ScanRequest;

/* One path setup: always a directory. */
typedef struct KORM_SetupRequest {
    char path[KORM_PATH_SIZE];
    char checksumName[14]; /* empty: nothing is done, the verdict is 2 */
    uint32_t options;      /* KORM_SETUP_RECURSE; all to the engine */
    uint32_t window;
} KORM_SetupRequest;

#pragma pack(pop)

/*
 * Single requests. Each makes one engine call and returns the engine's
 * 32-bit result unchanged; the walkers read only its low 16 bits. Paths go to
 * the engine in short 8.3 form where they convert (a path that does not
 * convert goes as given), or as given to an engine that takes long paths
 * (see "Paths on Windows" below); the caller's records are never changed except the
 * output records named below, which are copied back after every engine call
 * whatever its result. Arguments are not validated: every pointer must point
 * to a whole record of the size above, every path and name to a terminated
 * string. Calls from several threads do not share memory in the library
 * (see "Threads" above for what the engine and the abort flag share).
 */

/* Opens the engine with the caller's parameters (code 1); the path field is
 * converted in the engine's copy only. The library itself needs no open
 * before any other request. The shipped engine module KORMW32X.DLL scans
 * with its built-in signatures from the moment it is loaded, so a scan may
 * come first; a client calls KORM_OpenLib before its scans to hand the
 * engine a signature file or database in the path field (how it reads the
 * path, and its results, in kormw32_reports.h), and another engine may
 * require it. */
uint32_t KORM_API KORM_OpenLib(const KORM_OpenParams *params);
/* Closes the engine (code 2). */
uint32_t KORM_API KORM_CloseLib(void);
/* First entry of the engine's virus list (code 3) for the search value,
 * which only the engine interprets. On a non-zero engine result the entry is
 * copied to *entry and entry is returned; otherwise NULL is returned and
 * *entry is left exactly as it was. */
KORM_VirusEntry *KORM_API KORM_FindFirstVirus(KORM_VirusEntry *entry, uint32_t search);
/* Next entry (code 4): the engine writes it over *entry itself. Returns entry,
 * or NULL at the end (then *entry holds whatever the engine left there). */
KORM_VirusEntry *KORM_API KORM_FindNextVirus(KORM_VirusEntry *entry);
/* The file kind of a path (code 5): 13 for a file the scan passes over.
 * The batches ask with the entry's bare name on Windows and with the file's
 * full path on the host, where a program has no telling name (the shipped
 * engine's kinds are in kormw32_reports.h).
 * kindText is handed to the engine as is (NULL: empty), at most 259 bytes of
 * it, always terminated. */
uint32_t KORM_API KORM_IsExecFile(const char *path, const char *kindText);
/* Scans the file of a FileRecord (code 6) and copies the engine's ScanReport
 * to *report. Results 2 to 8 are the engine's findings (see the batches). */
uint32_t KORM_API KORM_ScanFile(const KORM_ScanFileRecord *file, KORM_ScanReport *report);
/* Reads none of its arguments and makes no engine call: always 3. */
uint16_t KORM_API KORM_ScanMemory(const void *first, const void *second, const void *third);
/* Scans memory (code 20) with two values for the engine; copies the
 * VirusEntry the engine writes to *virus. */
uint32_t KORM_API KORM_ScanRAM(uint16_t first, uint16_t second, KORM_VirusEntry *virus);
/* Scans a drive's boot sector (code 8); copies the BootReport and the
 * VirusEntry the engine writes. Drive numbers are the engine's. */
uint32_t KORM_API KORM_ScanBootSector(uint8_t drive, KORM_BootReport *boot, KORM_VirusEntry *virus);
/* Immunises a drive's boot sector (code 21). */
uint32_t KORM_API KORM_ImmunizeBootSector(uint32_t drive);
/* Sets up the file of a FileRecord in the open checksum file (code 9) and
 * copies the engine's SetupReport to *report. */
uint32_t KORM_API KORM_SetupFile(const KORM_FileRecord *file, KORM_SetupReport *report);
/* Opens and closes the checksum file called name in a directory (codes 10
 * and 11); directory ends with a separator. At most 15 characters of name
 * and KORM_PATH_SIZE - 1 of directory reach the engine. */
uint32_t KORM_API KORM_OpenChecksumFile(const char *directory, const char *name);
uint32_t KORM_API KORM_CloseChecksumFile(const char *directory, const char *name);
/* Checks a checksum file record, handed to the engine in place (code 12). */
uint32_t KORM_API KORM_ValidateChecksumFileRecord(KORM_ChecksumFileRecord *record);
/* Has the engine fill its EngineInfo in place (code 13). The shipped engine
 * module fills 64 bytes (KORMX_EngineInfo in kormw32_reports.h); a client
 * that may meet another engine hands over a larger, zeroed buffer. */
uint32_t KORM_API KORM_GetInfo(KORM_EngineInfo *info);
/* A drive's type and compressed state (codes 14 and 15). */
uint32_t KORM_API KORM_GetDriveType(uint32_t drive);
uint32_t KORM_API KORM_GetDriveCompressedState(uint32_t drive);
/* Bracket the engine's work on one directory (codes 18 and 19); the batches
 * make one pair per directory, nested as the walk descends. */
uint32_t KORM_API UseEmuSeg(void);
uint32_t KORM_API ForgetEmuSeg(void);
/* Cleans the OLE2 document of a FileRecord, given its ScanReport (code 22).
 * Nothing is copied back. */
uint32_t KORM_API KORM_CleanOLE2File(const KORM_ScanFileRecord *file, const KORM_ScanReport *report);

/*
 * Batches. The second argument is reserved and never read. They run on the
 * caller's thread and send one progress message per file they hand to the
 * engine to the request's window: wParam KORM_PROGRESS_SCAN with lParam a
 * KORM_ScanProgress, or KORM_PROGRESS_SETUP with a KORM_SetupProgress. The
 * message is sent, not posted, and its record is valid only while the window
 * handles it. A request with KORM_WALK_REPORT_SKIPPED also hears of every
 * folder and file the walk passes over (see there). The number of the
 * message is what RegisterWindowMessageA(KORM_BANNER) returns
 * (KORM_HostRegisterWindowMessage on the host). No message is sent when the
 * window is 0 or one that KORM_IsBroadcastWindow names.
 *
 * Paths on Windows: '\\' and '/' both separate, and the second byte of a
 * double-byte character (code pages 932, 936, 949, 950) is never taken for
 * one. Paths are read in the code page of the file functions: the ANSI one,
 * or the OEM one after SetFileApisToOEM. "C:" alone is the root of drive C:,
 * walked as "C:\" (records and checksum folders then hold full paths), as
 * an old "scan drive C:" caller means it; "C:NAME" is NAME in the drive's
 * current folder.
 *
 * A name found in a directory that no path of that code page can carry
 * faithfully (a character outside it, one no Windows name holds such as
 * '*', '?' or '\' in a name Linux made, a trailing dot or space, a device
 * name such as "aux" or "com1 .com") is replaced by the entry's alternate
 * 8.3 name in the paths the walk builds and reports, but only when that
 * name is proven to open this very entry (generated 8.3 names can be shared
 * by several files, or be another file's literal name). An entry with no
 * such name is never scanned under another's: the walk sends every caller
 * the progress message of a file whose result is 4 (a scan; 2 for a setup),
 * kind 0, the path as near as the code page renders it, and folds that
 * result into the verdict, for a file and, when the walk descends, for a
 * folder alike. An engine that takes long paths (KormEngineLongPaths in
 * kormw32_engine.h: the shipped KORMW32X.DLL does) is handed each path as it
 * is; any other is handed its short 8.3 form when that form opens the same
 * file, else the long path.
 *
 * Links, loops and special files. A walk follows the links and junctions it
 * finds, as a Windows search does, unless the options hold KORM_WALK_NO_LINKS:
 * then it descends into no folder that is a symbolic link or a junction (a
 * request's own path is followed either way). Whatever the options, a walk
 * never descends into a folder that is already one of its own ancestors,
 * judged by the folder's identity (volume and file index; on the host device
 * and inode), so a link back up the tree is simply not walked again; and
 * where it follows links, a path walk walks each folder once, by the first
 * path that reaches it (deliberate difference: links that fan out and join
 * again once walked a folder by every path, 2^n times down a chain of n). On
 * the host, a symbolic link carries FILE_ATTRIBUTE_REPARSE_POINT (0x400)
 * beside its target's attributes; what is neither a file nor a folder (a
 * named pipe, a socket, a device, a link to nothing) and a link found in a
 * folder to a file of a pseudo file system (/etc/mtab) carry
 * FILE_ATTRIBUTE_DEVICE (0x40) and are never offered to the engine (a
 * request's path that names a pipe, a socket, a device or a link to nothing names no
 * file: KORM_SKIPPED_MISSING, not scanned); and a
 * walk never descends into a file system that shows the kernel's state
 * (proc, sysfs, cgroup, devpts...).
 *
 * A scan returns its verdict 1 to 6: each file's result and each
 * subdirectory's and list entry's verdict is folded in by the ranking 6, 2,
 * 3, 4, 5, 1 (a file's 7 or 8 counts as 6; other values change nothing), and
 * KORM_VERDICT_NOT_SCANNED for whatever the walk passed over. A
 * setup returns 2 when any file's setup returned 2, when the walk passed
 * over a path, folder, file or list entry, when a directory's
 * checksum file could not be written (its close returned 2 in its low 16
 * bits: KORM_PROGRESS_CHECKSUMS_UNWRITTEN tells a window that asks), or when the
 * request names no checksum file, else 1. An aborted batch returns the verdict reached so far.
 */

/* Scans a directory (with or without a trailing separator), one file, or a
 * pattern with wildcards in its last part; KORM_SCAN_RECURSE walks the
 * subdirectories of a directory (a file or a pattern is scanned flat). Files
 * of kind 13 are passed over unless KORM_SCAN_ALL_KINDS. With a checksum file
 * name, each directory's checksum file is open while its files are scanned.
 * An empty path is the current directory. */
uint16_t KORM_API KORM_ScanPath(const KORM_ScanRequest *request, uint32_t reserved);
/* Runs KORM_ScanPath for every path of a target list: the text file that the
 * request's path names, one path per line (CR ignored, Ctrl-Z ends the file,
 * at most KORM_PATH_SIZE - 1 bytes an entry, an empty line is the current directory), with
 * the request's other fields. A list that cannot be opened gives 6. A longer
 * line is one entry that is not scanned, and a list that names nothing or
 * whose read fails part way is not scanned (see KORM_WALK_REPORT_SKIPPED). */
uint16_t KORM_API KORM_ScanTarget(const KORM_ScanRequest *request, uint32_t reserved);
/* Builds the checksum files of a directory (always a directory) and, with
 * KORM_SETUP_RECURSE, of every directory below: files of kinds 1 to 5 are
 * set up, others passed over (every kind with KORM_SETUP_ALL_KINDS). */
uint16_t KORM_API KORM_SetupPath(const KORM_SetupRequest *request, uint32_t reserved);
/* Runs KORM_SetupPath for every directory of a target list; a list that
 * cannot be opened gives 2. */
uint16_t KORM_API KORM_SetupTarget(const KORM_SetupRequest *request, uint32_t reserved);
/* Stop whichever batch is running, scan or setup, after the current file:
 * one flag for all batches, cleared when a batch starts (so an abort before
 * a batch has no effect). Safe from any thread and from the window
 * procedure; batches running at once share the flag, and the start of one
 * clears it for all (see "Threads" above). */
void KORM_API KORM_AbortScan(void);
void KORM_API KORM_AbortSetup(void);

/* The verdict ranking above, for a client that folds the verdicts of
 * several batches into one: KORM_FoldScanVerdict(verdict, batch) for scans
 * (from 1), KORM_FoldSetupVerdict for setups. The walks fold by the same
 * functions. */
static inline int KORM_ScanVerdictRank(uint16_t verdict) {
    switch (verdict) {
    case 6: return 5;
    case 2: return 4;
    case 3: return 3;
    case 4: return 2;
    case 5: return 1;
    default: return 0;
    }
}
static inline uint16_t KORM_FoldScanVerdict(uint16_t verdict, uint16_t result) {
    return KORM_ScanVerdictRank(result) > KORM_ScanVerdictRank(verdict) ? result : verdict;
}
/* A file's scan result, whose 7 and 8 count as 6. */
static inline uint16_t KORM_FoldScanResult(uint16_t verdict, uint16_t result) {
    return KORM_FoldScanVerdict(verdict, (uint16_t)(result == 7 || result == 8 ? 6 : result));
}
static inline uint16_t KORM_FoldSetupVerdict(uint16_t verdict, uint16_t result) {
    return result == 2 ? (uint16_t)2 : verdict;
}

/* Extensions: what the walks see, for a client that splits a tree into
 * several batches (kormscan -j) or checks a path before a batch, so that it
 * reaches exactly what the walks reach, by the walks' own code.
 *
 * KORM_IdentifyFolder: the identity of the folder that path names (links
 * followed; "" the current folder), as the walks tell a folder from its
 * ancestors; parent (or null) is the identity of the folder that holds it,
 * which spares the host a look at its file system where no mount is crossed.
 * Returns 1 and fills identity; 0 when the folder does not open (identity
 * then has known 0 and equals no folder).
 *
 * KORM_ListFolder: the entries of folder ("" the current folder, with or
 * without its trailing separator) that pattern (a last part, maybe with
 * wildcards: "*.*" for all) matches, as the walks' search finds them, "."
 * and ".." included. proc is called for each, on the calling thread, until
 * it returns 0. Returns 1 when the folder was searched (whether or not
 * anything matched), 2 when nothing matched and the folder exists but cannot
 * be read, 0 when folder and pattern do not fit a path field.
 *
 * KORM_ReadTargetList: the entries of a target list, read as KORM_ScanTarget
 * and KORM_SetupTarget read it. proc gets the line each entry begins on
 * (from 1), the entry, terminated, and the line's length in bytes, CRs not
 * counted, until it returns 0: a line longer than KORM_PATH_SIZE - 1 bytes
 * is one entry (its first KORM_PATH_SIZE - 1) that the batches do not walk. Returns 1 when the
 * list was read to its end, 2 when a read failed (the list ended early), 0
 * when it cannot be opened. */
#pragma pack(push, 1)
typedef struct KORM_FolderIdentity {
    uint32_t volumeLow, volumeHigh; /* the volume serial number; host: the device */
    uint32_t indexLow, indexHigh;   /* the file index; host: the inode */
    uint8_t known;                  /* 0: the folder did not open */
    uint8_t pseudo;                 /* host: on a file system of the kernel's state, never walked */
} KORM_FolderIdentity;
typedef struct KORM_FolderEntry {
    char name[KORM_PATH_SIZE]; /* the name a path reaches it by (Windows: maybe its 8.3 name; may be empty) */
    char path[KORM_PATH_SIZE]; /* the folder and the name, as a walk joins them; empty when it does not fit
                                  or no path opens this entry (the walk reports it unscanned) */
    uint32_t attributes;       /* as a walk sees them: 0x10 a folder, 0x40 (host) no file, 0x400 a link */
    uint32_t sizeLow;          /* the low 32 bits of its size */
    uint8_t link;              /* 1: a symbolic link or a junction */
} KORM_FolderEntry;
#pragma pack(pop)
static inline int KORM_SameFolder(const KORM_FolderIdentity *a, const KORM_FolderIdentity *b) {
    return a->known && b->known && a->volumeLow == b->volumeLow && a->volumeHigh == b->volumeHigh &&
           a->indexLow == b->indexLow && a->indexHigh == b->indexHigh;
}
typedef uint32_t(KORM_API *KORM_FolderEntryProc)(const KORM_FolderEntry *entry, void *context);
typedef uint32_t(KORM_API *KORM_TargetEntryProc)(uint32_t line, const char *entry, uint32_t length,
                                                 void *context);
uint32_t KORM_API KORM_IdentifyFolder(const char *path, const KORM_FolderIdentity *parent,
                                      KORM_FolderIdentity *identity);
uint32_t KORM_API KORM_ListFolder(const char *folder, const char *pattern, KORM_FolderEntryProc proc,
                                  void *context);
uint32_t KORM_API KORM_ReadTargetList(const char *list, KORM_TargetEntryProc proc, void *context);

/* Extension: patterns that leave paths out of every walk of the process
 * that starts after the call, scans and setups alike, path and list
 * operations alike. Each pattern is a POSIX extended regular expression,
 * matched anywhere in the full path as the walk joins it (Windows: the ANSI
 * path with its backslashes, so a pattern writes one as "\\"; a folder's
 * path without its trailing separator). A file is left out when an exclude
 * pattern for files matches it, or include patterns for files are given and
 * none matches; the same for a folder found below a path given, which is
 * then not walked at all (its files are never listed). A folder given itself
 * is always walked, but a file it names is filtered like any other: a path
 * (or list entry) that names a file or a pattern whose every file is left
 * out had nothing scanned, and its scan's verdict is
 * KORM_VERDICT_NOT_SCANNED (a folder whose files are all left out reads as
 * an empty one).
 * What is left out is no error and never reaches the engine; a caller that
 * sets KORM_WALK_REPORT_SKIPPED hears of each as KORM_SKIPPED_FILE_FILTERED
 * or KORM_SKIPPED_FOLDER_FILTERED.
 *
 * KORM_SetWalkFilters takes count filters (0: none, as at the start) and
 * returns 0, or 1 + the index of the first one whose kind is unknown or
 * whose pattern does not compile; then nothing changes. Call it while no
 * batch runs. KORM_WalkLeavesOut tells whether the current filters leave
 * path out (folder: 1 for a folder's path), for a client that splits a tree
 * into batches of its own. */
enum {
    KORM_FILTER_EXCLUDE_FILE = 1,
    KORM_FILTER_EXCLUDE_FOLDER = 2,
    KORM_FILTER_INCLUDE_FILE = 3,
    KORM_FILTER_INCLUDE_FOLDER = 4
};
typedef struct KORM_WalkFilter {
    uint32_t kind;       /* KORM_FILTER_* */
    const char *pattern; /* terminated */
} KORM_WalkFilter;
uint32_t KORM_API KORM_SetWalkFilters(const KORM_WalkFilter *filters, uint32_t count);
uint32_t KORM_API KORM_WalkLeavesOut(const char *path, uint32_t folder);

/* Extension: processes that share one open engine. A client may open the
 * engine once (KORM_OpenLib: a database is loaded and compiled, or, where
 * the engine's cache put that off, in the parent just before the fork) and
 * then fork (host build: the Windows build has no fork); each child scans
 * with the parent's signatures, shared copy-on-write, as if it had opened
 * them.
 * - Before fork: no batch and no request may run on any thread of the
 *   process (the engine's locks and state are then at rest), and no
 *   checksum file may be open. The child has the forking thread only.
 * - In the child, first of all: KORM_AfterFork. It leaves to the parent what
 *   the two must not share (a clamd session, say: the child makes its own)
 *   and names the child's own folders for the engine's temporary files:
 *   tempFolder (NULL or "": as the parent's) and spillFolder, where they go
 *   when a write to tempFolder fails for want of space (NULL or "": none,
 *   and such a file is then not scanned whole). Each is a folder that exists
 *   and that this child alone uses; a path that does not fit a path field
 *   is refused.
 *   Returns 1, or 0 when refused or not supported (nothing changed).
 * - The child then runs batches as any client does, on one thread or many,
 *   and ends with KORM_CloseLib, which writes what the engine's result cache
 *   learnt (merged with what other processes wrote meanwhile) and keeps the
 *   signatures' memory to the end of the process: freeing it would copy each
 *   page the parent shares only to throw it away.
 * - The parent may go on using the engine, and fork again, under the same
 *   rule. A child that ends without KORM_CloseLib loses what its result
 *   cache learnt since its last write, nothing more. */
uint32_t KORM_API KORM_AfterFork(const char *tempFolder, const char *spillFolder);

#if !defined(_WIN32)
/* Host build only: what the Windows loader and user32 do for a DLL client.
 *
 * KORM_HostEntry is the library's entry point, called the way the loader
 * calls DllMain: reason 1 (process attach) before the first export, 0
 * (process detach) after the last; 2 and 3 are thread notifications. Attach
 * loads the engine module KORMW32X.DLL (a shared object of that name) from
 * the program's own folder first, then by the dynamic loader's search, and
 * returns 0 when it cannot be loaded or refuses to initialise.
 *
 * Windows: a window is a procedure and its context behind a 32-bit handle
 * (never 0). Sending calls the procedure synchronously on the sending thread
 * and returns its result; a handle that names no window gives 0. Registered
 * messages start at 0xC000; the same text always gives the same number. */
typedef intptr_t (*KORM_HostWindowProc)(uint32_t window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam, void *context);
uint32_t KORM_HostEntry(void *instance, uint32_t reason, void *reserved);
uint32_t KORM_HostCreateWindow(KORM_HostWindowProc procedure, void *context);
void KORM_HostDestroyWindow(uint32_t window);
uint32_t KORM_HostRegisterWindowMessage(const char *text);
intptr_t KORM_HostSendMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
#endif

#ifdef __cplusplus
}
#endif

/* The layout is the interface: check every size and offset, the Windows
 * build's and what the host's longer path fields add (also used by
 * kormw32_engine.h and kormw32_reports.h). */
#ifndef KORM_STATIC_ASSERT
#ifdef __cplusplus
#define KORM_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define KORM_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif
#endif
KORM_STATIC_ASSERT(sizeof(KORM_OpenParams) == 334 + KORM_PATH_GROWTH, "OpenParams");
KORM_STATIC_ASSERT(offsetof(KORM_OpenParams, path) == 32, "OpenParams.path");
KORM_STATIC_ASSERT(sizeof(KORM_VirusEntry) == 167, "VirusEntry");
KORM_STATIC_ASSERT(sizeof(KORM_ScanReport) == 334, "ScanReport");
KORM_STATIC_ASSERT(sizeof(KORM_BootReport) == 128, "BootReport");
KORM_STATIC_ASSERT(sizeof(KORM_SetupReport) == 8, "SetupReport");
KORM_STATIC_ASSERT(sizeof(KORM_FileRecord) == 275 + KORM_PATH_GROWTH, "FileRecord");
KORM_STATIC_ASSERT(offsetof(KORM_FileRecord, kind) == 260 + KORM_PATH_GROWTH, "FileRecord.kind");
KORM_STATIC_ASSERT(offsetof(KORM_FileRecord, time) == 262 + KORM_PATH_GROWTH, "FileRecord.time");
KORM_STATIC_ASSERT(offsetof(KORM_FileRecord, date) == 264 + KORM_PATH_GROWTH, "FileRecord.date");
KORM_STATIC_ASSERT(offsetof(KORM_FileRecord, attributes) == 266 + KORM_PATH_GROWTH, "FileRecord.attributes");
KORM_STATIC_ASSERT(offsetof(KORM_FileRecord, size) == 267 + KORM_PATH_GROWTH, "FileRecord.size");
KORM_STATIC_ASSERT(offsetof(KORM_FileRecord, options) == 271 + KORM_PATH_GROWTH, "FileRecord.options");
KORM_STATIC_ASSERT(sizeof(KORM_ScanFileRecord) == 283 + KORM_PATH_GROWTH, "ScanFileRecord");
KORM_STATIC_ASSERT(offsetof(KORM_ScanFileRecord, count2to4) == 275 + KORM_PATH_GROWTH, "count2to4");
KORM_STATIC_ASSERT(offsetof(KORM_ScanFileRecord, count5) == 279 + KORM_PATH_GROWTH, "count5");
KORM_STATIC_ASSERT(sizeof(KORM_ScanProgress) == 619 + KORM_PATH_GROWTH, "ScanProgress");
KORM_STATIC_ASSERT(offsetof(KORM_ScanProgress, report) == 283 + KORM_PATH_GROWTH, "ScanProgress.report");
KORM_STATIC_ASSERT(offsetof(KORM_ScanProgress, result) == 617 + KORM_PATH_GROWTH, "ScanProgress.result");
KORM_STATIC_ASSERT(sizeof(KORM_SetupProgress) == 285 + KORM_PATH_GROWTH, "SetupProgress");
KORM_STATIC_ASSERT(offsetof(KORM_SetupProgress, report) == 275 + KORM_PATH_GROWTH, "SetupProgress.report");
KORM_STATIC_ASSERT(offsetof(KORM_SetupProgress, result) == 283 + KORM_PATH_GROWTH, "SetupProgress.result");
KORM_STATIC_ASSERT(sizeof(KORM_SkippedRecord) == 266 + KORM_PATH_GROWTH, "SkippedRecord");
KORM_STATIC_ASSERT(offsetof(KORM_SkippedRecord, length) == 260 + KORM_PATH_GROWTH, "SkippedRecord.length");
KORM_STATIC_ASSERT(offsetof(KORM_SkippedRecord, reason) == 264 + KORM_PATH_GROWTH, "SkippedRecord.reason");
KORM_STATIC_ASSERT(sizeof(KORM_ChecksumChange) == 522 + 2 * KORM_PATH_GROWTH, "ChecksumChange");
KORM_STATIC_ASSERT(offsetof(KORM_ChecksumChange, renamedTo) == 260 + KORM_PATH_GROWTH, "ChecksumChange.renamedTo");
KORM_STATIC_ASSERT(offsetof(KORM_ChecksumChange, change) == 520 + 2 * KORM_PATH_GROWTH, "ChecksumChange.change");
KORM_STATIC_ASSERT(sizeof(KORM_ScanRequest) == 410 + KORM_PATH_GROWTH, "ScanRequest");
KORM_STATIC_ASSERT(offsetof(KORM_ScanRequest, checksumName) == 260 + KORM_PATH_GROWTH, "ScanRequest.checksumName");
KORM_STATIC_ASSERT(offsetof(KORM_ScanRequest, kindText) == 274 + KORM_PATH_GROWTH, "ScanRequest.kindText");
KORM_STATIC_ASSERT(offsetof(KORM_ScanRequest, options) == 402 + KORM_PATH_GROWTH, "ScanRequest.options");
KORM_STATIC_ASSERT(offsetof(KORM_ScanRequest, window) == 406 + KORM_PATH_GROWTH, "ScanRequest.window");
KORM_STATIC_ASSERT(sizeof(KORM_SetupRequest) == 282 + KORM_PATH_GROWTH, "SetupRequest");
KORM_STATIC_ASSERT(offsetof(KORM_SetupRequest, checksumName) == 260 + KORM_PATH_GROWTH, "SetupRequest.checksumName");
KORM_STATIC_ASSERT(offsetof(KORM_SetupRequest, options) == 274 + KORM_PATH_GROWTH, "SetupRequest.options");
KORM_STATIC_ASSERT(offsetof(KORM_SetupRequest, window) == 278 + KORM_PATH_GROWTH, "SetupRequest.window");
KORM_STATIC_ASSERT(sizeof(KORM_FolderIdentity) == 18, "FolderIdentity");
KORM_STATIC_ASSERT(sizeof(KORM_FolderEntry) == 529 + 2 * KORM_PATH_GROWTH, "FolderEntry");
KORM_STATIC_ASSERT(offsetof(KORM_FolderEntry, attributes) == 520 + 2 * KORM_PATH_GROWTH, "FolderEntry.attributes");

#endif /* KORMW32_H */
