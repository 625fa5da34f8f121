#include "backends/backend_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "device_type.h"
#include "media_error.h"

namespace qep {
namespace {

struct ModuleCloser {
  void operator()(void* module) const { dlclose(module); }
};

std::string programFolder() {
  std::array<char, 4096> buffer{};
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  const std::string exe(buffer.data(), static_cast<std::size_t>(n));
  return exe.substr(0, exe.find_last_of('/'));
}

class ModuleLoader {
 public:
  static ModuleLoader& instance() {
    static ModuleLoader loader;
    return loader;
  }

  ~ModuleLoader() {
    if (preload_.joinable()) preload_.join();
  }

  void preload() noexcept {
    try {
      std::call_once(preloadStarted_, [this] {
        preload_ = std::thread([this] {
          try {
            std::lock_guard<std::mutex> lock(mutex_);
            tryLoad();  // a failure is left for the first open, which tries again
          } catch (...) {
          }
        });
      });
    } catch (const std::system_error&) {
      // No thread to spare: the first open loads the module itself.
    }
  }

  // Tries again after any failure: a person may install what was missing
  // while the window is open.
  const Backends& table() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (table_ == nullptr) tryLoad();
    if (table_ == nullptr) throw MediaError(error_);
    return *table_;
  }

 private:
  // Requires mutex_. Looks in the two places, keeping the first place's
  // failure when neither has the module.
  void tryLoad() {
    if (table_ != nullptr) return;
    error_.clear();
    const std::string folder = programFolder();
    if (folder.empty()) {
      error_ = "The audio back-ends cannot be found: the program's own folder is unknown";
      return;
    }
    for (const std::string& file : {folder + "/" + kBackendModule, folder + "/../lib/qep98/" + kBackendModule}) {
      try {
        table_ = &loadBackendModule(file);
        return;
      } catch (const MediaError& e) {
        if (error_.empty()) error_ = e.what();
      }
    }
  }

  std::once_flag preloadStarted_;
  std::thread preload_;
  std::mutex mutex_;
  const Backends* table_ = nullptr;  // guarded by mutex_; set once
  std::string error_;                // guarded by mutex_; why the last try failed
};

// Makes the desktop output through the module once the engine first asks
// for it, so that making the engine's sink loads nothing.
class DeferredOutput final : public AudioSink {
 public:
  void bind(const SinkClient& client) override { client_ = client; }
  void play() noexcept override {
    if (made()) {
      sink_->play();
    } else if (client_.notify != nullptr) {
      client_.notify(client_.user);
    }
  }
  void rest() noexcept override {
    if (sink_) sink_->rest();
  }
  void warmUp() noexcept override {
    if (made()) sink_->warmUp();
  }
  void barrier() noexcept override {
    if (sink_) sink_->barrier();
  }
  bool rendering() const noexcept override { return sink_ && sink_->rendering(); }
  bool live() const override { return true; }
  std::size_t bufferFrames() const override { return sink_ ? sink_->bufferFrames() : 0; }
  std::string takeFailure() override {
    if (!failure_.empty()) return std::exchange(failure_, {});
    return sink_ ? sink_->takeFailure() : std::string();
  }
  std::int64_t heardFrame() const noexcept override { return sink_ ? sink_->heardFrame() : kHeardAsHanded; }
  std::int64_t cut() noexcept override { return sink_ ? sink_->cut() : kNotCut; }
  std::int64_t cutBeforeResume() noexcept override { return sink_ ? sink_->cutBeforeResume() : kNotCut; }
  void notifyWhenHeard(std::int64_t frame) noexcept override {
    if (sink_) sink_->notifyWhenHeard(frame);
  }

 private:
  // Whether the output is there; a module that cannot be loaded is the
  // failure play() reports.
  bool made() noexcept {
    if (sink_) return true;
    try {
      sink_ = moduleTable().makeOutput();
      sink_->bind(client_);
      return true;
    } catch (const std::exception& e) {
      failure_ = e.what();
    } catch (...) {
      failure_ = "No audio output";
    }
    return false;
  }

  SinkClient client_{};
  std::unique_ptr<AudioSink> sink_;
  std::string failure_;
};

std::unique_ptr<Device> openThroughModule(const std::string& path) {
  deviceTypeFor(path);  // unknown extensions fail without loading anything
  return moduleTable().openDevice(path);
}

std::unique_ptr<AudioSink> makeDeferredOutput() { return std::make_unique<DeferredOutput>(); }

}  // namespace

const Backends& moduleBackends() {
  static constexpr Backends backends{kBackendAbi, &openThroughModule, &makeDeferredOutput};
  return backends;
}

void preloadBackends() { ModuleLoader::instance().preload(); }

const Backends& moduleTable() { return ModuleLoader::instance().table(); }

const Backends& loadBackendModule(const std::string& file) {
  const auto failure = [&file](const std::string& why) {
    return MediaError("The audio back-ends cannot be loaded from " + file + ": " + why);
  };
  // A module that is accepted stays loaded for the life of the process: the
  // devices and sinks it makes may live until exit, and its libraries do not
  // expect to be unloaded. One that is refused is closed again.
  std::unique_ptr<void, ModuleCloser> module(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!module) throw failure(dlerror());
  using Entry = const Backends* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(module.get(), kBackendEntry));
  if (entry == nullptr) throw failure("it is not the player's back-end module");
  const Backends* table = entry();
  if (table == nullptr || table->abi != kBackendAbi) throw failure("it belongs to another build of the player");
  module.release();
  return *table;
}

}  // namespace qep
