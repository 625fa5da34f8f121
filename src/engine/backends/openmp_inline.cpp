// Debian's FluidSynth is built with OpenMP, and every call that renders
// audio mixes the reverb and chorus inside a parallel region of one thread
// (one effects unit). libgomp allocates a team for each such region on the
// heap and frees it at the end: on the audio thread, a malloc and a free
// for every buffer it renders.
//
// So the programs that play MIDI provide GOMP_parallel themselves, ahead of
// libgomp's. A region of one thread runs as a plain call on the calling
// thread, which is all libgomp does with such a team; the code inside sees
// no team, and OpenMP's orphaned constructs (barrier, single, a for loop
// with a static schedule) then act for one thread, as they would in the
// team. Regions of more threads go to libgomp. FluidSynth opens its
// regions outside any other, so a region of one thread is never nested.

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace {

using ParallelFn = void (*)(void (*)(void*), void*, unsigned, unsigned);

// libgomp's own entry point, looked up on first use. libgomp may have come
// in with the back-end module, outside the program's global scope, so it is
// found by name among the loaded libraries.
ParallelFn libgompParallel() {
  static std::atomic<ParallelFn> next{nullptr};
  ParallelFn fn = next.load(std::memory_order_acquire);
  if (fn == nullptr) {
    void* libgomp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (libgomp != nullptr) fn = reinterpret_cast<ParallelFn>(dlsym(libgomp, "GOMP_parallel"));
    if (fn == nullptr) std::abort();  // a region with no OpenMP runtime to run it
    next.store(fn, std::memory_order_release);
  }
  return fn;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void GOMP_parallel(void (*fn)(void*), void* data, unsigned threads,
                                                                     unsigned flags) {
  if (threads == 1) {
    fn(data);
    return;
  }
  libgompParallel()(fn, data, threads, flags);
}
