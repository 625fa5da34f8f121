/*
 * Runs a PulseAudio daemon as a child process and looks at it through libpulse as a client would.
 * PulseServer forks the daemon, then polls with throwaway connections until one is accepted; its
 * folder outlives a kill, so a restart comes up at the same address. The recorders read the null
 * sink's monitor through the blocking simple API, either in the caller's thread or in a background
 * thread that shares a locked buffer with its owner. The stream queries all go through
 * askServer(), which runs a private main loop until one request is over.
 */
#include "pulse_server.h"

#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qep::test {

PulseServer::PulseServer() { start(); }

PulseServer::~PulseServer() { kill(); }

void PulseServer::start() {
  // A positive pid_ means a child is running, so a second start() does nothing; after kill() it
  // forks a new one.
  if (pid_ > 0) return;
  // This stays one argument of the exec below, with no shell to split it: the module's name, then
  // its settings.
  const std::string socket = "module-native-protocol-unix socket=" + dir_.path("native") + " auth-anonymous=1";
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test that dies takes its server with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setenv("PULSE_RUNTIME_PATH", dir_.path("run").c_str(), 1);
    ::setenv("PULSE_STATE_PATH", dir_.path("state").c_str(), 1);
    ::unsetenv("PULSE_SERVER");
    // Its chatter goes nowhere; a failure to start shows as a server that
    // never answers.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-exit", "--disallow-module-loading", "-L", socket.c_str(), "-L",
             "module-null-sink sink_name=qep_null", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // A failed exec is not reported to the parent; it shows only as ten seconds without an answer.
  // kill() must come before the throw, because the destructor does not run when the constructor
  // throws.
  if (!answers(std::chrono::seconds(10))) {
    kill();
    throw std::runtime_error("the test's PulseAudio server did not start");
  }
}

void PulseServer::kill() {
  // Besides making a second call harmless, this keeps -1 from reaching ::kill, where it would
  // signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool PulseServer::answers(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each attempt takes a fresh context, since one that has failed cannot connect again. A timeout
  // of zero makes no attempt and returns false.
  while (std::chrono::steady_clock::now() < deadline) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "qep-test");
    bool ready = false;
    if (pa_context_connect(context, address().c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) ready = true;
        // Leaves on success and on failure alike; the states in between count as good and keep the
        // loop iterating.
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) break;
        pa_mainloop_iterate(loop, 1, nullptr);
      }
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    if (ready) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// What the server hands a recording at a time: 10 ms, so what it records
// is what played just before (its default would be seconds).
pa_buffer_attr recordingBuffer() {
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // 441 frames of two 4-byte floats: 3528 bytes, which is 10 ms at 44.1 kHz.
  attr.fragsize = 441 * 2 * sizeof(float);
  return attr;
}

std::vector<float> recordMonitor(const std::string& address, std::chrono::milliseconds duration) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 44100, 2};
  int error = 0;
  const pa_buffer_attr attr = recordingBuffer();
  pa_simple* record = pa_simple_new(address.c_str(), "qep-test", PA_STREAM_RECORD, "qep_null.monitor", "monitor", &spec,
                                    nullptr, &attr, &error);
  if (record == nullptr) throw std::runtime_error(std::string("cannot record: ") + pa_strerror(error));
  // Multiplying before dividing keeps the fraction of 44.1 frames per millisecond: 100 ms gives
  // 4410 frames, 8820 floats. Doubling last keeps whole stereo frames: 1 ms gives 44 frames, 88
  // floats.
  std::vector<float> frames(static_cast<std::size_t>(duration.count()) * 441 / 10 * 2);
  // Blocks until the whole vector is filled, so the call lasts about as long as the recording.
  const int status = pa_simple_read(record, frames.data(), frames.size() * sizeof(float), &error);
  pa_simple_free(record);
  if (status < 0) throw std::runtime_error(std::string("cannot record: ") + pa_strerror(error));
  return frames;
}

// Owned jointly by the MonitorRecording and its thread; the mutex guards every field while the
// thread runs.
struct MonitorRecording::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool stop = false;
  std::string error;
  std::vector<float> frames;
};

MonitorRecording::MonitorRecording(const std::string& address) : shared_(std::make_shared<Shared>()) {
  thread_ = std::thread([address, shared = shared_] {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 44100, 2};
    int error = 0;
    const pa_buffer_attr attr = recordingBuffer();
    pa_simple* record = pa_simple_new(address.c_str(), "qep-test", PA_STREAM_RECORD, "qep_null.monitor", "monitor",
                                      &spec, nullptr, &attr, &error);
    std::vector<float> block(441 * 2);  // 10 ms
    for (;;) {
      // The read happens outside the lock, so stop() never waits for audio just to set its flag.
      // When opening failed, the read is skipped and `error` still holds the reason from
      // pa_simple_new.
      const bool ok =
          record != nullptr && pa_simple_read(record, block.data(), block.size() * sizeof(float), &error) >= 0;
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (!ok) shared->error = pa_strerror(error);
      // The first block only proves that audio is flowing and is dropped, because `started` is
      // still false here. It is set after a failure too, or the constructor would wait forever.
      if (ok && shared->started) shared->frames.insert(shared->frames.end(), block.begin(), block.end());
      shared->started = true;
      shared->changed.notify_all();
      if (!ok || shared->stop) break;
    }
    if (record != nullptr) pa_simple_free(record);
  });
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->changed.wait(lock, [this] { return shared_->started; });
  if (!shared_->error.empty()) {
    lock.unlock();
    // The thread has to be joined before the throw: destroying a joinable std::thread ends the
    // program.
    thread_.join();
    throw std::runtime_error("cannot record: " + shared_->error);
  }
}

MonitorRecording::~MonitorRecording() {
  if (thread_.joinable()) stop();
}

// Call it once at most, as a second join would throw. The lock is released before joining because
// the thread needs it to finish its current block, which is still added to the result. After the
// join the frames can be moved without it.
std::vector<float> MonitorRecording::stop() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop = true;
  }
  thread_.join();
  return std::move(shared_->frames);
}

bool askServer(const std::string& address, const std::function<pa_operation*(pa_context*)>& ask) {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "qep-test-inspect");
  pa_context_connect(context, address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
  // The result of connecting is not checked above because a failure shows here, as a state that is
  // not good.
  while (pa_context_get_state(context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
    pa_mainloop_iterate(loop, 1, nullptr);
  const bool ready = pa_context_get_state(context) == PA_CONTEXT_READY;
  if (ready) {
    // The query's callbacks run inside the iterate calls on this thread, so what `ask` captured by
    // reference is still alive. A null operation means that nothing was started, yet the return
    // value is still true.
    pa_operation* op = ask(context);
    while (op != nullptr && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_mainloop_iterate(loop, 1, nullptr);
    if (op != nullptr) pa_operation_unref(op);
  }
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return ready;
}

namespace {

// Calls `each` for every stream playing into the server at `address`.
using SinkInputVisitor = std::function<void(const pa_sink_input_info&)>;
void forEachSinkInput(const std::string& address, SinkInputVisitor each) {
  // The result is dropped: a server that cannot be reached yields no visits, hence zero streams or
  // an empty queue for the callers.
  askServer(address, [&each](pa_context* context) {
    return pa_context_get_sink_input_info_list(
        context,
        [](pa_context*, const pa_sink_input_info* i, int eol, void* data) {
          // The list closes with an extra call whose eol is not zero and which carries no stream,
          // so `i` may be read only when eol is zero.
          if (eol == 0) (*static_cast<SinkInputVisitor*>(data))(*i);
        },
        &each);
  });
}

}  // namespace

PlayerStreams playerStreams(const std::string& address) {
  PlayerStreams info;
  forEachSinkInput(address, [&info](const pa_sink_input_info& i) {
    const auto prop = [&i](const char* key) {
      // A missing property comes back as null, which std::string must not be built from.
      const char* v = pa_proplist_gets(i.proplist, key);
      return std::string(v != nullptr ? v : "");
    };
    if (prop(PA_PROP_APPLICATION_NAME) != "RAVadave") return;
    // Each match overwrites the fields below, so they describe the last one listed while the count
    // covers all.
    ++info.streams;
    info.corked = i.corked != 0;
    info.index = i.index;
    info.application = prop(PA_PROP_APPLICATION_NAME);
    info.role = prop(PA_PROP_MEDIA_ROLE);
    info.icon = prop(PA_PROP_APPLICATION_ICON_NAME);
  });
  return info;
}

std::chrono::microseconds longestQueue(const std::string& address) {
  pa_usec_t longest = 0;
  forEachSinkInput(address, [&longest](const pa_sink_input_info& i) { longest = std::max(longest, i.buffer_usec); });
  return std::chrono::microseconds(longest);
}

// Averages over samples, not frames: {1, -1, 0, 0} sums to 2, over 4 is 0.5, giving about 0.707.
// Empty input gives 0 instead of dividing by zero.
double rms(const std::vector<float>& frames) {
  double sum = 0;
  for (float s : frames) sum += static_cast<double>(s) * s;
  return frames.empty() ? 0 : std::sqrt(sum / static_cast<double>(frames.size()));
}

}  // namespace qep::test
