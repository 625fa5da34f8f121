#pragma once

// The MIDI sequencer device: plays a .mid or .rmi file through FluidSynth
// with the General MIDI SoundFont.
//
// Threads: the owner thread constructs, seeks, prepares and destroys; the
// audio thread renders and halts. The synthesizer, the event cursor and the
// position belong to whichever of the two is inside the device, and the
// engine never lets both in at once, so no call here locks; FluidSynth runs
// with its own locking off for the same reason. Everything render() touches
// is allocated by prepare(), and every instrument the file can select is
// loaded and pinned by then, so the audio thread never waits on the disk.
//
// Preparing takes a synthesizer, pins the file's instruments and finds its
// chase points: for a file of millions of events, a good part of a second.
// It starts on a thread of its own as the device is made, so that it runs
// while the player waits for Play; the first prepare() takes the synthesizer
// and the pins (waiting for them if need be), and the destructor stops the
// thread early. Playing from the start needs no chase, so the chase points,
// found last, are taken only by the first prepare() away from the start:
// a Play at once after the open does not wait for them. The thread touches
// only what it makes and the read-only sequence.

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "device.h"
#include "sequencer/chase_points.h"
#include "sequencer/instrument_pins.h"
#include "sequencer/sequence.h"
#include "sequencer/soundfont.h"
#include "sequencer/synth_pool.h"

namespace qep {

class SequencerDevice final : public Device {
 public:
  // Reads the file and checks that a SoundFont is installed; the SoundFont
  // itself loads in the background. Throws MediaError.
  explicit SequencerDevice(const std::string& path);
  ~SequencerDevice() override;

  DeviceType type() const noexcept override { return DeviceType::Sequencer; }
  TimeMs lengthMs() const noexcept override { return seq_.lengthMs; }
  std::int64_t lengthFrames() const noexcept override { return seq_.lengthFrames; }

  void seek(std::int64_t frame) override;
  void prepare() override;
  RenderResult render(float* out, std::size_t frames) noexcept override;
  std::size_t renderTail(float* out, std::size_t frames) noexcept override;
  void halt() noexcept override;

  // The presets held in memory for this file since the first prepare(), as
  // bank * 128 + program, in no particular order.
  std::vector<int> pinnedPresets() const;

  // Whether a prepare() has taken the chase points (waiting for them, or
  // finding them itself): only a prepare() away from the start needs them.
  bool chasePointsTaken() const noexcept { return chasePointsTaken_; }

 private:
  struct Preparation {
    midi::SynthLease synth;
    std::vector<midi::PinnedPreset> pinned;
  };

  Preparation makePreparation() const;
  midi::ChasePoints findChasePoints(std::promise<Preparation> ready) const;
  void takeChasePoints();
  void resetSynth() noexcept;
  void chase();
  void restorePedals() noexcept;
  void dispatch(const midi::SeqEvent& event) noexcept;
  void synthesize(float* out, std::size_t frames) noexcept;

  const midi::Sequence seq_;
  const midi::SynthConfig config_;
  std::atomic<bool> cancelPreparation_{false};
  std::future<Preparation> preparation_;      // until the first prepare()
  std::future<midi::ChasePoints> chaseWork_;  // the background thread, until the chase points are taken
  midi::SynthLease synth_;                    // from the first prepare() on
  std::vector<midi::PinnedPreset> pinned_;    // presets held in memory for this file
  midi::ChasePoints chasePoints_;             // from the first prepare() away from the start on
  bool chasePointsTaken_ = false;

  std::int64_t position_ = 0;  // next frame to render
  std::size_t cursor_ = 0;     // first event at or after position_
  bool chasePending_ = true;   // the synth's state does not match position_ yet

  // halt() lifts the pedals so held notes can end; playing on puts them back.
  bool halted_ = false;
  std::array<std::uint8_t, 16> sustain_{};
  std::array<std::uint8_t, 16> sostenuto_{};
};

}  // namespace qep
