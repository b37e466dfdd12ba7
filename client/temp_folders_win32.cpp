// The Windows build runs no workers: the engine's own folder serves.
#include "client/temp_folders.h"

namespace kormscan {

TempFolders::TempFolders(const std::string&, uint64_t) {}
TempFolders::~TempFolders() = default;
bool TempFolders::StartHolder(const std::string&, uint64_t) { return false; }

}  // namespace kormscan
