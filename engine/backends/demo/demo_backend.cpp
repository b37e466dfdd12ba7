// The built-in signatures and the demo's signature file as a backend: it
// reads the file anyway, so it hashes it in the same pass.
#include <cstring>

#include "engine/backends/open_backend.h"
#include "engine/cache/key_bytes.h"
#include "engine/backends/demo/content_scan.h"

namespace korm::engine {

namespace {

class DemoBackend final : public Backend {
public:
    DemoBackend(demo::SignatureList& signatures, uint64_t sizeLimit)
        : signatures_(signatures), sizeLimit_(sizeLimit) {}

    Outcome ScanFile(const char* path, Detection& detection, FileDigest* digest, cache::ReadState* read) override {
        const demo::ContentScan scan = demo::ScanContent(path, &signatures_, digest != nullptr, sizeLimit_, read);
        if (Found(scan, detection)) return Outcome::Infected;
        if (!scan.readable) return Outcome::Unreadable;
        if (scan.cut) {
            detection.limit = KORMX_LIMIT_SIZE;
            return Outcome::NotWhole;
        }
        if (digest != nullptr) {
            digest->filled = true;
            digest->size = scan.size;
            std::memcpy(digest->sha256, scan.sha256, sizeof digest->sha256);
        }
        return Outcome::Clean;
    }

    Outcome ScanBuffer(const uint8_t* bytes, std::size_t size, Detection& detection) override {
        return Found(demo::ScanBytes(bytes, size, signatures_), detection) ? Outcome::Infected : Outcome::Clean;
    }

    bool Signature(std::size_t index, SignatureInfo& info) const override {
        if (index >= signatures_.Count()) return false;
        const demo::Signature& signature = signatures_.At(index);
        std::memcpy(info.name, signature.name, sizeof info.name);
        info.length = signature.length;
        info.fromFile = signature.fromFile;
        return true;
    }

    void Describe(Description& description) override {
        description.backend = KORMX_BACKEND_DEMO;
        description.signatures = static_cast<uint32_t>(signatures_.Count());
    }

    // Each thread reads with its own buffer and digest, and the signatures
    // change only while no batch runs.
    bool Concurrent() const override { return true; }

    // Every signature's name and bytes: a signature file changed in any way
    // is another key.
    bool VerdictKey(std::string& key) const override {
        key.assign("demo");
        for (std::size_t index = 0; index < signatures_.Count(); ++index) {
            const demo::Signature& signature = signatures_.At(index);
            key.append(signature.name, sizeof signature.name);
            cache::AppendNumber(key, signature.length, 2);
            key.append(reinterpret_cast<const char*>(signature.bytes), signature.length);
        }
        return true;
    }

private:
    static bool Found(const demo::ContentScan& scan, Detection& detection) {
        if (scan.hit == nullptr) return false;
        std::memcpy(detection.name, scan.hit->name, sizeof detection.name);
        detection.offset = static_cast<uint32_t>(scan.hitOffset);
        return true;
    }

    demo::SignatureList& signatures_;
    const uint64_t sizeLimit_;
};

}  // namespace

std::shared_ptr<Backend> MakeDemoBackend(demo::SignatureList& signatures, const Settings& settings) {
    // A file has no members here: its bytes are all that is scanned.
    uint64_t limit = settings.maxFilesize;
    if (settings.maxScansize != 0 && (limit == 0 || settings.maxScansize < limit)) limit = settings.maxScansize;
    return std::make_shared<DemoBackend>(signatures, limit);
}

}  // namespace korm::engine
