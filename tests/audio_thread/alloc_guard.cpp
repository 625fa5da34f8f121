/*
 * Replaces the C allocator for the whole program, counts the calls a thread makes while its
 * guarded flag is set, and passes each call on to glibc's own functions. The sink wrapper sets the
 * flag around the client's render call, on the thread that makes it. The count only grows, so a
 * test takes it before and after and compares.
 */
#include "alloc_guard.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "output/wrapped_sink.h"

// glibc's own allocator, under the names it exports for replacements.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

// Static TLS of the executable: reading it allocates nothing.
thread_local bool tGuarded = false;
std::atomic<std::size_t> gViolations{0};

inline void check() noexcept {
  // Relaxed is enough: the count publishes no other data.
  if (tGuarded) gViolations.fetch_add(1, std::memory_order_relaxed);
}

class GuardedSink final : public qep::WrappedSink {
 public:
  using WrappedSink::WrappedSink;

 private:
  void onRender(float* out, std::size_t frames, std::int64_t at) noexcept override {
    qep::test::enterGuardedSection();
    renderClient(out, frames, at);
    qep::test::leaveGuardedSection();
  }
};

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  check();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  check();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  check();
  return __libc_realloc(p, size);
}
void free(void* p) {
  // Freeing null does nothing, so it is not counted.
  if (p != nullptr) check();
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
  check();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  check();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  check();
  void* p = __libc_memalign(alignment, size);
  // The error is the return value here, and *out stays untouched.
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}

}  // extern "C"

namespace qep::test {

// A flag, not a depth: sections do not nest, and the first leave ends the guard.
void enterGuardedSection() noexcept { tGuarded = true; }
void leaveGuardedSection() noexcept { tGuarded = false; }
std::size_t guardedAllocations() noexcept { return gViolations.load(); }

std::unique_ptr<AudioSink> guardRenderCalls(std::unique_ptr<AudioSink> inner) {
  return std::make_unique<GuardedSink>(std::move(inner));
}

}  // namespace qep::test
