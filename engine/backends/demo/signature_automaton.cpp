#include "engine/backends/demo/signature_automaton.h"

#include "engine/backends/demo/signatures.h"

namespace korm::demo {

uint32_t SignatureAutomaton::ListedChild(uint32_t state, uint8_t byte) const {
    for (uint32_t child = firstChild_[state]; child != kNone; child = nextSibling_[child]) {
        if (byte_[child] == byte) return child;
    }
    return kNone;
}

uint32_t SignatureAutomaton::Child(uint32_t state, uint8_t byte) const {
    uint32_t low = edgeStart_[state];
    uint32_t high = low + edgeCount_[state];
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (edgeByte_[middle] < byte) low = middle + 1;
        else high = middle;
    }
    return low < edgeStart_[state] + edgeCount_[state] && edgeByte_[low] == byte ? edgeTarget_[low] : kNone;
}

void SignatureAutomaton::SortEdges() {
    uint32_t edges = 0;
    for (uint32_t state = 0; state < states_; ++state) {
        edgeStart_[state] = edges;
        uint16_t count = 0;
        for (uint32_t child = firstChild_[state]; child != kNone; child = nextSibling_[child]) {
            // Insertion by byte: a state has at most 256 children.
            uint32_t at = edges + count++;
            while (at > edges && edgeByte_[at - 1] > byte_[child]) {
                edgeByte_[at] = edgeByte_[at - 1];
                edgeTarget_[at] = edgeTarget_[at - 1];
                --at;
            }
            edgeByte_[at] = byte_[child];
            edgeTarget_[at] = child;
        }
        edgeCount_[state] = count;
        edges += count;
    }
}

uint32_t SignatureAutomaton::AddChild(uint32_t state, uint8_t byte) {
    const uint32_t child = states_++;
    firstChild_[child] = kNone;
    nextSibling_[child] = firstChild_[state];
    byte_[child] = byte;
    ending_[child] = -1;
    firstChild_[state] = child;
    return child;
}

// The move on byte from state, following failure links; the root's moves
// are a table, so the chain ends there at once.
uint32_t SignatureAutomaton::Next(uint32_t state, uint8_t byte) const {
    while (state != 0) {
        const uint32_t child = Child(state, byte);
        if (child != kNone) return child;
        state = fail_[state];
    }
    return rootNext_[byte];
}

void SignatureAutomaton::Build(const Signature* signatures, std::size_t count) {
    signatures_ = signatures;
    states_ = 1;
    longest_ = 0;
    firstChild_[0] = kNone;
    ending_[0] = -1;
    fail_[0] = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Signature& signature = signatures[i];
        uint32_t state = 0;
        for (std::size_t at = 0; at < signature.length; ++at) {
            const uint32_t child = ListedChild(state, signature.bytes[at]);
            state = child != kNone ? child : AddChild(state, signature.bytes[at]);
        }
        // Of equal signatures the first in the list names the hit.
        if (ending_[state] < 0) ending_[state] = static_cast<int32_t>(i);
        if (signature.length > longest_) longest_ = signature.length;
    }
    SortEdges();
    // Breadth first: a state's failure link is set before its children's.
    for (uint32_t& next : rootNext_) next = 0;
    uint32_t head = 0, tail = 0;
    for (uint32_t child = firstChild_[0]; child != kNone; child = nextSibling_[child]) {
        rootNext_[byte_[child]] = child;
        fail_[child] = 0;
        queue_[tail++] = child;
    }
    while (head < tail) {
        const uint32_t state = queue_[head++];
        // A signature that ends here is longer than any ending at the
        // failure state: only without one does that state's count.
        if (ending_[state] < 0) ending_[state] = ending_[fail_[state]];
        for (uint32_t child = firstChild_[state]; child != kNone; child = nextSibling_[child]) {
            fail_[child] = Next(fail_[state], byte_[child]);
            queue_[tail++] = child;
        }
    }
}

bool SignatureAutomaton::Search::Feed(const uint8_t* bytes, std::size_t size) {
    const SignatureAutomaton& automaton = *automaton_;
    for (std::size_t i = 0; i < size; ++i, ++position_) {
        // A signature that starts before the hit ends within the longest
        // signature's length of it.
        if (hit_.signature >= 0 && position_ >= hit_.start + automaton.longest_) return false;
        state_ = automaton.Next(state_, bytes[i]);
        const int32_t ending = automaton.ending_[state_];
        if (ending < 0) continue;
        const uint64_t start = position_ + 1 - automaton.signatures_[ending].length;
        if (hit_.signature < 0 || start < hit_.start || (start == hit_.start && ending < hit_.signature)) {
            hit_.signature = ending;
            hit_.start = start;
        }
    }
    return hit_.signature < 0 || position_ < hit_.start + automaton.longest_;
}

}  // namespace korm::demo
