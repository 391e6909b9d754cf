// The stand-in host library.
#include "host/host.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <dlfcn.h>

namespace vxhost {

DriverLibrary::DriverLibrary(const std::string &path) {
    // RTLD_NOW resolves the module's undefined functions while loading, so an unusable driver
    // fails here and not in the middle of a later call. RTLD_LOCAL keeps its symbols out of the
    // lookup of other modules, which is why the exports are fetched with dlsym.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("cannot load driver: ") + ::dlerror());
// The list expands this once per export. The first name that dlsym cannot find throws, so a
// constructed DriverLibrary has no null pointer in api_ and callers need not test for one.
#define VXHOST_EXPORT(name)                                                        \
    api_.name = reinterpret_cast<decltype(api_.name)>(::dlsym(handle_, #name));    \
    if (!api_.name) throw std::runtime_error("driver lacks the export " #name);
#include "host/exports.def"
#undef VXHOST_EXPORT
}

DriverLibrary::~DriverLibrary() {
    // The module stays loaded: its driver-wide state outlives a host library
    // object, as it does under the host it stands in for.
}

std::string DriverLibrary::DefaultPath() {
    // A variable that is set but empty counts as unset and falls through to the compiled-in
    // choice.
    if (const char *p = std::getenv("VXSQL_DRIVER"); p && *p) return p;
#ifdef ZORER01_SO_PATH
    return ZORER01_SO_PATH;
#else
    return "libzorer01.so";
#endif
}

Session::Session(const DriverLibrary &lib) : api_(lib.api()) {
    // The block must reach past the pointer that DBCONNECT stores at offset 10: 10 + 8 = 18 bytes.
    hostBlock_ = api_.VxGlobalAlloc(18);
    if (!hostBlock_) throw std::runtime_error("no memory for the host block");
    int16_t rc = api_.DBCONNECT(hostBlock_, 0, 0, 0, 0);
    if (rc != 0) {
        // A constructor that throws gets no destructor call, so the block has to be freed here.
        api_.VxGlobalFree(hostBlock_);
        throw std::runtime_error("DBCONNECT returned " + std::to_string(rc));
    }
    auto *block = static_cast<unsigned char *>(api_.VxGlobalLock(hostBlock_));
    // Offset 10 is not aligned for a pointer, hence memcpy and not a cast and a read.
    std::memcpy(&connection_, block + 10, sizeof connection_);
    api_.VxGlobalUnlock(hostBlock_);
}

Session::~Session() {
    if (connection_) api_.DBCLOSE(connection_);
    api_.VxGlobalFree(hostBlock_);
}

std::vector<DriverMessage> Session::Errors(Statement *s, int16_t bufferSize) const {
    std::vector<DriverMessage> out;
    // At least one byte, so that the driver gets a real buffer even when bufferSize is 0.
    std::vector<char> buffer(bufferSize > 0 ? bufferSize : 1);
    for (;;) {
        int16_t cls = 0, length = bufferSize;
        int32_t code = 0;
        // The length goes in as the buffer's size and comes back as the text's, so it is reset for
        // every message. Any nonzero code ends the loop, not just -5.
        if (api_.DBERROR(connection_, s, &cls, &code, buffer.data(), &length) != 0) break;
        out.push_back({cls, code, std::string(buffer.data(), length > 0 ? length : 0)});
    }
    return out;
}

}  // namespace vxhost
