/*
 * Keeps loaded synthesizers for reuse and loads one ahead of time on a background thread. A
 * preload marks the pool as loading, and the loader later puts either a synthesizer or an error
 * message in the shared state and wakes the waiters. An acquire takes an idle synthesizer, waits
 * for a matching load or loads its own, and dropping the lease resets the synthesizer and puts it
 * back. One mutex guards the shared state, but loading itself runs outside it.
 */
#include "sequencer/synth_pool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "media_error.h"
#include "sequencer/loaded_synth.h"

namespace qep::midi {
namespace {

class SynthPool {
 public:
  static SynthPool& instance() {
    static SynthPool pool;
    return pool;
  }

  ~SynthPool() {
    std::thread loader;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only the handle is taken under the lock. The loader needs the mutex to publish its result,
      // so joining it with the lock held would deadlock.
      loader = std::move(loader_);
    }
    if (loader.joinable()) loader.join();
  }

  void preload(const SynthConfig& config) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A load for another config also stops this one from starting; acquire() then loads the
    // synthesizer itself.
    if (loading_ || findIdle(config) != idle_.end()) return;
    // The previous loader has published its result, so it is about to end.
    if (loader_.joinable()) loader_.join();
    failure_.reset();
    loading_ = true;
    loadingConfig_ = config;
    try {
      // The config is captured by copy because the thread can outlive the caller's reference.
      loader_ = std::thread([this, config] { loadInBackground(config); });
    } catch (const std::system_error&) {
      loading_ = false;  // acquire() loads it instead
    }
  }

  std::unique_ptr<LoadedSynth> acquire(const SynthConfig& config) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Everything is checked again after each wake-up: another waiter may have taken the
    // synthesizer or the failure first, and this caller then loads its own.
    for (;;) {
      // Synthesizers for another SoundFont or loading mode will not be asked
      // for again until the environment changes back.
      idle_.erase(std::remove_if(idle_.begin(), idle_.end(), [&](const auto& s) { return s->config != config; }),
                  idle_.end());
      if (!idle_.empty()) {
        std::unique_ptr<LoadedSynth> synth = std::move(idle_.back());
        idle_.pop_back();
        return synth;
      }
      // A failure is reported once and cleared, so the next acquire tries the file again.
      if (failure_ && failure_->first == config) {
        const std::string message = failure_->second;
        failure_.reset();
        throw MediaError(message);
      }
      if (!loading_ || loadingConfig_ != config) break;
      loaded_.wait(lock);
    }
    // Loading is slow, so other threads keep the use of the pool meanwhile.
    lock.unlock();
    return loadSynth(config);
  }

  void release(std::unique_ptr<LoadedSynth> synth) {
    // Lets go of the samples no pin holds. Voices can outlive a reset in
    // FluidSynth 2.3, so they are stopped after it.
    fluid_synth_system_reset(synth->get());
    fluid_synth_all_sounds_off(synth->get(), -1);
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(synth));
  }

 private:
  using SynthList = std::vector<std::unique_ptr<LoadedSynth>>;

  SynthList::iterator findIdle(const SynthConfig& config) {
    return std::find_if(idle_.begin(), idle_.end(), [&](const auto& s) { return s->config == config; });
  }

  void loadInBackground(const SynthConfig& config) {
    std::unique_ptr<LoadedSynth> synth;
    std::string error;
    // An exception leaving the thread function would end the process, so it is kept as text for
    // acquire() to throw.
    try {
      synth = loadSynth(config);
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    loading_ = false;
    if (synth) {
      idle_.push_back(std::move(synth));
    } else {
      failure_.emplace(config, error);
    }
    loaded_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable loaded_;
  SynthList idle_;
  bool loading_ = false;
  SynthConfig loadingConfig_;
  std::optional<std::pair<SynthConfig, std::string>> failure_;  // the last background load that failed
  std::thread loader_;
};

}  // namespace

void SynthReturn::operator()(LoadedSynth* synth) const noexcept {
  SynthPool::instance().release(std::unique_ptr<LoadedSynth>(synth));
}

void preloadSynth(const SynthConfig& config) { SynthPool::instance().preload(config); }

SynthLease acquireSynth(const SynthConfig& config) {
  // The last release() is the unique_ptr's own: it gives up the pointer so that the lease, whose
  // deleter returns it to the pool, becomes the owner.
  return SynthLease(SynthPool::instance().acquire(config).release());
}

}  // namespace qep::midi
