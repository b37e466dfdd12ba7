// One abort flag for every batch, scan and setup alike: one atomic byte.
#pragma once

namespace korm::walker {

void ClearAbort();
void RequestAbort();
bool AbortRequested();

// The outermost batch operation, for as long as it runs: clears the flag
// when it starts, and counts as a running batch for the engine's question.
class OutermostBatch {
public:
    OutermostBatch();
    ~OutermostBatch();
    OutermostBatch(const OutermostBatch&) = delete;
    OutermostBatch& operator=(const OutermostBatch&) = delete;
};

// An abort asked while some batch runs. A flag left set after the last
// batch ended must not stop a single request that waits in the engine.
bool BatchAbortRequested();

}  // namespace korm::walker
