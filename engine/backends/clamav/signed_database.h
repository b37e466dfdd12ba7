// The members of a signed ClamAV database (.cvd, .cld, .cud): a 512-byte
// header, then a tar archive, compressed with gzip (a .cld is the plain tar).
#pragma once

#include <cstddef>

namespace korm::clamav {

class MemberReader {
public:
    // Whether to read the member of this name (its last part).
    virtual bool Wants(const char* name) = 0;
    // Its data, piece by piece; false stops the reading.
    virtual bool Piece(const unsigned char* bytes, std::size_t length) = 0;
    // Its end; false stops the reading.
    virtual bool End() = 0;

protected:
    ~MemberReader() = default;
};

// Reads every regular member through reader, in a buffer of fixed size.
// False when the archive cannot be read to its end or the reader stopped.
bool ReadSignedDatabase(const char* path, MemberReader& reader);

}  // namespace korm::clamav
