#include <dlfcn.h>
#include <gnu/lib-names.h>

#include <string>

#include "maths.h"

namespace vorn {

namespace {

template <typename Function>
bool find(void* library, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(::dlsym(library, name));
  return function != nullptr;
}

Result<Maths> load_maths() {
  // Never closed: the functions serve until the process ends.
  void* library = ::dlopen(LIBM_SO, RTLD_NOW | RTLD_LOCAL);
  Maths maths;
  if (!library || !find(library, "exp", maths.exp) || !find(library, "log", maths.log) ||
      !find(library, "sqrt", maths.sqrt) || !find(library, "hypot", maths.hypot) ||
      !find(library, "fma", maths.fma)) {
    const char* cause = ::dlerror();
    return std::unexpected(ErrorChain::context("Failed to load the maths library " LIBM_SO,
                                               ErrorChain(cause ? cause : "unknown cause")));
  }
  return maths;
}

}  // namespace

Result<const Maths*> system_maths() {
  static const Result<Maths> maths = load_maths();
  if (!maths) return std::unexpected(maths.error());
  return &*maths;
}

}  // namespace vorn
