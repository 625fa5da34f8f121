/*
 * Writes float frames through libsndfile to a 16-bit PCM WAV file; a failed open or a short write
 * becomes a MediaError naming the path.
 */
#include "wav_writer.h"

#include "media_error.h"

namespace qep {

WavWriter::WavWriter(const std::string& path, int rate, int channels) : path_(path) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_.reset(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file_) throw MediaError("Cannot write " + path + ": " + sf_strerror(nullptr));
  // Without this, samples beyond full scale would wrap round in the conversion to 16 bits.
  sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

void WavWriter::write(const float* frames, std::size_t count) {
  if (sf_writef_float(file_.get(), frames, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count))
    throw MediaError("Cannot write " + path_ + ": " + sf_strerror(file_.get()));
}

}  // namespace qep
