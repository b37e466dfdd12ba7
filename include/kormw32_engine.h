/*
 * kormw32_engine.h - the contract between KORMW32 and an engine module.
 *
 * An engine module is a library with two routines:
 *
 *   ordinal 2  uint32_t KORM_API KormEngineInit(void *callback, void *buffer)
 *              called once when KORMW32 loads; non-zero accepts, 0 refuses
 *              (and KORMW32 then fails to load). KORMW32 passes its
 *              KormLibraryCallback (below) and NULL.
 *   ordinal 3  uint32_t KORM_API KormEngineDispatch(void *block, uint32_t code)
 *              one request: the block below for the code (or NULL for codes
 *              2, 18 and 19), answered with the engine's 32-bit result.
 *
 * On Windows the module exports them by ordinal (its module definition says
 * "KormEngineInit @2" and "KormEngineDispatch @3"); a host shared object
 * exports them under these names. A module may export more by name, and
 * one such name means something to KORMW32:
 *
 *   uint32_t KORM_API KormEngineLongPaths(void)
 *              non-zero: the engine opens the paths it is given as they are,
 *              long names and all (at most KORM_PATH_SIZE - 1 bytes, in the code page of
 *              the process's file functions). KORMW32 then hands it every
 *              path as the caller or the walk built it, with no 8.3 form.
 *              Without it (a 16-bit engine behind the system's thunk never
 *              has it) paths go in short 8.3 form where they convert.
 *
 * Blocks are byte-packed, self-contained (they never hold an address) and
 * zero-filled before the library sets its input fields; paths in them are in
 * short 8.3 form where they convert, unless the engine takes long paths. Output areas are copied back to the
 * caller whatever the result (code 3 only on a non-zero result), so an
 * engine writes them on every request.
 */
#ifndef KORMW32_ENGINE_H
#define KORMW32_ENGINE_H

#include "kormw32.h"

#ifdef __cplusplus
extern "C" {
#endif

enum KORM_RequestCode {
    KORM_REQ_OPEN = 1,              /* KORM_OpenBlock */
    KORM_REQ_CLOSE = 2,             /* no block */
    KORM_REQ_FIRST_VIRUS = 3,       /* KORM_FirstVirusBlock */
    KORM_REQ_NEXT_VIRUS = 4,        /* the caller's KORM_VirusEntry itself */
    KORM_REQ_FILE_KIND = 5,         /* KORM_FileKindBlock */
    KORM_REQ_SCAN_FILE = 6,         /* KORM_ScanFileBlock */
    KORM_REQ_SCAN_BOOT = 8,         /* KORM_BootBlock */
    KORM_REQ_SETUP_FILE = 9,        /* KORM_SetupFileBlock */
    KORM_REQ_OPEN_CHECKSUMS = 10,   /* KORM_ChecksumFileBlock */
    KORM_REQ_CLOSE_CHECKSUMS = 11,  /* KORM_ChecksumFileBlock */
    KORM_REQ_VALIDATE_RECORD = 12,  /* the caller's KORM_ChecksumFileRecord */
    KORM_REQ_GET_INFO = 13,         /* the caller's KORM_EngineInfo */
    KORM_REQ_DRIVE_TYPE = 14,       /* the 32-bit drive argument */
    KORM_REQ_DRIVE_COMPRESSED = 15, /* the 32-bit drive argument */
    KORM_REQ_USE_EMU_SEG = 18,      /* no block */
    KORM_REQ_FORGET_EMU_SEG = 19,   /* no block */
    KORM_REQ_SCAN_RAM = 20,         /* KORM_RamBlock */
    KORM_REQ_IMMUNIZE_BOOT = 21,    /* the 32-bit drive argument */
    KORM_REQ_CLEAN_OLE2 = 22,       /* KORM_CleanBlock */
    KORM_REQ_CHECKSUM_CHANGE = 23,  /* KORM_ChecksumChangeBlock (an extension: see there) */
    KORM_REQ_AFTER_FORK = 24        /* KORM_AfterForkBlock (an extension: see KORM_AfterFork) */
};

#pragma pack(push, 1)

typedef struct KORM_OpenBlock { KORM_OpenParams params; } KORM_OpenBlock;

typedef struct KORM_FirstVirusBlock {
    KORM_VirusEntry entry; /* engine */
    uint32_t search;       /* library */
} KORM_FirstVirusBlock;

typedef struct KORM_FileKindBlock {
    char path[KORM_PATH_SIZE];
    char kindText[260]; /* at most 259 characters of the caller's text, always terminated */
} KORM_FileKindBlock;

typedef struct KORM_ScanFileBlock {
    KORM_ScanFileRecord file;
    KORM_ScanReport report; /* engine */
} KORM_ScanFileBlock;

typedef struct KORM_BootBlock {
    uint8_t drive;
    KORM_BootReport boot;   /* engine */
    KORM_VirusEntry virus;  /* engine */
} KORM_BootBlock;

typedef struct KORM_SetupFileBlock {
    KORM_FileRecord file;
    KORM_SetupReport report; /* engine */
} KORM_SetupFileBlock;

typedef struct KORM_ChecksumFileBlock {
    char path[KORM_PATH_SIZE]; /* the directory, ending in a separator */
    char name[16];
} KORM_ChecksumFileBlock;

typedef struct KORM_RamBlock {
    uint16_t first;
    uint16_t second;
    KORM_VirusEntry virus; /* engine */
} KORM_RamBlock;

typedef struct KORM_CleanBlock {
    KORM_ScanFileRecord file;
    KORM_ScanReport report;
} KORM_CleanBlock;

/* Asked by a scan with KORM_SCAN_REPORT_CHANGES after a directory's file
 * pass: the first record of the open checksum file, from index next on,
 * whose file is gone. Result 1: that record's name in recorded, change
 * KORM_CHANGE_REMOVED or KORM_CHANGE_RENAMED with the name it is found under
 * in renamedTo, and next the index to go on from (greater than before); any
 * other result: no more. */
typedef struct KORM_ChecksumChangeBlock {
    char path[KORM_PATH_SIZE]; /* library: the directory, ending in a separator */
    char name[16];             /* library: the checksum file name */
    uint32_t next;             /* library: 0 first, then the engine's */
    uint16_t change;           /* engine */
    char recorded[256];        /* engine */
    char renamedTo[256];       /* engine */
} KORM_ChecksumChangeBlock;

/* In a forked child, before any other request: the engine answers 1, or 0
 * (nothing changed) when it refuses or does not know the request. */
typedef struct KORM_AfterForkBlock {
    char tempFolder[KORM_PATH_SIZE];  /* library: "" for as before */
    char spillFolder[KORM_PATH_SIZE]; /* library: "" for none */
} KORM_AfterForkBlock;

#pragma pack(pop)

/* What an engine may ask the library, from any thread, through the callback
 * it got at init: KormLibraryCallback(NULL, code). An engine that waits on
 * something outside the process (a daemon, say) asks KORM_ASK_ABORT now and
 * then, so that KORM_AbortScan and KORM_AbortSetup end the wait. Unknown
 * codes answer 0. */
enum KORM_LibraryQuestion {
    KORM_ASK_ABORT = 1 /* 1 while a batch runs whose abort was asked, else 0 */
};
typedef uint32_t(KORM_API *KormLibraryCallback)(void *buffer, uint32_t code);

uint32_t KORM_API KormEngineInit(void *callback, void *buffer);
uint32_t KORM_API KormEngineDispatch(void *block, uint32_t code);
uint32_t KORM_API KormEngineLongPaths(void);

#ifdef __cplusplus
}
#endif

KORM_STATIC_ASSERT(sizeof(KORM_OpenBlock) == 334 + KORM_PATH_GROWTH, "OpenBlock");
KORM_STATIC_ASSERT(sizeof(KORM_FirstVirusBlock) == 171, "FirstVirusBlock");
KORM_STATIC_ASSERT(offsetof(KORM_FirstVirusBlock, search) == 167, "FirstVirusBlock.search");
KORM_STATIC_ASSERT(sizeof(KORM_FileKindBlock) == 520 + KORM_PATH_GROWTH, "FileKindBlock");
KORM_STATIC_ASSERT(sizeof(KORM_ScanFileBlock) == 617 + KORM_PATH_GROWTH, "ScanFileBlock");
KORM_STATIC_ASSERT(offsetof(KORM_ScanFileBlock, report) == 283 + KORM_PATH_GROWTH, "ScanFileBlock.report");
KORM_STATIC_ASSERT(sizeof(KORM_BootBlock) == 296, "BootBlock");
KORM_STATIC_ASSERT(offsetof(KORM_BootBlock, boot) == 1, "BootBlock.boot");
KORM_STATIC_ASSERT(offsetof(KORM_BootBlock, virus) == 129, "BootBlock.virus");
KORM_STATIC_ASSERT(sizeof(KORM_SetupFileBlock) == 283 + KORM_PATH_GROWTH, "SetupFileBlock");
KORM_STATIC_ASSERT(offsetof(KORM_SetupFileBlock, report) == 275 + KORM_PATH_GROWTH, "SetupFileBlock.report");
KORM_STATIC_ASSERT(sizeof(KORM_ChecksumFileBlock) == 276 + KORM_PATH_GROWTH, "ChecksumFileBlock");
KORM_STATIC_ASSERT(sizeof(KORM_RamBlock) == 171, "RamBlock");
KORM_STATIC_ASSERT(offsetof(KORM_RamBlock, virus) == 4, "RamBlock.virus");
KORM_STATIC_ASSERT(sizeof(KORM_CleanBlock) == 617 + KORM_PATH_GROWTH, "CleanBlock");
KORM_STATIC_ASSERT(sizeof(KORM_ChecksumChangeBlock) == 794 + KORM_PATH_GROWTH, "ChecksumChangeBlock");
KORM_STATIC_ASSERT(sizeof(KORM_AfterForkBlock) == 520 + 2 * KORM_PATH_GROWTH, "AfterForkBlock");
KORM_STATIC_ASSERT(offsetof(KORM_ChecksumChangeBlock, next) == 276 + KORM_PATH_GROWTH, "ChecksumChangeBlock.next");
KORM_STATIC_ASSERT(offsetof(KORM_ChecksumChangeBlock, recorded) == 282 + KORM_PATH_GROWTH, "ChecksumChangeBlock.recorded");

#endif /* KORMW32_ENGINE_H */
