/*
 * Drives a MediaEngine with random commands, passing time and output failures, and keeps a small
 * model of what the engine should be doing. Each step acts on the engine and the model alike;
 * check() then compares their mode and position and asks the HeardChecker whether the right frames
 * were heard. One generator, seeded by the run, serves the steps, the output and the index device,
 * so an added or moved draw changes what a seed does. The first mismatch goes into fault_, which
 * ends the run and is reported with the latest log lines.
 */
#include "command_oracle.h"

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <sstream>
#include <utility>

#include "index_device.h"
#include "media_engine.h"
#include "media_error.h"
#include "oracle_output.h"

namespace qep::test {
namespace {

// What the engine should be doing, from the commands alone and from what the
// output received.
struct Model {
  Mode mode = Mode::NotOpen;
  std::int64_t position = 0;  // resting: where playback goes on from
  std::int64_t length = 0;
  int segment = -1;             // playing: the segment that plays
  std::int64_t resumeAt = -1;   // paused by a cut the server took late: where playback goes on from
  bool failurePending = false;  // the output failed; the engine has not taken it in
  bool failureApplied = false;  // it stopped playback and is to be reported
};

// The enum's value is the index, so the names must keep the enum's order, here and in
// connectName().
const char* streamName(OracleOutput::Stream stream) {
  static const char* const names[] = {"no stream", "connecting", "stream"};
  return names[static_cast<int>(stream)];
}

const char* connectName(OracleOutput::Connect how) {
  static const char* const names[] = {"at once", "slowly", "refused", "mute"};
  return names[static_cast<int>(how)];
}

// A frame at or past the end gives exactly the length in milliseconds, and an earlier one is
// capped there, so rounding cannot show a position beyond the length.
TimeMs toMs(std::int64_t frame, std::int64_t length) {
  const TimeMs lengthMs = framesToMs(length, kOutputRate);
  if (frame >= length) return lengthMs;
  return std::min(framesToMs(frame, kOutputRate), lengthMs);
}

class Oracle {
 public:
  explicit Oracle(const OracleRun& run) : run_(run), random_(run.seed), checker_(indexDeviceShared().gapsAt) {
    IndexDeviceShared& shared = indexDeviceShared();
    shared.random = &random_;
    shared.fallBehindPerMille = run.fallBehindPerMille;
    shared.gapsAt.clear();
    // Last, because the new engine's output takes the checker and the generator, and the shared
    // device state has to be set before an engine exists.
    newEngine();
  }
  ~Oracle() {
    // The engine goes first, so that it is gone before the shared pointer to random_ is cleared.
    engine_.reset();
    indexDeviceShared().random = nullptr;
  }

  OracleOutcome run() {
    OracleOutcome outcome;
    for (step_ = 0; step_ < run_.steps && fault_.empty(); ++step_) {
      oneStep();
      check();
    }
    // The engine owns the output, so output_ dangles after this reset; from there on only the
    // checker, which belongs to the oracle, is read.
    if (fault_.empty()) {
      engine_.reset();  // quit: what is queued plays out
      if (!checker_.fault().empty()) fault_ = "heard: " + checker_.fault();
    }
    if (!fault_.empty()) {
      std::ostringstream text;
      text << "seed " << run_.seed << " (fall-behind " << run_.fallBehindPerMille << "/1000, late cuts "
           << run_.lateCutsPerMille << "/1000), step " << step_ << ": " << fault_ << "\nthe last steps:";
      // logNext_ is the slot to be overwritten next and so holds the oldest line: with logNext_ at
      // 3 the order is 3 to 39, then 0 to 2. In a run too short to fill the log, the unused slots
      // are empty and are skipped.
      for (std::size_t i = 0; i < log_.size(); ++i) {
        const std::string& line = log_[(logNext_ + i) % log_.size()];
        if (!line.empty()) text << "\n  " << line;
      }
      outcome.fault = text.str();
    }
    outcome.framesHeard = checker_.framesHeard();
    outcome.segments = checker_.segments();
    return outcome;
  }

 private:
  // Gives 0 to n - 1; n must not be zero.
  std::uint64_t pick(std::uint64_t n) { return random_() % n; }

  // Called after the action, so the line shows the state the step led to.
  void note(const std::string& line) {
    std::ostringstream text;
    text << step_ << ": " << line << " -> " << modeName(model_.mode) << " at " << model_.position << "/"
         << model_.length << ", " << streamName(output_->stream());
    log_[logNext_] = text.str();
    logNext_ = (logNext_ + 1) % log_.size();
  }

  void newEngine() {
    auto output = std::make_unique<OracleOutput>(checker_, random_);
    // Taken before the move; the pointer is good for as long as this engine lives.
    output_ = output.get();
    output_->takeCutsLate(run_.lateCutsPerMille);
    engine_ = std::make_unique<MediaEngine>(indexBackends(), std::move(output));
    model_ = Model{};
    failuresSeen_ = 0;
  }

  // The model's side of the engine taking in what was reported: a failure
  // of the output, then the end of the media once its last frame is heard.
  void applyEvents() {
    // The failure comes before the end of the media: it leaves the mode at Stopped, so the test
    // below cannot overwrite the position. A failure that finds nothing playing is dropped, and no
    // report is expected for it.
    if (model_.failurePending) {
      model_.failurePending = false;
      if (model_.mode == Mode::Playing) {
        // Stopped after what was rendered: a lost output can no longer say
        // what of its queue was heard, and that much is skipped.
        const std::int64_t rendered = output_->lastRendered(model_.segment);
        // lastRendered() gives an index, so playback goes on one further: after frame 99 it is
        // 100. A negative index means that nothing of the segment was rendered.
        model_.position = rendered >= 0 ? rendered + 1 : checker_.segmentStart(model_.segment);
        model_.mode = Mode::Stopped;
        model_.failureApplied = true;
      }
    }
    if (model_.mode == Mode::Playing && endHeard()) {
      model_.mode = Mode::Stopped;
      model_.position = model_.length;
    }
  }

  bool endHeard() const {
    // Without a live stream, rendering the last frame counts as the end. With one, that frame must
    // have been heard and nothing of the segment may be at the ear any more. For a length of 300
    // the last frame is 299.
    if (output_->stream() != OracleOutput::Stream::kLive)
      return output_->lastRendered(model_.segment) == model_.length - 1;
    return checker_.segment() == model_.segment && checker_.lastHeard() == model_.length - 1 &&
           output_->indexAtEar(model_.segment) < 0;
  }

  void start() {
    // The ear heard on after a late cut: what it heard is not heard again.
    if (model_.mode == Mode::Paused && model_.resumeAt >= 0) model_.position = model_.resumeAt;
    model_.resumeAt = -1;
    model_.mode = Mode::Playing;
    // Each start gets a segment of its own, even a seek during playback, so that what was rendered
    // or heard before it is not taken for the new stretch.
    model_.segment = checker_.startSegment(model_.position, model_.length);
    output_->segment = model_.segment;
  }

  // Where the sound stopped, when a command took it back.
  std::int64_t stoppedAt(bool cut) const {
    // After a cut the output's own answer counts, and without one the frame after the last
    // rendered. If neither is known, the sound stopped where the segment began.
    if (cut && output_->resumeAfterCut() >= 0) return output_->resumeAfterCut();
    if (!cut) {
      const std::int64_t rendered = output_->lastRendered(model_.segment);
      if (rendered >= 0) return rendered + 1;
    }
    return checker_.segmentStart(model_.segment);
  }

  TimeMs seekTarget() {
    const TimeMs lengthMs = framesToMs(model_.length, kOutputRate);
    // Most cases crowd around the end, where rounding and stopping meet. With a length of 1000 ms,
    // case 2 gives 1000 to 1049, case 3 gives 980 to 999 and case 4 gives 401 to 1000. The clamp
    // to 0 serves files shorter than the distance drawn.
    switch (pick(8)) {
      case 0: return 0;
      case 1: return lengthMs;
      case 2: return lengthMs + static_cast<TimeMs>(pick(50));
      case 3: return std::max<TimeMs>(0, lengthMs - 1 - static_cast<TimeMs>(pick(20)));
      case 4: return std::max<TimeMs>(0, lengthMs - static_cast<TimeMs>(pick(600)));
      case 5: return engine_->position() + static_cast<TimeMs>(pick(40)) - 20;
      default: return static_cast<TimeMs>(pick(static_cast<std::uint64_t>(lengthMs) + 1));
    }
  }

  std::int64_t fileLength() {
    // One file in ten has only 1 to 300 frames, so its start and end fall close together; the
    // longest reach 132299 frames.
    switch (pick(10)) {
      case 0: return 1 + static_cast<std::int64_t>(pick(300));
      case 1:
      case 2: return 300 + static_cast<std::int64_t>(pick(22050));
      case 3:
      case 4:
      case 5: return 22050 + static_cast<std::int64_t>(pick(44100));
      default: return 44100 + static_cast<std::int64_t>(pick(88200));
    }
  }

  // A small offset around an edge, mostly right at it.
  std::int64_t nearEdge() {
    switch (pick(6)) {
      case 0: return 0;
      case 1: return static_cast<std::int64_t>(pick(3)) - 1;
      case 2: return static_cast<std::int64_t>(pick(600)) - 300;
      // The extra 1 makes both ends reachable: the offset runs from -kCutAhead to kCutAhead
      // inclusive.
      case 3: return static_cast<std::int64_t>(pick(2 * OracleOutput::kCutAhead + 1)) - OracleOutput::kCutAhead;
      case 4: return -static_cast<std::int64_t>(pick(OracleOutput::kQueue));
      default: return static_cast<std::int64_t>(pick(64));
    }
  }

  void passTime() {
    std::int64_t frames = 0;
    // Negative when no frame of the segment is at the ear. Otherwise, with frame 90 there and a
    // length of 100, case 0 below moves 9 frames, to the last one, plus an offset.
    const std::int64_t ear = output_->indexAtEar(model_.segment);
    const bool playing = model_.mode == Mode::Playing && output_->stream() == OracleOutput::Stream::kLive;
    switch (pick(8)) {
      case 0:
        // Towards the end of the file, or its last frame.
        if (playing && ear >= 0) frames = model_.length - 1 - ear + nearEdge();
        break;
      case 1:
        // Towards a held stream's let-go, or a connection's answer.
        if (output_->restLeft() > 0) frames = output_->restLeft() + nearEdge() / 100;
        // Overrides the line above when both apply. The integer division keeps the offset small:
        // 250 becomes 2, and less than 100 becomes 0.
        if (output_->stream() == OracleOutput::Stream::kConnecting) frames = output_->connectLeft() + nearEdge() / 100;
        break;
      case 2: frames = static_cast<std::int64_t>(pick(64)); break;
      case 3: frames = 2205 + static_cast<std::int64_t>(pick(19845)); break;
      default: frames = 64 + static_cast<std::int64_t>(pick(2141)); break;
    }
    // An offset before the edge can make this negative, but time only moves forward. Cases 0 and 1
    // leave it at zero when their condition does not hold.
    frames = std::max<std::int64_t>(frames, 0);
    output_->advance(frames);
    note("time " + std::to_string(frames));
  }

  // A command the engine refuses without a file.
  template <typename Command>
  void command(const std::string& name, Command run) {
    output_->renderFadeOnWait();
    // Without a file only a MediaError is accepted, and the model stays as it is.
    if (model_.mode == Mode::NotOpen) {
      try {
        run();
        fault_ = name + " without a file did not fail";
      } catch (const MediaError&) {
      }
      return;
    }
    // The model takes in events before the command, as the engine does. A pause after the last
    // frame was heard must find the mode Stopped, not Playing.
    applyEvents();
    run();
  }

  void handleEvents() {
    if (model_.mode != Mode::NotOpen) applyEvents();
    // A failure taken in during an earlier command waits in failureApplied until this call, and
    // the exchange makes sure it is expected just once.
    const bool expected = std::exchange(model_.failureApplied, false);
    std::string reported;
    try {
      engine_->handleEvents();
    } catch (const MediaError& e) {
      reported = e.what();
    }
    if (expected != !reported.empty())
      fault_ = expected ? "a failure that stopped playback was not reported" : "reported \"" + reported + "\"";
    note("handleEvents" + (reported.empty() ? std::string() : " (" + reported + ")"));
  }

  void oneStep() {
    // The limits below are cumulative percentages: r = 50 is past 47 and under 54, so it is a
    // pause.
    const std::uint64_t r = pick(100);
    if (r < 30) return passTime();
    if (r < 40) return handleEvents();
    // Read before the command runs, as the command may change the stream and the model needs the
    // state that the cut met.
    const bool live = output_->stream() == OracleOutput::Stream::kLive;
    if (r < 47) {
      command("play", [this] {
        engine_->play();
        if (model_.mode == Mode::Playing) return;
        // Play at the end starts over from the first frame.
        if (model_.mode == Mode::Stopped && model_.position >= model_.length) model_.position = 0;
        start();
      });
      return note("play");
    }
    if (r < 54) {
      command("pause", [this, live] {
        engine_->pause();
        if (model_.mode != Mode::Playing) return;
        model_.position = stoppedAt(live);
        // A late cut leaves two places: position is what the engine shows while paused, and
        // resumeAt is where start() goes on.
        model_.resumeAt = live ? output_->heardOnAfterCut() : -1;
        // With no frame left to play, the pause counts as reaching the end.
        model_.mode = model_.position >= model_.length ? Mode::Stopped : Mode::Paused;
        if (model_.mode == Mode::Stopped) model_.position = model_.length;
      });
      return note("pause");
    }
    if (r < 58) {
      command("resume", [this] {
        engine_->resume();
        if (model_.mode == Mode::Paused) start();
      });
      return note("resume");
    }
    if (r < 62) {
      command("stop", [this] {
        engine_->stop();
        model_.mode = Mode::Stopped;
        model_.position = 0;
        model_.resumeAt = -1;
      });
      return note("stop");
    }
    if (r < 75) {
      // Prev, a seek (twice as often), or Next (whose seekTarget() is drawn
      // and not used).
      TimeMs target = 0;
      const std::uint64_t kind = pick(4);
      if (model_.mode != Mode::NotOpen && kind != 0) target = seekTarget();
      if (model_.mode != Mode::NotOpen && kind == 3) target = framesToMs(model_.length, kOutputRate);
      command("seek", [this, target] {
        engine_->seek(target);
        const TimeMs lengthMs = framesToMs(model_.length, kOutputRate);
        // The length in whole milliseconds may not convert back to the exact frame count, so a
        // target at or past it takes the length itself.
        const std::int64_t frame =
            target >= lengthMs ? model_.length : std::min(msToFrames(target, kOutputRate), model_.length);
        const bool wasPlaying = model_.mode == Mode::Playing;
        model_.position = frame;
        model_.resumeAt = -1;
        // A seek to the end stops playback; elsewhere a playing engine goes on in a new segment,
        // and a paused or stopped one keeps its mode.
        if (frame >= model_.length) {
          model_.mode = Mode::Stopped;
        } else if (wasPlaying) {
          start();
        }
      });
      return note((kind == 0 ? "prev: seek " : kind == 3 ? "next: seek " : "seek ") + std::to_string(target) + " ms");
    }
    if (r < 82) {
      const std::int64_t length = fileLength();
      output_->renderFadeOnWait();
      // Not run through command(), since opening needs no file to be open already.
      engine_->open(indexFileName(length));
      model_ = Model{Mode::Stopped, 0, length, -1, false, false};
      return note("open " + std::to_string(length));
    }
    if (r < 84) {
      output_->renderFadeOnWait();
      engine_->close();
      // The output outlives the file, so failuresSeen_ keeps its count while the rest starts
      // afresh.
      model_ = Model{};
      return note("close");
    }
    if (r < 85) {
      // The old engine and its output must be gone before a new output uses the same checker.
      engine_.reset();
      newEngine();
      return note("quit");
    }
    if (r < 92) {
      const OracleOutput::Connect how = static_cast<OracleOutput::Connect>(pick(4));
      output_->connectNext(how);
      return note(std::string("the next connection: ") + connectName(how));
    }
    if (r < 95) {
      // The model is not touched here; check() notices a changed failure count and marks it
      // pending.
      output_->lose();
      return note("the stream is lost");
    }
    // Commands in a burst, right after a start or an open.
    if (model_.mode == Mode::NotOpen) return;
    output_->renderFadeOnWait();
    command("play", [this] {
      engine_->play();
      if (model_.mode == Mode::Playing) return;
      if (model_.mode == Mode::Stopped && model_.position >= model_.length) model_.position = 0;
      start();
    });
    note("play (burst)");
  }

  void check() {
    // A fault found by the step itself is kept, as the assignment at the end would overwrite it.
    if (!fault_.empty()) return;
    if (!checker_.fault().empty()) {
      fault_ = "heard: " + checker_.fault();
      return;
    }
    // Failures the output reported reach the model's engine as they reach
    // the engine: with its next call that takes in events.
    if (output_->failures() != failuresSeen_) {
      // Several failures since the last check become a single pending one.
      failuresSeen_ = output_->failures();
      model_.failurePending = true;
    }
    std::ostringstream why;
    if (engine_->isOpen() != (model_.mode != Mode::NotOpen)) {
      why << "open " << engine_->isOpen() << ", the model " << modeName(model_.mode);
    } else if (model_.mode != Mode::NotOpen) {
      const Mode mode = engine_->mode();
      const TimeMs position = engine_->position();
      // A mode the engine has not taken in yet: the model takes it in with
      // the engine's next call.
      const TimeMs expected = toMs(expectedFrame(), model_.length);
      if (mode != model_.mode || position != expected)
        why << modeName(mode) << " at " << position << " ms, the model " << modeName(model_.mode) << " at " << expected
            << " ms (" << expectedFrame() << " of " << model_.length << " frames)";
    }
    // Stays empty when both agree, which lets run() go on.
    fault_ = why.str();
  }

  std::int64_t expectedFrame() const {
    if (model_.mode != Mode::Playing) return model_.position;
    if (output_->stream() != OracleOutput::Stream::kLive) return stoppedAt(false);
    const std::int64_t ear = output_->indexAtEar(model_.segment);
    if (ear >= 0) return ear;
    // Nothing is at the ear, so the position is the frame after the last heard: 1500 once 1499 was
    // heard. Before a segment's first frame is heard it is the segment's start.
    if (checker_.segment() == model_.segment && checker_.lastHeard() >= 0) return checker_.lastHeard() + 1;
    return checker_.segmentStart(model_.segment);
  }

  const OracleRun run_;
  std::mt19937_64 random_;
  HeardChecker checker_;
  // Owned by engine_ and valid only until that is reset.
  OracleOutput* output_ = nullptr;
  std::unique_ptr<MediaEngine> engine_;
  Model model_;
  int failuresSeen_ = 0;
  std::int64_t step_ = 0;
  std::string fault_;
  std::array<std::string, 40> log_;
  std::size_t logNext_ = 0;
};

}  // namespace

OracleOutcome runCommandOracle(const OracleRun& run) { return Oracle(run).run(); }

}  // namespace qep::test
