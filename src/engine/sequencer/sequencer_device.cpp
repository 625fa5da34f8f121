#include "sequencer/sequencer_device.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

#include "file_access.h"
#include "media_error.h"
#include "sequencer/loaded_synth.h"
#include "sequencer/synth_events.h"
#include "sequencer/tuning_plan.h"
#include "smf/smf.h"

namespace qep {
namespace {

constexpr int kChannels = 16;
constexpr int kSustainPedal = 64;
constexpr int kSostenutoPedal = 66;

midi::Sequence readSequenceFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readMediaFile(path, midi::kMaxFileBytes);
  try {
    return midi::readSequence(bytes.data(), bytes.size());
  } catch (const midi::MidiError& e) {
    throw openFailure(path, e.what());
  }
}

midi::SynthConfig findSynthConfig(const std::string& path) {
  const midi::SoundFontLookup lookup = midi::locateSoundFont();
  if (lookup.path.empty()) throw openFailure(path, lookup.problem);
  return midi::SynthConfig{lookup.path, midi::dynamicSamples(lookup)};
}

}  // namespace

SequencerDevice::SequencerDevice(const std::string& path)
    : seq_(readSequenceFile(path)), config_(findSynthConfig(path)) {
  midi::preloadSynth(config_);
  // The thread hands over the synthesizer and the pins as soon as they are
  // ready, then goes on to the chase points. Where no thread can be
  // started, the first prepare() does all of it.
  std::promise<Preparation> ready;
  preparation_ = ready.get_future();
  chaseWork_ = std::async(std::launch::async | std::launch::deferred,
                          [this, ready = std::move(ready)]() mutable { return findChasePoints(std::move(ready)); });
}

SequencerDevice::~SequencerDevice() {
  cancelPreparation_ = true;
  if (chaseWork_.valid()) {
    try {
      chaseWork_.get();
    } catch (...) {
      // Chase points that could not be found are not needed any more.
    }
  }
  if (preparation_.valid()) {
    try {
      Preparation unused = preparation_.get();
      if (unused.synth) midi::unpinInstruments(unused.synth->get(), unused.pinned);
    } catch (...) {
      // A preparation that failed left nothing to undo.
    }
  }
  if (synth_) midi::unpinInstruments(synth_->get(), pinned_);
}

void SequencerDevice::seek(std::int64_t frame) {
  position_ = std::clamp<std::int64_t>(frame, 0, seq_.lengthFrames);
  chasePending_ = true;
}

void SequencerDevice::prepare() {
  if (!synth_) {
    // A thread that could not be started runs its work here.
    if (chaseWork_.valid() && chaseWork_.wait_for(std::chrono::seconds(0)) == std::future_status::deferred)
      takeChasePoints();
    // A preparation that failed is tried again here, as the next Play asks.
    Preparation p = preparation_.valid() ? preparation_.get() : makePreparation();
    synth_ = std::move(p.synth);
    pinned_ = std::move(p.pinned);
    chasePending_ = true;
  }
  if (chasePending_) {
    chase();
  } else if (halted_) {
    restorePedals();
  }
}

// A synthesizer with every tuning the file's tuning messages make, each in
// its own slot (so that playback only moves channels between tunings that
// exist), and every instrument the file can select pinned.
SequencerDevice::Preparation SequencerDevice::makePreparation() const {
  Preparation p;
  if (cancelPreparation_) return p;
  p.synth = midi::acquireSynth(config_);
  fluid_synth_t* synth = p.synth->get();
  for (std::uint32_t i = 0; i < seq_.tunings.size(); ++i)
    fluid_synth_activate_key_tuning(synth, midi::tuningBank(i), midi::tuningProgram(i), "file", seq_.tunings[i].data(),
                                    0);
  p.pinned = midi::pinInstruments(synth, seq_, cancelPreparation_);
  return p;
}

// On the preparation's thread: hands over the synthesizer and the pins (or
// why they could not be had), then finds the chase points.
midi::ChasePoints SequencerDevice::findChasePoints(std::promise<Preparation> ready) const {
  try {
    ready.set_value(makePreparation());
  } catch (...) {
    ready.set_exception(std::current_exception());
  }
  if (cancelPreparation_) return {};
  return midi::ChasePoints(seq_);
}

// Waits for the thread's chase points, or finds them here where the thread
// failed.
void SequencerDevice::takeChasePoints() {
  if (chasePointsTaken_) return;
  if (chaseWork_.valid()) {
    try {
      chasePoints_ = chaseWork_.get();
    } catch (...) {
      chasePoints_ = midi::ChasePoints(seq_);
    }
  } else {
    chasePoints_ = midi::ChasePoints(seq_);
  }
  chasePointsTaken_ = true;
}

void SequencerDevice::resetSynth() noexcept { midi::resetSynthChannels(synth_->get()); }

std::vector<int> SequencerDevice::pinnedPresets() const {
  std::vector<int> presets;
  for (const midi::PinnedPreset& p : pinned_) presets.push_back(p.bank * 128 + p.program);
  return presets;
}

// Silences everything, resets every channel, then brings the channels to
// their state at the position, as sending every message before it except
// notes would: programs, controllers, pitch bend and SysEx settings are as
// the file left them there. The chase starts from the nearest point before
// the position (chase_points.h), so it costs about the same anywhere.
void SequencerDevice::chase() {
  fluid_synth_t* synth = synth_->get();
  resetSynth();
  // Restarting the effects at the same rate empties the reverb and chorus
  // and restarts their modulation, so nothing of the old position rings on
  // and playback from a position always sounds the same. The change takes
  // effect in the next block, rendered here rather than on the audio thread.
  std::array<float, 64 * kOutputChannels> scratch{};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  fluid_synth_set_sample_rate(synth, kOutputRate);
#pragma GCC diagnostic pop
  synthesize(scratch.data(), 64);
  // From the start there is nothing to replay.
  if (position_ > 0) takeChasePoints();
  cursor_ =
      static_cast<std::size_t>(std::partition_point(seq_.events.begin(), seq_.events.end(),
                                                    [this](const midi::SeqEvent& e) { return e.frame < position_; }) -
                               seq_.events.begin());
  if (cursor_ > 0) chasePoints_.replay(seq_, cursor_, [this](std::size_t i) { dispatch(seq_.events[i]); });
  // Start the synth's next 64-frame block at the position, so an event
  // always lands at the same place in the output wherever playback began.
  const std::int64_t block = fluid_synth_get_internal_bufsize(synth);
  const std::int64_t lead = (block - synth_->framesRendered % block) % block;
  if (lead > 0 && lead <= 64) synthesize(scratch.data(), static_cast<std::size_t>(lead));
  chasePending_ = false;
  halted_ = false;
}

void SequencerDevice::restorePedals() noexcept {
  for (int ch = 0; ch < kChannels; ++ch) {
    if (sustain_[ch] != 0) fluid_synth_cc(synth_->get(), ch, kSustainPedal, sustain_[ch]);
    if (sostenuto_[ch] != 0) fluid_synth_cc(synth_->get(), ch, kSostenutoPedal, sostenuto_[ch]);
  }
  halted_ = false;
}

void SequencerDevice::halt() noexcept {
  if (!synth_ || chasePending_ || halted_) return;
  fluid_synth_t* synth = synth_->get();
  for (int ch = 0; ch < kChannels; ++ch) {
    int value = 0;
    fluid_synth_get_cc(synth, ch, kSustainPedal, &value);
    sustain_[ch] = static_cast<std::uint8_t>(value);
    fluid_synth_get_cc(synth, ch, kSostenutoPedal, &value);
    sostenuto_[ch] = static_cast<std::uint8_t>(value);
    if (sustain_[ch] != 0) fluid_synth_cc(synth, ch, kSustainPedal, 0);
    if (sostenuto_[ch] != 0) fluid_synth_cc(synth, ch, kSostenutoPedal, 0);
    fluid_synth_all_notes_off(synth, ch);
  }
  halted_ = true;
}

void SequencerDevice::dispatch(const midi::SeqEvent& e) noexcept { midi::sendEvent(synth_->get(), seq_, e); }

void SequencerDevice::synthesize(float* out, std::size_t frames) noexcept {
  fluid_synth_write_float(synth_->get(), static_cast<int>(frames), out, 0, kOutputChannels, out, 1, kOutputChannels);
  synth_->framesRendered += static_cast<std::int64_t>(frames);
}

RenderResult SequencerDevice::render(float* out, std::size_t frames) noexcept {
  if (position_ >= seq_.lengthFrames) return RenderResult{0, true};
  if (!synth_ || chasePending_) return RenderResult{0, false};
  constexpr std::size_t kMaxPiece = 1 << 16;
  const std::size_t wanted = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(frames), seq_.lengthFrames - position_));
  const std::size_t count = seq_.events.size();
  std::size_t done = 0;
  while (done < wanted) {
    while (cursor_ < count && seq_.events[cursor_].frame <= position_) dispatch(seq_.events[cursor_++]);
    std::size_t piece = std::min(wanted - done, kMaxPiece);
    if (cursor_ < count)
      piece = std::min<std::size_t>(piece, static_cast<std::size_t>(seq_.events[cursor_].frame - position_));
    synthesize(out + done * kOutputChannels, piece);
    done += piece;
    position_ += static_cast<std::int64_t>(piece);
  }
  return RenderResult{wanted, position_ >= seq_.lengthFrames};
}

// The synthesizer plays on past the end: released notes fade and the reverb
// dies away. Events due at the very end (often the last note-offs) are sent
// first, as render() stops before them.
std::size_t SequencerDevice::renderTail(float* out, std::size_t frames) noexcept {
  if (!synth_ || chasePending_ || position_ < seq_.lengthFrames) return 0;
  while (cursor_ < seq_.events.size()) dispatch(seq_.events[cursor_++]);
  synthesize(out, frames);
  return frames;
}

}  // namespace qep
