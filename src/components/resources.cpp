#include "components/resources.h"

#include <QFileInfo>
#include <QImageReader>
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

QImage loadPicture(const QString& path) {
  QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
  // With detection on, Qt 6.4 asks every plugin even when the format is named.
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}
