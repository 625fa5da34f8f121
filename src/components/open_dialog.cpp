#include "components/open_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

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

QString withDefaultExt(const QString& path, const QString& defaultExt) {
  const QFileInfo typed(path);
  const QString name = typed.fileName();
  if (defaultExt.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('.')) || typed.isDir()) return path;
  const QString wanted = name + QLatin1Char('.') + defaultExt;
  const QDir folder = typed.dir();
  QString found;
  if (QFileInfo(folder.filePath(wanted)).isFile()) {
    found = wanted;
  } else {
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
      if (entry.compare(wanted, Qt::CaseInsensitive) == 0) {
        found = entry;
        break;
      }
    }
  }
  // Only the extension is taken from the folder, so the name keeps the form
  // it was typed in (relative or not).
  return path + QLatin1Char('.') + (found.isEmpty() ? defaultExt : found.mid(name.size() + 1));
}

}  // namespace vcl

namespace {

// Qt's own dialog, which lists files by the filters without regard to case
// (the desktop's native dialogs do not promise that), and in addition:
// - the filter box shows the filters' names, not their patterns;
// - a name typed without an extension opens the file that has the default
//   extension in any case;
// - any existing file can be confirmed, whether or not it matches the
//   selected filter: the Open button stays enabled for it, as Enter does.
class FileOpenDialog : public QFileDialog {
 public:
  FileOpenDialog(QWidget* parent, const QString& title, const QString& folder, const QString& defaultExt)
      : QFileDialog(parent, title, folder) {
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setDefaultSuffix(defaultExt);
    nameEdit_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
      openButton_ = buttons->button(QDialogButtonBox::Open);
    if (nameEdit_ == nullptr || openButton_ == nullptr) return;
    // Qt decides on each change of the name first; this runs after it.
    connect(nameEdit_, &QLineEdit::textChanged, this, [this] { enableOpenForExistingFile(); });
  }

  void accept() override {
    // The typed name becomes the file it stands for; Qt then checks that it
    // exists.
    if (nameEdit_ != nullptr) {
      const QString file = typedFile();
      if (file != nameEdit_->text() && QFileInfo(absolute(file)).isFile()) nameEdit_->setText(file);
    }
    QFileDialog::accept();
  }

 private:
  // A name relative to the folder shown.
  QString absolute(const QString& name) const { return QDir(directory()).absoluteFilePath(name); }

  // The file the name box names, in the form it was typed; empty for none
  // or for a list of names.
  QString typedFile() const {
    const QString typed = nameEdit_->text();
    if (typed.isEmpty() || typed.contains(QLatin1Char('"'))) return {};
    const QString path = absolute(typed);
    return typed + vcl::withDefaultExt(path, defaultSuffix()).mid(path.size());
  }

  void enableOpenForExistingFile() {
    if (openButton_->isEnabled()) return;
    const QString file = typedFile();
    if (!file.isEmpty() && QFileInfo(absolute(file)).isFile()) openButton_->setEnabled(true);
  }

  QLineEdit* nameEdit_ = nullptr;
  QPushButton* openButton_ = nullptr;
};

}  // namespace

TOpenDialog::TOpenDialog(QWidget* parent) : QWidget(parent) { hide(); }

bool TOpenDialog::Execute() {
  FileOpenDialog dialog(window(), title_, initialDir_, defaultExt_);
  const QStringList filters = vcl::nameFilters(filter_);
  dialog.setNameFilters(filters);
  // The last name first: Qt lists the file it selects whatever the filter,
  // until a filter is applied after it.
  if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
  if (filterIndex_ >= 1 && filterIndex_ <= filters.size()) dialog.selectNameFilter(filters.at(filterIndex_ - 1));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName_ = dialog.selectedFiles().first();
  // Qt names the selected filter as the box shows it: by its name alone.
  const QString selected = dialog.selectedNameFilter();
  for (int i = 0; i < filters.size(); ++i)
    if (filters.at(i) == selected || filters.at(i).startsWith(selected + QStringLiteral(" ("))) filterIndex_ = i + 1;
  return true;
}
