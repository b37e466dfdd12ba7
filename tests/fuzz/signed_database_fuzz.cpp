// The reader of a signed database's members and the UTF-8 check behind it.
// The first byte chooses whether the rest is packed with gzip (a .cvd) or
// stays a plain tar (a .cld); the reader ends in a defined way whatever the
// bytes, hands a member's data over only between its start and its end,
// and the check of a member judges it the same in the pieces the reader
// gave as in one piece.
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/backends/clamav/signed_database.h"
#include "engine/backends/clamav/utf8_lines.h"
#include "fuzz_input.h"

namespace {

using korm::clamav::MemberReader;
using korm::clamav::Utf8Lines;
using korm::fuzz::Check;

class Checker final : public MemberReader {
public:
    bool Wants(const char* name) override {
        Check(!inMember_, "a member starts only after the one before has ended");
        Check(std::strlen(name) <= 100, "a name comes from its field");
        inMember_ = true;
        whole_.clear();
        pieces_ = Utf8Lines{};
        piecesValid_ = true;
        return true;
    }
    bool Piece(const unsigned char* bytes, std::size_t length) override {
        Check(inMember_ && length != 0, "data comes within a member, never empty");
        whole_.append(reinterpret_cast<const char*>(bytes), length);
        if (piecesValid_) piecesValid_ = pieces_.Feed(bytes, length);
        return true;
    }
    bool End() override {
        Check(inMember_, "a member ends once");
        inMember_ = false;
        Utf8Lines once;
        const bool valid = once.Feed(whole_.data(), whole_.size());
        Check(valid == piecesValid_ && once.Line() == pieces_.Line(), "pieces are judged as the whole is");
        Check(!valid || once.AtCharacterEnd() == pieces_.AtCharacterEnd(), "the end is judged alike");
        return true;
    }

private:
    bool inMember_ = false;
    bool piecesValid_ = true;
    Utf8Lines pieces_;
    std::string whole_;
};

// One file for every run, the header and then the input, removed from its
// folder at once: the reader opens it by its descriptor's name.
struct Scratch {
    int fd = -1;
    std::string path;
};
const Scratch& ScratchFile() {
    static const Scratch scratch = [] {
        char name[] = "/tmp/korm-fuzz-signed-XXXXXX";
        Scratch made;
        made.fd = mkstemp(name);
        Check(made.fd >= 0, "a scratch file can be made");
        unlink(name);
        made.path = "/proc/self/fd/" + std::to_string(made.fd);
        return made;
    }();
    return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korm::fuzz::FuzzInput input(data, size);
    const bool packed = (input.Byte() & 1) != 0;
    const std::string tar = input.Rest();
    std::string body = tar;
    if (packed) {
        uLongf room = compressBound(static_cast<uLong>(tar.size())) + 32;
        body.assign(room, '\0');
        // gzip's header and trailer around deflate's stream.
        z_stream stream = {};
        Check(deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflate starts");
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tar.data()));
        stream.avail_in = static_cast<uInt>(tar.size());
        stream.next_out = reinterpret_cast<Bytef*>(body.data());
        stream.avail_out = static_cast<uInt>(room);
        Check(deflate(&stream, Z_FINISH) == Z_STREAM_END, "deflate ends");
        body.resize(stream.total_out);
        deflateEnd(&stream);
    }
    const std::string file = std::string(512, ' ') + body;
    const Scratch& scratch = ScratchFile();
    Check(ftruncate(scratch.fd, 0) == 0 &&
              pwrite(scratch.fd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size()),
          "the file is written");
    Checker checker;
    korm::clamav::ReadSignedDatabase(scratch.path.c_str(), checker);
    return 0;
}
