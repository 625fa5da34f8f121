#include "components/open_dialog.h"

#include <QFileDialog>

namespace vcl {

QStringList nameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    filters.append(parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
  }
  return filters;
}

}  // namespace vcl

TOpenDialog::TOpenDialog(QWidget* parent) : QWidget(parent) { hide(); }

bool TOpenDialog::Execute() {
  QFileDialog dialog(window(), title_, initialDir_);
  // Qt's own dialog: it lists files by the filters without regard to case,
  // which the desktop's native dialogs do not promise.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(defaultExt_);
  const QStringList filters = vcl::nameFilters(filter_);
  dialog.setNameFilters(filters);
  if (filterIndex_ >= 1 && filterIndex_ <= filters.size()) dialog.selectNameFilter(filters.at(filterIndex_ - 1));
  if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName_ = dialog.selectedFiles().first();
  filterIndex_ = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return true;
}
