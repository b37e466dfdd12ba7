// A build without libclamav: the backend is named but not here.
#include "engine/backends/open_backend.h"

namespace korm::engine {

SettingsError MakeClamavBackend(const Settings&, std::shared_ptr<Backend>&) {
    return {KORMX_OPEN_NO_BACKEND, KORMX_SETTING_BACKEND};
}

}  // namespace korm::engine
