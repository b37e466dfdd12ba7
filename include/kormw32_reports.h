/*
 * kormw32_reports.h - what the shipped engine module KORMW32X.DLL writes
 * into the engine-defined records (ScanReport, SetupReport, VirusEntry,
 * BootReport, EngineInfo) and what its results mean. Header only, usable from C and C++,
 * installed beside kormw32.h.
 *
 * The results, file kinds and record layouts below are the engine module's:
 * its request layer answers with the same set whatever finds the
 * signatures behind it (the built-in demo signatures, a signature file, or
 * a ClamAV backend). The library itself reads none of these bytes. A client
 * learns that it runs with this engine module from the marker in its
 * EngineInfo (KORM_GetInfo into a KORMX_EngineInfo, 64 bytes); with any
 * other engine these meanings do not apply.
 */
#ifndef KORMW32_REPORTS_H
#define KORMW32_REPORTS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "kormw32.h"

enum {
    /* Every request the engine does not serve; its output areas are zeroed. */
    KORMX_NOT_SUPPORTED = 0,

    /* File kinds (code 5). A path with a folder part is opened and its
       first bytes decide; then its extension (without case); then, on the
       host, its execute bits. A bare name is judged by its name alone. The
       host's walks ask about each file's full path, so Linux programs are
       programs there; the Windows build's walks pass the bare name. A
       file that opens but whose first bytes cannot be read (a read error,
       not its end) is of its name's kind, else 3: it is scanned or set up,
       and that tells it cannot be read, never passed over as kind 13. */
    KORMX_KIND_COM = 1,      /* .COM */
    KORMX_KIND_EXE = 2,      /* MZ header; ELF executable or shared object; .EXE, .DLL */
    KORMX_KIND_SYSTEM = 3,   /* ELF relocatable object (a kernel module); drivers,
                                overlays, other executables, extra extensions */
    KORMX_KIND_DOCUMENT = 4, /* OLE2 compound documents */
    KORMX_KIND_SCRIPT = 5,   /* scripts and macros, "#!" files; on the host a file with
                                any execute bit that is nothing else of kinds 1 to 4 */
    KORMX_KIND_OTHER = 13,

    /* Scan results (code 6), ranked by the walkers 6 > 2 > 3 > 4 > 5 > 1. */
    KORMX_SCAN_CLEAN = 1,
    KORMX_SCAN_CHANGED = 2,           /* differs from its checksum record */
    KORMX_SCAN_CHECKSUMS_DAMAGED = 3, /* its directory's checksum file is damaged */
    KORMX_SCAN_UNREADABLE = 4,        /* not scanned: unreadable, or not scanned whole (limit) */
    KORMX_SCAN_NO_RECORD = 5,         /* a checksum file is open but holds no record of it */
    KORMX_SCAN_INFECTED = 6,          /* a signature was found */
    /* A file that an engine limit kept from being scanned whole is never
       clean: it answers 4, as an unreadable file does, so every walker and
       client folds it as not scanned, and the ScanReport's limit says which
       limit (KORMX_LIMIT_*; KORMX_LIMIT_NONE for a file that could not be
       read at all). */
    KORMX_LIMIT_NONE = 0,
    KORMX_LIMIT_SIZE = 1,    /* max_filesize or max_scansize, or clamd's stream length */
    KORMX_LIMIT_NESTING = 2, /* max_recursion: archives nested deeper */
    KORMX_LIMIT_FILES = 3,   /* max_files: an archive with more members */
    KORMX_LIMIT_TIME = 4,    /* the backend's time for one file ran out */
    KORMX_LIMIT_OTHER = 5,   /* another limit of the backend's */
    KORMX_LIMIT_ENCRYPTED = 6, /* libclamav: an encrypted archive or document, unless alert_encrypted makes it a finding */
    /* The boot sector (code 8) and memory (code 20) scans answer 1, 4 or 6
       as a file scan does, and 0 where the settings name no source. */

    /* Boot sectors: drive 0 is A:, 1 B:, 2 C: ... 25 Z:; the settings key
       boot_a ... boot_z names the device or image file whose first sector
       is that drive's boot sector. */
    KORMX_DRIVES = 26,
    KORMX_BOOT_SECTOR_SIZE = 512,
    /* Memory: the two values of KORM_ScanRAM are the first and the last
       16-byte paragraph (segment) of the range, both included, in the
       image that the settings key memory_image names. */
    KORMX_PARAGRAPH_SIZE = 16,

    /* What a boot sector was read from: BootReport's source. */
    KORMX_SOURCE_NONE = 0,
    KORMX_SOURCE_FILE = 1,   /* a regular file: an image */
    KORMX_SOURCE_DEVICE = 2, /* a block device */
    /* Why it could not be read: BootReport's readError. */
    KORMX_READ_DONE = 0,
    KORMX_READ_MISSING = 1,  /* nothing there, or it cannot be opened */
    KORMX_READ_NOT_FILE = 2, /* a link, a named pipe, a folder, a socket: never read */
    KORMX_READ_SHORT = 3,    /* fewer bytes than a sector */
    KORMX_READ_FAILED = 4,   /* the read itself failed */

    /* Checksum state in the ScanReport. */
    KORMX_CHECK_NONE = 0,    /* no checksum file open for the file's directory */
    KORMX_CHECK_MATCH = 1,
    KORMX_CHECK_CHANGED = 2,
    KORMX_CHECK_NO_RECORD = 3,
    KORMX_CHECK_DAMAGED = 4,
    KORMX_CHECK_SELF = 5,    /* the checksum file itself, or one of its temporary or lock files */
    KORMX_CHECK_REFUSED = 6, /* the open of its checksum file was refused: not compared (result 3) */
    KORMX_CHECK_RENAMED = 7, /* no record of its name, but the content of a record whose file is gone
                                (result 5; only with KORM_SCAN_REPORT_CHANGES, which then tells the pair) */

    /* Setup results (code 9) and the reason in the SetupReport. */
    KORMX_SETUP_DONE = 1,
    KORMX_SETUP_FAILED = 2,
    KORMX_SETUP_SELF = 3,        /* the checksum file itself (or its temporary or lock
                                    file), found by a setup of every kind: never recorded */
    KORMX_REASON_NONE = 0,
    KORMX_REASON_NOT_OPEN = 1,   /* no checksum file open for the file's directory */
    KORMX_REASON_UNREADABLE = 2, /* the file could not be read */
    KORMX_REASON_DAMAGED = 3,    /* the checksum file is damaged and is left as it is */
    KORMX_REASON_FULL = 4,       /* no room for another record */
    KORMX_REASON_BAD_NAME = 5,   /* the name cannot be recorded */
    KORMX_REASON_SELF = 6,       /* the checksum file itself: result KORMX_SETUP_SELF */

    /* A folder's changes (code 23): one told, or no more. */
    KORMX_CHANGES_ONE = 1,
    KORMX_CHANGES_END = 2,

    /* Library open (code 1). How this engine reads the OpenParams path,
       first match first:
       - "clamd:ADDRESS", a "host:port" text (a host of two characters or
         more) or an existing Unix socket: the clamd backend at that address;
       - an existing folder: the libclamav backend with that database folder;
       - a file whose name ends in a ClamAV database extension (.cvd, .cld,
         .hdb, .ndb, .ldb, .cfg, .info, ...): the libclamav backend with that
         database, unless the file's first line that is neither empty nor a
         '#' comment is a demo signature ("NAME=HEX"): then, as below;
       - anything else, the empty path included: the demo's signature file
         (empty: none), unless the settings file KORMW32X.INI beside the
         module chooses libclamav or clamd, which then leaves it unread. */
    KORMX_OPEN_DONE = 1,
    KORMX_OPEN_UNREADABLE = 2, /* the signature file could not be read */
    KORMX_OPEN_DAMAGED = 3,    /* the signature file is damaged; none of it is used */
    KORMX_OPEN_BAD_SETTINGS = 4,     /* a setting is wrong: EngineInfo's failedSetting names it */
    KORMX_OPEN_NO_BACKEND = 5,       /* the backend asked for is not built into this module */
    KORMX_OPEN_NO_DATABASE = 6,      /* the ClamAV database cannot be read */
    KORMX_OPEN_BAD_DATABASE = 7,     /* libclamav refuses the database */
    KORMX_OPEN_CLAMD_AWAY = 8,       /* nothing answers PONG at the clamd address */

    /* Detection backends (EngineInfo's backend). */
    KORMX_BACKEND_DEMO = 0,
    KORMX_BACKEND_LIBCLAMAV = 1,
    KORMX_BACKEND_CLAMD = 2,

    /* What the libclamav backend detects besides signatures, as the settings
       detect_pua ... alert_macros and OpenParams' detectOn and detectOff set
       it; the heuristics are on unless turned off. Archives are always
       opened: a file whose members went unscanned would read clean. */
    KORMX_DETECT_PUA = 0x01,
    KORMX_DETECT_HEURISTICS = 0x02,
    KORMX_DETECT_ENCRYPTED = 0x04,
    KORMX_DETECT_MACROS = 0x08,
    KORMX_DETECT_DEFAULT = KORMX_DETECT_HEURISTICS,

    /* What chose the backend of the last open (EngineDetails' chosenBy). */
    KORMX_CHOSEN_DEFAULT = 0,  /* nothing: ClamAV's installed database where one loads (host), else the demo */
    KORMX_CHOSEN_PATH = 1,     /* the OpenParams path: a database, a clamd address or a signature file */
    KORMX_CHOSEN_SETTINGS = 2, /* the settings file: backend, database or clamd */

    /* The setting that failed the last open (EngineInfo's failedSetting):
       an index into KORMX_SETTING_NAMES. */
    KORMX_SETTING_NONE = 0,
    KORMX_SETTING_FILE = 1, /* the settings file itself: unreadable, or a line that is no setting */
    KORMX_SETTING_BACKEND = 2,
    KORMX_SETTING_DATABASE = 3,
    KORMX_SETTING_CLAMD = 4,
    KORMX_SETTING_MAX_FILESIZE = 5,
    KORMX_SETTING_MAX_SCANSIZE = 6,
    KORMX_SETTING_MAX_FILES = 7,
    KORMX_SETTING_MAX_RECURSION = 8,
    KORMX_SETTING_STREAM_MAX_LENGTH = 9,
    KORMX_SETTING_CLAMD_TIMEOUT = 10,
    KORMX_SETTING_BOOT_A = 11, /* boot_a ... boot_z: 11 to 36, drive by drive */
    KORMX_SETTING_BOOT_Z = 36,
    KORMX_SETTING_MEMORY_IMAGE = 37,
    KORMX_SETTING_CLAMD_SESSIONS = 38,
    KORMX_SETTING_CACHE = 39,       /* on or off */
    KORMX_SETTING_CACHE_PATH = 40,  /* the cache's folder */
    KORMX_SETTING_CACHE_SIZE = 41,  /* the cache file's bytes at most */
    KORMX_SETTING_CACHE_TRUST = 42, /* network, fuse: file systems whose change times are trusted */
    KORMX_SETTING_DETECT_PUA = 43,       /* yes or no: ClamAV's signatures of possibly unwanted programs */
    KORMX_SETTING_HEURISTIC_ALERTS = 44, /* yes or no: ClamAV's general heuristics (yes) */
    KORMX_SETTING_ALERT_ENCRYPTED = 45,  /* yes or no: an encrypted archive or document is a finding */
    KORMX_SETTING_ALERT_MACROS = 46,     /* yes or no: an OLE2 document with macros is a finding */
    /* Walk patterns, each key as often as wanted: the engine takes no part
     * in the walk and keeps none; kormscan reads them from the settings file
     * that the engine read (KORMX_EngineDetails.settingsFile). */
    KORMX_SETTING_EXCLUDE = 47,
    KORMX_SETTING_EXCLUDE_DIR = 48,
    KORMX_SETTING_INCLUDE = 49,
    KORMX_SETTING_INCLUDE_DIR = 50,
    KORMX_SETTING_COUNT = 51,

    /* Why a signature file is damaged: KORMX_EngineInfo.signatureError. */
    KORMX_SIGNATURES_OK = 0,
    KORMX_SIGNATURES_BAD_LINE = 1,   /* too long, a NUL byte, or the last line without its LF */
    KORMX_SIGNATURES_NO_EQUALS = 2,  /* no "=" between the name and the bytes */
    KORMX_SIGNATURES_BAD_NAME = 3,   /* empty, 64 characters or more, or not printable ASCII */
    KORMX_SIGNATURES_BAD_LENGTH = 4, /* fewer than 4 or more than 128 bytes, or an odd number of digits */
    KORMX_SIGNATURES_BAD_HEX = 5,    /* a character that is not a hexadecimal digit */
    KORMX_SIGNATURES_TOO_MANY = 6,   /* more signatures than the list holds */

    /* Checksum file open (code 10). */
    KORMX_CHECKSUMS_LOADED = 1,  /* its records were read */
    KORMX_CHECKSUMS_NEW = 2,     /* there is no such file yet */
    KORMX_CHECKSUMS_DAMAGED = 3, /* damaged or unreadable: checked files get KORMX_SCAN_CHECKSUMS_DAMAGED */
    KORMX_CHECKSUMS_REFUSED = 4, /* every slot in use, no memory, an empty name, or a path that does not fit */
    /* Checksum file close (code 11). */
    KORMX_CHECKSUMS_CLOSED = 1,       /* written when it was set up, else left as it was */
    KORMX_CHECKSUMS_WRITE_FAILED = 2, /* low half; the old file, if any, is left as it was */
    KORMX_CHECKSUMS_NOT_OPEN = 4,
    /* Why a write failed: the high half of a KORMX_CHECKSUMS_WRITE_FAILED close. */
    KORMX_WRITE_DENIED = 1,   /* no permission, or a read-only folder or disk */
    KORMX_WRITE_NO_SPACE = 2, /* the disk or the quota is full */
    KORMX_WRITE_DAMAGED = 3,  /* the file on disk is damaged or no plain file, and is left alone */
    KORMX_WRITE_FULL = 4,     /* the records do not fit one file */
    KORMX_WRITE_ERROR = 5,    /* any other failure to write, flush or rename */
    KORMX_WRITE_MOVED = 6,    /* host: the folder was moved or replaced (by a link, say) since the
                                 checksum file was opened; nothing is written anywhere */

    /* clamd's daemons, told in the ScanReport of the next file scanned
       after a daemon was lost (set aside after a failure: its files go to
       the others) or answers again. Each is told once. */
    KORMX_DAEMON_NONE = 0,
    KORMX_DAEMON_LOST = 1,
    KORMX_DAEMON_FOUND = 2,
    KORMX_DAEMON_ADDRESS_SIZE = 128,

    /* clamd's engineCode for an unreadable file. */
    KORMX_CLAMD_NO_DAEMON = 1,    /* no daemon is left that answers */
    KORMX_CLAMD_ERROR = 2,        /* the daemon answered ERROR */
    KORMX_CLAMD_TOO_LONG = 3,     /* longer than stream_max_length: not sent */
    KORMX_CLAMD_NO_FILE = 4,      /* the file could not be opened or read */
    KORMX_CLAMD_INTERRUPTED = 5,  /* the batch was stopped while a daemon judged it */

    KORMX_NAME_SIZE = 64,
    KORMX_SHA256_SIZE = 32,
    KORMX_ENGINE_WORDS_SIZE = 93 /* up to daemonEvent */
};

#pragma pack(push, 1)

/* KORM_ScanReport as the demo engine writes it; bytes after the fields are 0. */
typedef struct KORMX_ScanReport {
    char virusName[KORMX_NAME_SIZE]; /* empty unless infected */
    uint32_t hitOffset;              /* where the signature starts in the file */
    uint8_t checksumState;           /* KORMX_CHECK_* */
    uint8_t sha256[KORMX_SHA256_SIZE]; /* the file's, when it was compared with a record */
    uint32_t engineCode;             /* the backend's own code for an unreadable file, else 0 */
    uint8_t limit;                   /* KORMX_LIMIT_* with result 4 */
    uint8_t cached;                  /* 1: clean from the result cache, the content not read again */
    char engineWords[KORMX_ENGINE_WORDS_SIZE]; /* with result 4, the backend's own words where it gave
                                                  some (clamd's ERROR reply), terminated; else empty */
    uint8_t daemonEvent;             /* KORMX_DAEMON_* (clamd) */
    char daemonAddress[KORMX_DAEMON_ADDRESS_SIZE]; /* that daemon's address, terminated */
    uint8_t unused[334 - 329];
} KORMX_ScanReport;

/* How KORM_OpenLib's path chooses the backend, first match first:
 *   "clamd:ADDRESS"            clamd at ADDRESS: "clamd:/run/clamav/clamd.ctl",
 *                              "clamd:127.0.0.1:3310" (Windows: host:port only)
 *   HOST:PORT, or a socket     clamd there: "127.0.0.1:3310", "/run/clamav/clamd.ctl"
 *   a folder                   libclamav with the database in it: "/var/lib/clamav"
 *   a ClamAV database file     libclamav with that file (.cvd, .cld, .cud, .ndb,
 *                              .hdb, .ldb and the other extensions libclamav
 *                              loads), unless its first line is a demo
 *                              signature: "/srv/sigs/local.ndb"
 *   any other path             the demo with that signature file added to its
 *                              built-in signatures (lines name=hexbytes), unless
 *                              the settings file chooses a ClamAV backend, which
 *                              then takes the place of the path:
 *                              "C:\KORM\EXTRA.SIG"
 *   "" (empty)                 the settings file's backend, database or clamd
 *                              ("backend = libclamav", "database = /srv/db",
 *                              "clamd = /run/clamav/clamd.ctl"); where it names
 *                              none, the default: on the host ClamAV's installed
 *                              database (the folder libclamav was built to use,
 *                              normally /var/lib/clamav) when it holds one that
 *                              loads, else the demo's built-in signatures; on
 *                              Windows the demo.
 * The settings file is /etc/kormw32/kormw32x.ini on the host where it exists,
 * else KORMW32X.INI beside the engine module (Windows: beside it only). Its
 * limits apply whatever chose the backend. After the open, EngineInfo's
 * backend, signatureCount and engineVersion say what scans, and
 * KORMX_EngineDetails says what chose it and why an open failed.
 *
 * KORM_OpenParams as this engine reads it. Where limitsMarker holds
   KORMX_LIMITS_MARKER (its 8 bytes, no terminator), each limit that is not 0
   takes the place of the settings file's value of the same name, and each
   KORMX_DETECT_* bit in detectOn (detectOff) turns that detection on (off)
   over the settings file's; any other engine bytes leave the settings file's
   values as they are. The clamd backend takes no detection but the daemon's
   own: an open that asks it for another is refused with the setting. */
typedef struct KORMX_OpenParams {
    char limitsMarker[8];
    uint32_t maxFilesize;  /* bytes of one file */
    uint32_t maxScansize;  /* bytes scanned in one file, its members included */
    uint32_t maxFiles;     /* members of one archive */
    uint32_t maxRecursion; /* archives within archives */
    uint8_t detectOn;      /* KORMX_DETECT_* */
    uint8_t detectOff;     /* KORMX_DETECT_* */
    uint8_t unusedHead[32 - 26];
    char path[KORM_PATH_SIZE];
    uint8_t engineTail[42];
} KORMX_OpenParams;

/* KORM_VirusEntry: one signature of the virus list, or what a boot sector
   or memory scan found (then only name, hitOffset and scanned are set). */
typedef struct KORMX_VirusEntry {
    char name[KORMX_NAME_SIZE];
    uint16_t index;  /* the position in the list; code 4 reads it to find the next */
    uint16_t length; /* signature bytes */
    uint8_t fromFile; /* 0: built in, 1: from the signature file or database */
    uint32_t position; /* the position in the list, not bounded to 16 bits; code 4 reads it */
    /* Boot sector and memory scans; 0 in the virus list. */
    uint32_t hitOffset; /* where the signature starts, in the sector or the memory image; the ClamAV
                           backends do not say and give the start of the bytes scanned */
    uint32_t scanned;   /* bytes scanned: 512 for a boot sector, the range as bounded by the image */
    uint8_t unused[167 - 81];
} KORMX_VirusEntry;

/* KORM_BootReport (code 8); bytes after the fields are 0. */
typedef struct KORMX_BootReport {
    uint8_t drive;      /* the drive asked for */
    uint8_t source;     /* KORMX_SOURCE_* */
    uint8_t readError;  /* KORMX_READ_* */
    uint8_t bootMarker; /* 1 when the sector ends with 55 AA */
    uint32_t engineCode; /* the backend's own code when it could not judge the sector, else 0 */
    uint8_t unused[128 - 8];
} KORMX_BootReport;

/* KORM_SetupReport. */
typedef struct KORMX_SetupReport {
    uint8_t reason; /* KORMX_REASON_* */
    uint8_t unused[3];
    uint8_t sha256Head[4]; /* the first bytes of the recorded SHA-256 */
} KORMX_SetupReport;

/* KORM_EngineInfo as the demo engine fills it (code 13): 64 bytes. */
typedef struct KORMX_EngineInfo {
    char marker[32]; /* KORMX_MARKER, NUL-padded */
    uint16_t version; /* 0x0100 */
    uint16_t signatures;
    uint16_t fileSignatures;
    uint16_t openChecksumFiles;
    uint16_t signatureErrorLine; /* the line where the last open's signature file went wrong; 0: none */
    uint8_t signatureError;      /* KORMX_SIGNATURES_* for that line */
    uint8_t backend;             /* KORMX_BACKEND_* */
    uint8_t failedSetting;       /* KORMX_SETTING_* that failed the last open, else 0 */
    uint32_t signatureCount;     /* every signature loaded, not bounded to 16 bits */
    uint32_t databaseVersion;    /* the newest database version ClamAV reports, else 0 */
    char engineVersion[11];      /* the ClamAV version, e.g. "1.4.6"; empty for the demo */
} KORMX_EngineInfo;

enum {
    KORMX_DETAILS_PATH_SIZE = 4096, /* a path of the details, terminator included */
    KORMX_DETAILS_WORDS_SIZE = 1024
};

/* KORM_GetInfo into a KORMX_EngineDetails whose marker field holds
 * KORMX_DETAILS_REQUEST (NUL-padded, the rest of the record anything) when
 * it is called: the engine fills the whole record, its EngineInfo first.
 * Without the request it writes the 64 bytes of KORMX_EngineInfo only, so a
 * client that gives that much room keeps working. A path that does not fit
 * its field is given as an empty text, never cut. */
typedef struct KORMX_EngineDetails {
    KORMX_EngineInfo info;
    uint8_t chosenBy;        /* KORMX_CHOSEN_* of the last open */
    uint8_t installedResult; /* KORMX_OPEN_* of ClamAV's installed database when the last open tried it; else 0 */
    uint8_t unused[2];
    uint32_t settingsLine;   /* the settings file's line that failed the last open; 0: none */
    char settingsFile[KORMX_DETAILS_PATH_SIZE]; /* the settings file the last open read; empty: none */
    char source[KORMX_DETAILS_PATH_SIZE];       /* the ClamAV database or clamd address in use (or that failed
                                                   the open), the demo's signature file, or the installed
                                                   database that was tried; empty: none */
    char words[KORMX_DETAILS_WORDS_SIZE];       /* why the open failed (or the installed database did not load):
                                                   the settings file's line as written, or libclamav's
                                                   error messages, one a line; empty: none */
} KORMX_EngineDetails;

#pragma pack(pop)

static const char *const KORMX_BACKEND_NAMES[KORMX_BACKEND_CLAMD + 1] = {"demo", "libclamav", "clamd"};

static const char KORMX_MARKER[] = "KORMW32X demo engine";
static const char KORMX_DETAILS_REQUEST[] = "KORMW32X details request";
static const char KORMX_LIMITS_MARKER[8] = {'K', 'O', 'R', 'M', 'X', 'L', 'I', 'M'};

/* The result cache (code 13 with a KORMX_CacheInfo): a caller that writes
 * KORMX_CACHE_INFO_MARKER into the marker before the call gets this record
 * instead of the EngineInfo; the engine writes KORMX_MARKER there. */
static const char KORMX_CACHE_INFO_MARKER[] = "KORMW32X cache info?";
/* The environment variable read at each open, over the settings file:
 * "off", or the folder to keep the cache in. */
static const char KORMX_CACHE_VARIABLE[] = "KORMW32X_CACHE";

enum {
    KORMX_CACHE_ON = 1,
    KORMX_CACHE_OFF = 2,         /* cache = off, KORMW32X_CACHE=off, kormscan --no-cache */
    KORMX_CACHE_NO_FOLDER = 3,   /* no folder is known, or it cannot be made */
    KORMX_CACHE_FOREIGN = 4,     /* the folder or the file is another user's, writable by others, or a link */
    KORMX_CACHE_NOT_BUILT = 5,   /* this build of the engine keeps no cache */
    KORMX_CACHE_UNCACHEABLE = 6, /* the backend's verdicts cannot be keyed: clamd, or a database changed while it loaded */
    KORMX_CACHE_FOLDER_SIZE = 260
};

#pragma pack(push, 1)
typedef struct KORMX_CacheInfo {
    char marker[32];       /* KORMX_CACHE_INFO_MARKER in, KORMX_MARKER out */
    uint8_t state;         /* KORMX_CACHE_* */
    uint8_t setAside;      /* 1: a damaged cache file was set aside at the open and is rebuilt */
    uint8_t unused[2];
    uint64_t records;      /* clean results kept */
    uint64_t limit;        /* at most, from cache_size */
    uint64_t fileBytes;    /* the cache file's size on disk */
    uint64_t served;       /* files served from it since the open */
    uint64_t remembered;   /* clean results added since the open */
    char folder[KORMX_CACHE_FOLDER_SIZE]; /* where it is kept, terminated; cut to fit */
} KORMX_CacheInfo;
#pragma pack(pop)

/* The results, verdicts and setup reasons in words, indexed by their value
 * (a value past the end or with an empty text has no words), as kormscan and
 * the examples show them. */
static const char *const KORMX_SCAN_WORDS[KORMX_SCAN_INFECTED + 1] = {
    "", "clean", "changed", "checksum file damaged", "unreadable", "no record", "infected"};
static const char *const KORMX_VERDICT_WORDS[KORMX_SCAN_INFECTED + 1] = {
    "", "clean", "changed files", "damaged checksum file", "unreadable files",
    "files without a checksum record", "infected"};
/* Result 4 with a limit: "not scanned whole: " and the limit's words. */
static const char *const KORMX_LIMIT_WORDS[KORMX_LIMIT_ENCRYPTED + 1] = {
    "", "size limit", "nesting limit", "file count limit", "time limit", "engine limit", "encrypted"};
static const char *const KORMX_REASON_WORDS[KORMX_REASON_SELF + 1] = {
    "", "no checksum file open", "unreadable", "checksum file damaged", "checksum file full",
    "name cannot be recorded", "the checksum file itself"};

/* The names of the settings, as the settings file writes them. */
static const char *const KORMX_SETTING_NAMES[KORMX_SETTING_COUNT] = {
    "", "settings file", "backend", "database", "clamd", "max_filesize", "max_scansize",
    "max_files", "max_recursion", "stream_max_length", "clamd_timeout",
    "boot_a", "boot_b", "boot_c", "boot_d", "boot_e", "boot_f", "boot_g", "boot_h", "boot_i",
    "boot_j", "boot_k", "boot_l", "boot_m", "boot_n", "boot_o", "boot_p", "boot_q", "boot_r",
    "boot_s", "boot_t", "boot_u", "boot_v", "boot_w", "boot_x", "boot_y", "boot_z", "memory_image",
    "clamd_sessions", "cache", "cache_path", "cache_size", "cache_trust", "detect_pua",
    "heuristic_alerts", "alert_encrypted", "alert_macros", "exclude", "exclude_dir", "include",
    "include_dir"};

/* What each setting takes, indexed as KORMX_SETTING_NAMES, for the words
 * of a wrong setting. */
static const char *const KORMX_SETTING_VALUES[] = {
    "",
    "lines of key = value, comments (; or #) and [section] lines; each key once but the walk patterns",
    "demo, libclamav or clamd",
    "a ClamAV database file or folder",
    "up to 16 addresses with commas between, each a Unix socket's path (starting with / or .) or host:port",
    "a number from 1 to 4G, with an optional K, M or G",
    "a number from 1 to 4G, with an optional K, M or G",
    "a number from 1 to 4G, with an optional K, M or G",
    "a number from 1 to 4G, with an optional K, M or G",
    "a number from 1 to 4G, with an optional K, M or G",
    "seconds, a number from 1 to 4G",
    "a device or an image file", "a device or an image file", "a device or an image file",
    "a device or an image file", "a device or an image file", "a device or an image file",
    "a device or an image file", "a device or an image file", "a device or an image file",
    "a device or an image file", "a device or an image file", "a device or an image file",
    "a device or an image file", "a device or an image file", "a device or an image file",
    "a device or an image file", "a device or an image file", "a device or an image file",
    "a device or an image file", "a device or an image file", "a device or an image file",
    "a device or an image file", "a device or an image file", "a device or an image file",
    "a device or an image file", "a device or an image file",
    "a memory image file",
    "a number from 1 to 256",
    "on or off",
    "a folder",
    "a number of bytes from 112 to 1G, with an optional K, M or G",
    "network, fuse, or both with a comma between",
    "yes or no", "yes or no", "yes or no", "yes or no",
    "a POSIX extended regular expression", "a POSIX extended regular expression",
    "a POSIX extended regular expression", "a POSIX extended regular expression"};

/* Whether a setting may be given more than once: the walk patterns. */
static inline int KORMX_SettingRepeats(unsigned setting) {
    return setting >= KORMX_SETTING_EXCLUDE && setting <= KORMX_SETTING_INCLUDE_DIR;
}

/* The blanks of a settings line: what C's isspace takes in any locale. */
static inline int KORMX_IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* One line of the settings file (its LF removed) as the engine reads it:
 * -1 for a line that holds no "=" (not a setting), 0 for one without a
 * setting (empty, a comment: ";" or "#" first, a "[section]"), else 1 with
 * the key and the value, blanks around each left out, as offsets into line
 * and lengths. */
static inline int KORMX_SettingLine(const char *line, size_t length, size_t *key, size_t *keyLength,
                                    size_t *value, size_t *valueLength) {
    size_t begin = 0, end = length, equals, keyEnd;
    while (begin < end && KORMX_IsBlank(line[begin])) ++begin;
    while (end > begin && KORMX_IsBlank(line[end - 1])) --end;
    if (begin == end || line[begin] == ';' || line[begin] == '#') return 0;
    if (line[begin] == '[' && line[end - 1] == ']') return 0;
    for (equals = begin; equals < end && line[equals] != '='; ++equals) {
    }
    if (equals == end) return -1;
    for (keyEnd = equals; keyEnd > begin && KORMX_IsBlank(line[keyEnd - 1]); --keyEnd) {
    }
    *key = begin;
    *keyLength = keyEnd - begin;
    for (*value = equals + 1; *value < end && KORMX_IsBlank(line[*value]); ++*value) {
    }
    *valueLength = end - *value;
    return 1;
}

/* A count with its thousands grouped: "8,712,345". */
static inline void KORMX_GroupDigits(uint32_t value, char (*text)[16]) {
    char digits[11];
    int count = 0, at = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        (*text)[at++] = digits[--count];
        if (count > 0 && count % 3 == 0) (*text)[at++] = ',';
    }
    (*text)[at] = '\0';
}

/* The engine in words, as kormscan and the examples name it:
 * "libclamav 1.4.6, database version 27463, 8,712,345 signatures",
 * "clamd 1.4.6, database version 27463", "demo, 1 test signature: not a
 * virus scan". The text is terminated and cut to size. */
static inline void KORMX_DescribeEngine(const KORMX_EngineInfo *info, char *text, size_t size) {
    char count[16], version[sizeof info->engineVersion + 1], database[48];
    size_t length = 0;
    const uint32_t signatures = info->signatureCount;
    const uint32_t databaseVersion = info->databaseVersion;
    if (size == 0) return;
    while (length < sizeof info->engineVersion && info->engineVersion[length] != '\0') {
        version[length] = info->engineVersion[length];
        ++length;
    }
    version[length] = '\0';
    KORMX_GroupDigits(signatures, &count);
    database[0] = '\0';
    if (databaseVersion != 0) snprintf(database, sizeof database, ", database version %lu", (unsigned long)databaseVersion);
    switch (info->backend) {
    case KORMX_BACKEND_DEMO:
        snprintf(text, size, "demo, %s test signature%s: not a virus scan", count, signatures == 1 ? "" : "s");
        break;
    case KORMX_BACKEND_LIBCLAMAV:
        snprintf(text, size, "libclamav %s%s, %s signature%s", version, database, count, signatures == 1 ? "" : "s");
        break;
    case KORMX_BACKEND_CLAMD:
        snprintf(text, size, "clamd %s%s", version, database);
        break;
    default:
        snprintf(text, size, "backend %u", (unsigned)info->backend);
        break;
    }
}

/* The layout is the interface, checked like kormw32.h's records. */
KORM_STATIC_ASSERT(sizeof(KORMX_ScanReport) == sizeof(KORM_ScanReport), "ScanReport");
KORM_STATIC_ASSERT(offsetof(KORMX_ScanReport, hitOffset) == 64, "ScanReport.hitOffset");
KORM_STATIC_ASSERT(offsetof(KORMX_ScanReport, checksumState) == 68, "ScanReport.checksumState");
KORM_STATIC_ASSERT(offsetof(KORMX_ScanReport, sha256) == 69, "ScanReport.sha256");
KORM_STATIC_ASSERT(offsetof(KORMX_ScanReport, engineCode) == 101, "ScanReport.engineCode");
KORM_STATIC_ASSERT(offsetof(KORMX_ScanReport, limit) == 105, "ScanReport.limit");
KORM_STATIC_ASSERT(offsetof(KORMX_ScanReport, engineWords) == 107, "ScanReport.engineWords");
KORM_STATIC_ASSERT(offsetof(KORMX_ScanReport, daemonEvent) == 200, "ScanReport.daemonEvent");
KORM_STATIC_ASSERT(offsetof(KORMX_ScanReport, daemonAddress) == 201, "ScanReport.daemonAddress");
KORM_STATIC_ASSERT(sizeof(KORMX_OpenParams) == sizeof(KORM_OpenParams), "OpenParams");
KORM_STATIC_ASSERT(offsetof(KORMX_OpenParams, maxRecursion) == 20, "OpenParams.maxRecursion");
KORM_STATIC_ASSERT(offsetof(KORMX_OpenParams, detectOff) == 25, "OpenParams.detectOff");
KORM_STATIC_ASSERT(offsetof(KORMX_OpenParams, path) == offsetof(KORM_OpenParams, path), "OpenParams.path");
KORM_STATIC_ASSERT(offsetof(KORMX_ScanReport, cached) == 106, "ScanReport.cached");
KORM_STATIC_ASSERT(offsetof(KORMX_CacheInfo, records) == 36, "CacheInfo.records");
KORM_STATIC_ASSERT(offsetof(KORMX_CacheInfo, folder) == 76, "CacheInfo.folder");
KORM_STATIC_ASSERT(sizeof(KORMX_CacheInfo) == 336, "CacheInfo");
KORM_STATIC_ASSERT(sizeof(KORMX_VirusEntry) == sizeof(KORM_VirusEntry), "VirusEntry");
KORM_STATIC_ASSERT(offsetof(KORMX_VirusEntry, index) == 64, "VirusEntry.index");
KORM_STATIC_ASSERT(offsetof(KORMX_VirusEntry, fromFile) == 68, "VirusEntry.fromFile");
KORM_STATIC_ASSERT(offsetof(KORMX_VirusEntry, position) == 69, "VirusEntry.position");
KORM_STATIC_ASSERT(offsetof(KORMX_VirusEntry, hitOffset) == 73, "VirusEntry.hitOffset");
KORM_STATIC_ASSERT(offsetof(KORMX_VirusEntry, scanned) == 77, "VirusEntry.scanned");
KORM_STATIC_ASSERT(sizeof(KORMX_BootReport) == sizeof(KORM_BootReport), "BootReport");
KORM_STATIC_ASSERT(offsetof(KORMX_BootReport, engineCode) == 4, "BootReport.engineCode");
KORM_STATIC_ASSERT(KORMX_SETTING_BOOT_Z - KORMX_SETTING_BOOT_A + 1 == KORMX_DRIVES, "boot keys");
KORM_STATIC_ASSERT(sizeof(KORMX_SetupReport) == sizeof(KORM_SetupReport), "SetupReport");
KORM_STATIC_ASSERT(offsetof(KORMX_SetupReport, sha256Head) == 4, "SetupReport.sha256Head");
KORM_STATIC_ASSERT(sizeof(KORMX_EngineInfo) == 64, "EngineInfo");
KORM_STATIC_ASSERT(offsetof(KORMX_EngineInfo, version) == 32, "EngineInfo.version");
KORM_STATIC_ASSERT(offsetof(KORMX_EngineInfo, signatureErrorLine) == 40, "EngineInfo.signatureErrorLine");
KORM_STATIC_ASSERT(offsetof(KORMX_EngineInfo, signatureError) == 42, "EngineInfo.signatureError");
KORM_STATIC_ASSERT(offsetof(KORMX_EngineInfo, backend) == 43, "EngineInfo.backend");
KORM_STATIC_ASSERT(offsetof(KORMX_EngineInfo, signatureCount) == 45, "EngineInfo.signatureCount");
KORM_STATIC_ASSERT(offsetof(KORMX_EngineInfo, engineVersion) == 53, "EngineInfo.engineVersion");
KORM_STATIC_ASSERT(offsetof(KORMX_EngineDetails, settingsLine) == 68, "EngineDetails.settingsLine");
KORM_STATIC_ASSERT(offsetof(KORMX_EngineDetails, settingsFile) == 72, "EngineDetails.settingsFile");
KORM_STATIC_ASSERT(sizeof(KORMX_EngineDetails) == 72 + 2 * 4096 + 1024, "EngineDetails");
KORM_STATIC_ASSERT(sizeof(KORMX_DETAILS_REQUEST) <= sizeof(((KORMX_EngineInfo *)0)->marker), "details request");
KORM_STATIC_ASSERT(sizeof(KORMX_SETTING_VALUES) / sizeof(KORMX_SETTING_VALUES[0]) == KORMX_SETTING_COUNT,
                   "a value text for every setting");

#endif /* KORMW32_REPORTS_H */
