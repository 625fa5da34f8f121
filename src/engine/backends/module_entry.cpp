// The back-end module's only exported symbol (kBackendEntry): the devices
// and output linked into the module.

#include "backends/linked_backends.h"

extern "C" __attribute__((visibility("default"))) const qep::Backends* qep98_backend_table() {
  return &qep::linkedBackends();
}
