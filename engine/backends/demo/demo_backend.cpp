// The built-in signatures and the demo's signature file as a backend: it
// reads the file anyway, so it hashes it in the same pass.
#include <cstring>

#include "engine/backends/open_backend.h"
#include "engine/backends/demo/content_scan.h"

namespace korm::engine {

namespace {

class DemoBackend final : public Backend {
public:
    explicit DemoBackend(demo::SignatureList& signatures) : signatures_(signatures) {}

    Outcome ScanFile(const char* path, Detection& detection, FileDigest* digest) override {
        const demo::ContentScan scan = demo::ScanContent(path, &signatures_, digest != nullptr);
        if (Found(scan, detection)) return Outcome::Infected;
        if (!scan.readable) return Outcome::Unreadable;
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

private:
    static bool Found(const demo::ContentScan& scan, Detection& detection) {
        if (scan.hit == nullptr) return false;
        std::memcpy(detection.name, scan.hit->name, sizeof detection.name);
        detection.offset = static_cast<uint32_t>(scan.hitOffset);
        return true;
    }

    demo::SignatureList& signatures_;
};

}  // namespace

std::shared_ptr<Backend> MakeDemoBackend(demo::SignatureList& signatures) {
    return std::make_shared<DemoBackend>(signatures);
}

}  // namespace korm::engine
