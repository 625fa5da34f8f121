#pragma once

// Decodes a WAV file with libsndfile and converts it to the output format
// (kOutputChannels float at kOutputRate) with SDL's audio stream. Used by one
// thread at a time; it never touches the audio thread.

#include <SDL2/SDL_audio.h>
#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output_format.h"
#include "time_units.h"

namespace qep {

class WavDecoder {
 public:
  // Throws MediaError when the file is missing, unreadable, not a WAV file or
  // in a form that cannot be played.
  explicit WavDecoder(const std::string& path);

  int sourceRate() const { return info_.samplerate; }
  int sourceChannels() const { return info_.channels; }
  std::int64_t sourceFrames() const { return info_.frames; }
  TimeMs lengthMs() const { return framesToMs(info_.frames, info_.samplerate); }
  std::int64_t lengthFrames() const { return convertFrames(info_.frames, info_.samplerate, kOutputRate); }

  // Decodes up to `frames` output frames; fewer only at the end of the data.
  std::size_t read(float* out, std::size_t frames);

  // Moves to an output frame.
  void seek(std::int64_t outputFrame);

 private:
  struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
  };
  struct StreamFreer {
    void operator()(SDL_AudioStream* stream) const { SDL_FreeAudioStream(stream); }
  };

  bool feedStream();
  sf_count_t readPicked();

  SF_INFO info_{};
  std::unique_ptr<SNDFILE, SndfileCloser> sndfile_;  // closes its own descriptor
  // Null when the file already has the output format.
  std::unique_ptr<SDL_AudioStream, StreamFreer> stream_;
  int streamChannels_ = 0;        // channels fed to the stream
  std::size_t chunkFrames_ = 0;   // source frames fed to the conversion at a time
  std::size_t sourceFrames_ = 0;  // source frames decoded at a time (fewer when very wide)
  std::vector<float> source_;     // decoded frames as the file holds them
  std::vector<float> picked_;     // one chunk of the first two channels of files with more than SDL takes
  bool flushed_ = false;          // the data has ended and the stream was flushed
  std::int64_t sourcePos_ = 0;    // source frames read
  std::int64_t outPos_ = 0;       // output frames handed out
  std::int64_t outEnd_ = 0;       // where the output ends, once flushed
};

}  // namespace qep
