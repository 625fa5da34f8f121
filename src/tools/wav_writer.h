#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

namespace qep {

// Writes interleaved float frames to a 16-bit PCM WAV file, clipping
// samples outside -1..1.
class WavWriter {
 public:
  WavWriter(const std::string& path, int rate, int channels);
  void write(const float* frames, std::size_t count);

 private:
  struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
  };
  std::unique_ptr<SNDFILE, Closer> file_;
  std::string path_;
};

}  // namespace qep
