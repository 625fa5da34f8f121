#include "components/resources.h"

#include <QtGlobal>

void qepInitResources() {
  static const bool done = [] {
    // The resources live in a static library, whose initialiser nothing
    // would otherwise pull in.
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)done;
}
