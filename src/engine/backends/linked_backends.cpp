#include "device_type.h"
#include "media_error.h"
#include "sequencer/sequencer_device.h"
#include "wav/wav_device.h"

namespace qep {

std::unique_ptr<Device> openDevice(const std::string& path) {
  switch (deviceTypeFor(path)) {
    case DeviceType::WaveAudio: return std::make_unique<WavDevice>(path);
    case DeviceType::Sequencer: return std::make_unique<SequencerDevice>(path);
  }
  throw openFailure(path, "unknown file type");
}

}  // namespace qep
