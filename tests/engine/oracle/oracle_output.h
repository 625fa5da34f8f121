#pragma once

// The command oracle's output: the sound server's queue, played by the test
// itself, as the manual test output plays it (engine_helpers.h) but with
// the server's life around it. It holds half a second ahead of the ear;
// cut() fades what it holds out over the engine's fade length ending
// kCutAhead frames past the ear, and silences the rest; a stream is made on
// the first play() (at once, slowly, refused, or by a server that never
// answers), held while the engine rests and let go after three seconds of
// it, and can be lost while it plays. A server slow to answer takes some
// cuts late: the ear hears on past where the cut was to silence the
// stream, up to where it is when the cut comes, and the sound stops there
// without a fade; cutHeardTo() then says where. Everything the ear reaches
// goes to a HeardChecker, stamped with the segment it was rendered for.
//
// All on the test's one thread: the oracle calls the engine, then lets time
// pass here, which renders through the engine as its audio thread would.

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "heard_checker.h"
#include "output/audio_sink.h"

namespace qep::test {

class OracleOutput final : public AudioSink {
 public:
  static constexpr std::int64_t kQueue = 22050;         // half a second
  static constexpr std::int64_t kCutAhead = 441 + 256;  // the lead, then the fade
  static constexpr std::int64_t kFade = 256;
  static constexpr std::int64_t kRest = 3 * 44100;      // a held stream goes after this
  static constexpr std::int64_t kNoAnswer = 3 * 22050;  // the time a mute server is given
  static constexpr const char* kWentAway = "No audio output: the sound server went away";
  static constexpr const char* kRefused = "No audio output: cannot reach the sound server";
  static constexpr const char* kMute = "No audio output: the sound server does not answer";

  enum class Connect { kAtOnce, kSlowly, kRefused, kMute };
  enum class Stream { kNone, kConnecting, kLive };

  OracleOutput(HeardChecker& checker, std::mt19937_64& random) : checker_(checker), random_(random) {}
  // What is still queued plays out.
  ~OracleOutput() override;

  void bind(const SinkClient& client) override { client_ = client; }
  void play() noexcept override;
  void rest() noexcept override;
  void barrier() noexcept override {}
  bool rendering() const noexcept override { return stream_ == Stream::kLive && asked_; }
  bool live() const override;
  std::size_t bufferFrames() const override { return stream_ == Stream::kLive ? kQueue : 0; }
  std::string takeFailure() override;
  std::int64_t heardFrame() const noexcept override { return stream_ == Stream::kLive ? heard_ : kHeardAsHanded; }
  std::int64_t cut() noexcept override;
  std::int64_t cutHeardTo() const noexcept override { return cutHeardTo_; }
  void notifyWhenHeard(std::int64_t frame) noexcept override { heardTarget_ = frame; }

  // The test's controls.
  int segment = -1;                                                  // stamped on what renders from now on
  void connectNext(Connect how) { connectNext_ = how; }              // how the next stream comes
  void lose();                                                       // the server goes away
  void advance(std::int64_t frames);                                 // time passes
  void renderFadeOnWait() { fadeOnWait_ = true; }                    // a fade the engine waits for renders then
  void takeCutsLate(int perMille) { lateCutsPerMille_ = perMille; }  // cuts in a thousand the server takes late

  // What the model asks.
  Stream stream() const { return stream_; }
  std::int64_t connectLeft() const { return connectLeft_; }
  std::int64_t restLeft() const { return asked_ ? -1 : restLeft_; }
  int failures() const { return failures_; }
  // The file frame at the ear when it belongs to `segment` and sounds, else -1.
  std::int64_t indexAtEar(int segment) const;
  // The last file frame rendered for `segment`, -1 for none.
  std::int64_t lastRendered(int segment) const;
  // The file frame after the last one of `segment` before where the last
  // cut silenced the stream, -1 for none.
  std::int64_t resumeAfterCut() const { return resumeAfterCut_; }
  // When the server took the last cut late: the file frame after the last
  // one of `segment` the ear heard before the cut came; -1 otherwise.
  std::int64_t heardOnAfterCut() const { return heardOnAfterCut_; }

 private:
  void renderBlock(std::size_t frames);
  bool takeLate(std::int64_t silence);
  void hearOne();
  void fail(const char* why);

  HeardChecker& checker_;
  std::mt19937_64& random_;
  SinkClient client_{};
  Stream stream_ = Stream::kNone;
  Connect connectNext_ = Connect::kAtOnce;
  Connect connecting_ = Connect::kAtOnce;
  bool asked_ = false;
  mutable bool fadeOnWait_ = false;
  std::int64_t connectLeft_ = 0;
  std::int64_t restLeft_ = 0;
  std::int64_t at_ = 0;            // the stream frame the next render call fills
  std::int64_t heard_ = 0;         // the stream frame the ear reaches next
  std::deque<StreamFrame> queue_;  // stream frames heard_ .. at_
  bool drainNoted_ = false;
  bool cutSinceRender_ = false;
  std::int64_t heardTarget_ = -1;
  std::string failure_;
  int failures_ = 0;
  std::vector<std::int64_t> lastRendered_;  // by segment
  std::int64_t resumeAfterCut_ = -1;
  int lateCutsPerMille_ = 0;
  std::int64_t cutHeardTo_ = kNotCut;
  std::int64_t heardOnAfterCut_ = -1;
  std::vector<float> buffer_;
};

}  // namespace qep::test
