// Loads KORMW32.DLL the way a client does and exits with 0 when it loaded,
// or with the loader's error code when it did not.
#include <windows.h>

int main() {
    const HMODULE library = LoadLibraryA("KORMW32.DLL");
    if (library == nullptr) {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<int>(error) : -1;
    }
    FreeLibrary(library);
    return 0;
}
