// Makes the backend that the settings name.
#pragma once

#include <memory>

#include "engine/backends/backend.h"
#include "engine/backends/settings.h"
#include "engine/backends/demo/signatures.h"

namespace korm::engine {

// The demo's signatures, from the engine's own list; it keeps the size limits.
std::shared_ptr<Backend> MakeDemoBackend(demo::SignatureList& signatures, const Settings& settings);

// Each fills backend and answers KORMX_OPEN_DONE, or another KORMX_OPEN_*
// with the failed setting in error.
SettingsError MakeClamavBackend(const Settings& settings, std::shared_ptr<Backend>& backend);
SettingsError MakeClamdBackend(const Settings& settings, std::shared_ptr<Backend>& backend);

}  // namespace korm::engine
