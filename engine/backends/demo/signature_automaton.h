// All signatures matched in one pass over a file, in time linear in its
// size however the signatures overlap: a keyword automaton (a trie of the
// signatures with failure links), built once when the list changes. The
// hit is the signature that starts earliest; of two that start at the same
// byte, the one earlier in the list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korm::demo {

struct Signature;

class SignatureAutomaton {
public:
    static constexpr std::size_t kMaxStates = 256 * 128 + 1;

    void Build(const Signature* signatures, std::size_t count);

    struct Hit {
        int32_t signature = -1;  // index in the list, -1: none
        uint64_t start = 0;      // offset of its first byte
    };

    // One file's bytes, fed in order.
    class Search {
    public:
        explicit Search(const SignatureAutomaton* automaton) : automaton_(automaton) {}
        // False once no later byte can change the hit: the read may stop.
        bool Feed(const uint8_t* bytes, std::size_t size);
        const Hit& Found() const { return hit_; }

    private:
        const SignatureAutomaton* automaton_;
        uint32_t state_ = 0;
        uint64_t position_ = 0;  // of the next byte
        Hit hit_;
    };

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    uint32_t ListedChild(uint32_t state, uint8_t byte) const;
    uint32_t Child(uint32_t state, uint8_t byte) const;
    void SortEdges();
    uint32_t Next(uint32_t state, uint8_t byte) const;
    uint32_t AddChild(uint32_t state, uint8_t byte);

    const Signature* signatures_ = nullptr;
    std::size_t longest_ = 0;
    uint32_t states_ = 1;
    uint32_t rootNext_[256] = {};  // the root's moves, one per byte
    // While the trie is built, each state's children are a list: first
    // child, next sibling, its byte.
    uint32_t firstChild_[kMaxStates];
    uint32_t nextSibling_[kMaxStates];
    uint8_t byte_[kMaxStates];
    // Then its children are a run of edges sorted by byte, found by halving:
    // a state with many children costs a few steps, not one per child.
    uint32_t edgeStart_[kMaxStates];
    uint16_t edgeCount_[kMaxStates];
    uint8_t edgeByte_[kMaxStates];
    uint32_t edgeTarget_[kMaxStates];
    uint32_t fail_[kMaxStates];
    // The longest signature that ends at the state, or -1.
    int32_t ending_[kMaxStates];
    uint32_t queue_[kMaxStates];
};

}  // namespace korm::demo
