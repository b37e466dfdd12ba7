/*
 * Walks the tar archive inside a signed database and hands the members a reader asks for to it as
 * a stream. ReadSignedDatabase skips the file's own header, then takes one tar header at a time,
 * and ReadMember consumes that member's data, leaving the stream at the next header. For a wanted
 * member the reader sees Wants, then Piece for each part, then End; a false from Piece or End ends
 * the walk.
 */
#include "engine/backends/clamav/signed_database.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/host/regular_file.h"

namespace korm::clamav {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kPiece = 32 * kBlock;
constexpr std::size_t kNameField = 100;
constexpr std::size_t kSizeAt = 124, kSizeField = 12;
constexpr std::size_t kTypeAt = 156;

struct GzClose {
    void operator()(gzFile file) const { gzclose(file); }
};
using GzFile = std::unique_ptr<std::remove_pointer_t<gzFile>, GzClose>;

// A short read, at the end of the file say, fails just as a zlib error (-1) does.
bool ReadExactly(gzFile file, unsigned char* into, std::size_t length) {
    return gzread(file, into, static_cast<unsigned>(length)) == static_cast<int>(length);
}

// Octal digits, ended by a space or a NUL. Another form (base-256, for
// members past 8 GiB) is not read.
bool SizeOf(const unsigned char* field, uint64_t& size) {
    std::size_t i = 0;
    while (i < kSizeField && field[i] == ' ') ++i;
    const std::size_t first = i;
    size = 0;
    // Twelve octal digits make at most 36 bits, so neither size nor its rounding up can overflow.
    for (; i < kSizeField && field[i] >= '0' && field[i] <= '7'; ++i) size = size * 8 + (field[i] - '0');
    return i != first && (i == kSizeField || field[i] == ' ' || field[i] == '\0');
}

bool IsZero(const unsigned char* block) {
    for (std::size_t i = 0; i < kBlock; ++i) {
        if (block[i] != 0) return false;
    }
    return true;
}

// A member's data to the reader when it wants it, else passed over; then
// the padding to the next block.
bool ReadMember(gzFile file, uint64_t size, bool wanted, MemberReader& reader, unsigned char* buffer) {
    // Size 20000 pads to 20480: pieces of 16384 and 4096 bytes, of which the reader gets 16384 and
    // 3616. Size 0 reads nothing, yet End is still called.
    const uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;
    for (uint64_t done = 0; done < padded;) {
        const std::size_t piece = padded - done < kPiece ? static_cast<std::size_t>(padded - done) : kPiece;
        if (!ReadExactly(file, buffer, piece)) return false;
        const uint64_t data = size - done < piece ? size - done : piece;
        if (wanted && data != 0 && !reader.Piece(buffer, static_cast<std::size_t>(data))) return false;
        done += piece;
    }
    return !wanted || reader.End();
}

}  // namespace

bool ReadSignedDatabase(const char* path, MemberReader& reader) {
    const int fd = platform::host::OpenRegularForReading(path);
    if (fd < 0) return false;
    // zlib reads a plain tar (.cld) through as it is.
    if (lseek(fd, kBlock, SEEK_SET) != static_cast<off_t>(kBlock)) {
        close(fd);
        return false;
    }
    const GzFile file(gzdopen(fd, "rb"));
    // Until gzdopen succeeds the descriptor is ours to close; afterwards gzclose closes it.
    if (file == nullptr) {
        close(fd);
        return false;
    }
    unsigned char buffer[kPiece];
    for (;;) {
        unsigned char header[kBlock];
        if (!ReadExactly(file.get(), header, kBlock)) return false;
        if (IsZero(header)) return true;
        uint64_t size = 0;
        if (!SizeOf(header + kSizeAt, size)) return false;
        // The extra byte ends a name that fills its whole field without a NUL.
        char name[kNameField + 1] = {};
        std::memcpy(name, header, kNameField);
        const char* const slash = std::strrchr(name, '/');
        const char type = static_cast<char>(header[kTypeAt]);
        const bool regular = type == '0' || type == '\0' || type == '7';
        const bool wanted = regular && reader.Wants(slash != nullptr ? slash + 1 : name);
        if (!ReadMember(file.get(), size, wanted, reader, buffer)) return false;
    }
}

}  // namespace korm::clamav
