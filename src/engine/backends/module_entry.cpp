// The back-end module's only exported symbol.

#include "backends.h"
#include "device_type.h"

extern "C" __attribute__((visibility("default"))) const qep::BackendTable* qep98_backend_table() {
  static constexpr qep::BackendTable table{qep::kBackendAbi, &qep::openDevice, &qep::makeSdlSink};
  return &table;
}
