// Shared libraries loaded at their first use, through dlopen.
#include "runtime/platform/shared_library.h"

#include <dlfcn.h>

namespace qor::platform {

SharedLibrary::SharedLibrary(const char* file) : handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {}

void* SharedLibrary::lookup(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace qor::platform
