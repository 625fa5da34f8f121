#include "wav/wav_decoder.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "file_access.h"
#include "media_error.h"

namespace qep {
namespace {

// Source frames fed to the conversion at a time, at most.
constexpr std::size_t kConversionFrames = 4096;
// Longest chunk used to keep the resampler's phase whole (see chunkFramesFor).
constexpr std::size_t kMaxChunkFrames = 1u << 17;
// SDL converts up to eight channels; wider files play their first two.
constexpr int kMaxStreamChannels = 8;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
constexpr std::size_t kOutFrameBytes = sizeof(float) * kOutputChannels;
// Samples decoded at a time from files wider than SDL takes (4 MB): a file
// may declare up to 1024 channels, and a whole chunk of those would take
// half a gigabyte.
constexpr std::size_t kMaxSourceSamples = 1u << 20;
// Files SDL converts directly always get a whole chunk per read.
static_assert(kMaxChunkFrames * kMaxStreamChannels <= kMaxSourceSamples);

// Why libsndfile could not open a file, in the words every device uses: not
// a WAV file at all, a WAV file cut short, or libsndfile's own reason.
std::string wavProblem(int fd, std::int64_t size) {
  std::array<char, 12> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
  // "RIFF" (or "RF64"), a size, "WAVE": does what there is match it?
  const auto matches = [&](const char* container) {
    const std::string pattern = std::string(container) + "????WAVE";
    for (std::size_t i = 0; i < n; ++i)
      if (pattern[i] != '?' && pattern[i] != head[i]) return false;
    return true;
  };
  const bool riff = matches("RIFF");
  if (!riff && !matches("RF64")) return "it is not a WAV file";
  if (n < head.size()) return "the file is truncated";
  const auto* b = reinterpret_cast<const unsigned char*>(head.data());
  const std::int64_t riffSize = static_cast<std::int64_t>(b[4] | b[5] << 8 | b[6] << 16 | std::uint32_t{b[7]} << 24);
  if (riff && riffSize + 8 > size) return "the file is truncated";
  return std::string("it is not a playable WAV file (") + sf_strerror(nullptr) + ")";
}

bool isWavContainer(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

// SDL 2.26's stream resampler starts every chunk it is given on a whole
// output frame, dropping the fraction left over from the previous one, so a
// file fed in arbitrary chunks drifts (13 frames a second from 96 kHz). A
// chunk of a whole number of resampling periods (source frames that map to a
// whole number of output frames) leaves no fraction behind.
std::size_t chunkFramesFor(int rate) {
  const auto period = static_cast<std::size_t>(rate / std::gcd(rate, kOutputRate));
  if (period >= kConversionFrames) return std::min(period, kMaxChunkFrames);
  return period * (kConversionFrames / period);
}

}  // namespace

WavDecoder::WavDecoder(const std::string& path) {
  const MediaFile file = openMediaFile(path);
  // libsndfile gets a descriptor of its own to close: version 1.2 closes the
  // one it is given when it fails to open a file, whatever it was asked.
  const int own = ::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0);
  if (own < 0) throw openFailure(path, std::strerror(errno));
  sndfile_.reset(sf_open_fd(own, SFM_READ, &info_, SF_TRUE));
  if (!sndfile_) throw openFailure(path, wavProblem(file.fd.get(), file.size));
  if (!isWavContainer(info_.format)) throw openFailure(path, "it is not a WAV file");
  if (info_.channels < 1) throw openFailure(path, "the file has no channels");
  if (info_.samplerate < kMinRate || info_.samplerate > kMaxRate)
    throw openFailure(path, "unsupported sample rate of " + std::to_string(info_.samplerate) + " Hz");
  if (info_.frames < 0 || info_.frames == SF_COUNT_MAX) throw openFailure(path, "the length is unknown");

  streamChannels_ = std::min(info_.channels, kMaxStreamChannels);
  if (info_.channels > kMaxStreamChannels) streamChannels_ = 2;
  if (info_.samplerate != kOutputRate || info_.channels != kOutputChannels) {
    stream_.reset(SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(streamChannels_), info_.samplerate, AUDIO_F32SYS,
                                     kOutputChannels, kOutputRate));
    if (!stream_) throw openFailure(path, std::string("cannot convert its audio (") + SDL_GetError() + ")");
  }
  chunkFrames_ = stream_ ? chunkFramesFor(info_.samplerate) : kConversionFrames;
  const auto channels = static_cast<std::size_t>(info_.channels);
  sourceFrames_ = std::clamp<std::size_t>(kMaxSourceSamples / channels, 1, chunkFrames_);
  source_.resize(sourceFrames_ * channels);
  if (info_.channels > kMaxStreamChannels) picked_.resize(chunkFrames_ * 2);
}

std::size_t WavDecoder::read(float* out, std::size_t frames) {
  std::size_t done = 0;
  while (done < frames) {
    if (!stream_) {
      const sf_count_t got =
          sf_readf_float(sndfile_.get(), out + done * kOutputChannels, static_cast<sf_count_t>(frames - done));
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
      continue;
    }
    std::size_t want = frames - done;
    if (flushed_)
      want = std::min<std::size_t>(want, static_cast<std::size_t>(std::max<std::int64_t>(outEnd_ - outPos_, 0)));
    const int available = SDL_AudioStreamAvailable(stream_.get());
    if (want > 0 && available >= static_cast<int>(kOutFrameBytes)) {
      want = std::min(want, static_cast<std::size_t>(available) / kOutFrameBytes);
      const int got =
          SDL_AudioStreamGet(stream_.get(), out + done * kOutputChannels, static_cast<int>(want * kOutFrameBytes));
      if (got <= 0) break;
      done += static_cast<std::size_t>(got) / kOutFrameBytes;
      outPos_ += got / static_cast<int>(kOutFrameBytes);
      continue;
    }
    if (flushed_ || !feedStream()) break;
  }
  return done;
}

// Reads one chunk into the conversion stream, or flushes it at the end of the
// data. Returns false when nothing more can come out.
bool WavDecoder::feedStream() {
  const sf_count_t got = picked_.empty()
                             ? sf_readf_float(sndfile_.get(), source_.data(), static_cast<sf_count_t>(chunkFrames_))
                             : readPicked();
  if (got <= 0) {
    // SDL's resampler holds back the last few hundred frames even when
    // flushed, so feed silence behind the data and cut the output where the
    // data ends.
    flushed_ = true;
    outEnd_ = convertFrames(sourcePos_, info_.samplerate, kOutputRate);
    std::vector<float>& silence = picked_.empty() ? source_ : picked_;
    std::fill(silence.begin(), silence.end(), 0.0f);
    SDL_AudioStreamPut(stream_.get(), silence.data(),
                       static_cast<int>(chunkFrames_) * streamChannels_ * static_cast<int>(sizeof(float)));
    SDL_AudioStreamFlush(stream_.get());
    return outPos_ < outEnd_ && SDL_AudioStreamAvailable(stream_.get()) > 0;
  }
  sourcePos_ += got;
  const float* in = picked_.empty() ? source_.data() : picked_.data();
  const int bytes = static_cast<int>(got) * streamChannels_ * static_cast<int>(sizeof(float));
  return SDL_AudioStreamPut(stream_.get(), in, bytes) == 0;
}

// Decodes up to one chunk of a file wider than SDL takes, keeping its first
// two channels in picked_. Returns the frames decoded.
sf_count_t WavDecoder::readPicked() {
  const auto channels = static_cast<std::size_t>(info_.channels);
  std::size_t frames = 0;
  while (frames < chunkFrames_) {
    const auto want = static_cast<sf_count_t>(std::min(sourceFrames_, chunkFrames_ - frames));
    const sf_count_t got = sf_readf_float(sndfile_.get(), source_.data(), want);
    if (got <= 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i, ++frames) {
      picked_[2 * frames] = source_[i * channels];
      picked_[2 * frames + 1] = source_[i * channels + 1];
    }
    if (got < want) break;
  }
  return static_cast<sf_count_t>(frames);
}

void WavDecoder::seek(std::int64_t outputFrame) {
  const std::int64_t target =
      std::clamp<std::int64_t>(convertFrames(outputFrame, kOutputRate, info_.samplerate), 0, info_.frames);
  if (sf_seek(sndfile_.get(), target, SEEK_SET) < 0) {
    // Some encodings cannot seek: decode from the start and skip instead.
    sf_seek(sndfile_.get(), 0, SEEK_SET);
    for (std::int64_t left = target; left > 0;) {
      const sf_count_t got = sf_readf_float(sndfile_.get(), source_.data(),
                                            std::min<std::int64_t>(left, static_cast<std::int64_t>(sourceFrames_)));
      if (got <= 0) break;
      left -= got;
    }
  }
  if (stream_) SDL_AudioStreamClear(stream_.get());
  flushed_ = false;
  sourcePos_ = target;
  outPos_ = outputFrame;
}

}  // namespace qep
