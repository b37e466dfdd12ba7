// One abort flag for every batch, scan and setup alike: one atomic byte.
#pragma once

namespace korm::walker {

void ClearAbort();
void RequestAbort();
bool AbortRequested();

}  // namespace korm::walker
