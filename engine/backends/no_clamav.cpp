// A build without libclamav: the backend is named but not here, and there
// is no installed database to try.
#include "engine/backends/open_backend.h"

namespace korm::engine {

SettingsError MakeClamavBackend(const Settings&, std::shared_ptr<Backend>&) {
    return {KORMX_OPEN_NO_BACKEND, KORMX_SETTING_BACKEND};
}

std::string InstalledDatabase() { return {}; }

}  // namespace korm::engine
