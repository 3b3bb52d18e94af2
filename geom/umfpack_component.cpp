#include "geom/umfpack_component.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <thread>

#include <cstdio>

const char* const kUmfpackComponentName = "libkestrin_umfpack.so";

bool g_umfpackDllLoaded = false;
void* g_umfpackDll = nullptr;
TUmfpackEntryPoints g_umfpack;

namespace {

// The component's BLAS library makes its thread pool when it is loaded and maps its working
// buffers (up to 128 MB each, one a thread that calls it) at its first call; a buffer the system
// refuses is asked for again, for ever, and a thread it cannot make ends the program.  So the
// component is loaded only where the pool's stacks and two buffers can be had now: they are
// mapped once, the way the library maps them, and given back.
bool roomForBlasBuffers() {
  const std::size_t page = 4096, buffer = (std::size_t(128) << 20) + page;
  std::size_t stack = std::size_t(8) << 20;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    std::size_t s = 0;
    if (pthread_attr_getstacksize(&attr, &s) == 0 && s > 0) stack = s;
    pthread_attr_destroy(&attr);
  }
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t size = 2 * buffer + (threads - 1) * (stack + page);
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  munmap(p, size);
  return true;
}

}  // namespace

bool t_loadUmfpackDllFile(const std::string& path) {
  std::fprintf(stderr, "\n\n!!!!!!!!!!!!!load umfpack dll %s ......\n", path.c_str());
  if (!roomForBlasBuffers()) {
    std::fprintf(stderr, "no memory for the solver component's BLAS buffers: the own sparse LU is used\n");
    return false;
  }
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    std::fprintf(stderr, "solver component not loaded (%s): the own sparse LU is used\n",
                 why ? why : "unknown reason");
    return false;
  }
  TUmfpackEntryPoints ep;
  ep.symbolic = reinterpret_cast<t_umfpack_di_symbolic_fn>(dlsym(lib, "t_umfpack_di_symbolic"));
  ep.numeric = reinterpret_cast<t_umfpack_di_numeric_fn>(dlsym(lib, "t_umfpack_di_numeric"));
  ep.solve = reinterpret_cast<t_umfpack_di_solve_fn>(dlsym(lib, "t_umfpack_di_solve"));
  ep.freeSymbolic =
      reinterpret_cast<t_umfpack_di_free_symbolic_fn>(dlsym(lib, "t_umfpack_di_free_symbolic"));
  ep.freeNumeric =
      reinterpret_cast<t_umfpack_di_free_numeric_fn>(dlsym(lib, "t_umfpack_di_free_numeric"));
  const char* missing = nullptr;
  if (!ep.symbolic) missing = "fail : t_dll_umfpack_di_symbolic\n";
  else if (!ep.numeric) missing = "fail : t_dll_umfpack_di_numeric\n";
  else if (!ep.solve) missing = "fail : t_dll_umfpack_di_solve\n";
  else if (!ep.freeSymbolic) missing = "fail : t_dll_umfpack_di_free_symbolic\n";
  else if (!ep.freeNumeric) missing = "fail : t_dll_umfpack_di_free_numeric\n";
  if (missing) {
    std::fputs(missing, stderr);
    std::fputs("solver component incomplete: the own sparse LU is used\n", stderr);
    dlclose(lib);
    return false;
  }
  g_umfpack = ep;
  g_umfpackDll = lib;
  g_umfpackDllLoaded = true;
  std::fputs("Done!!\n", stderr);
  return true;
}

bool t_loadUmfpackDll(const char* directory) {
  return t_loadUmfpackDllFile(std::string(directory ? directory : "") + kUmfpackComponentName);
}

void t_freeUmfpackDll() {
  if (g_umfpackDll) dlclose(g_umfpackDll);
  g_umfpackDll = nullptr;
  g_umfpackDllLoaded = false;
  g_umfpack = TUmfpackEntryPoints();
}
