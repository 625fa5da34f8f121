/*
 * Fills the Backends table from code linked in directly: the path's device type picks the device
 * class, and makeDesktopSink supplies the output.
 */
#include "backends/linked_backends.h"

#include "media_error.h"
#include "output/desktop_sink.h"
#include "sequencer/sequencer_device.h"
#include "wav/wav_device.h"

namespace qep {
namespace {

std::unique_ptr<Device> openDevice(const std::string& path) {
  switch (deviceTypeFor(path)) {
    case DeviceType::WaveAudio: return std::make_unique<WavDevice>(path);
    case DeviceType::Sequencer: return std::make_unique<SequencerDevice>(path);
  }
  throw openFailure(path, "unknown file type");
}

}  // namespace

const Backends& linkedBackends() {
  // Static, so the reference, and the pointer qep98_backend_table takes from it, outlive the call.
  static constexpr Backends backends{kBackendAbi, &openDevice, &makeDesktopSink};
  return backends;
}

}  // namespace qep
