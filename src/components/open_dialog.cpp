#include "components/open_dialog.h"

#include <QCompleter>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <utility>

#include "components/form.h"
#include "components/message_box.h"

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

// The name box's list of completions, shown only while `wanted` says there
// is something to complete.
class CompletionPopup : public QListView {
 public:
  explicit CompletionPopup(std::function<bool()> wanted) : wanted_(std::move(wanted)) {
    // As QCompleter makes its own list.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
  }

  void setVisible(bool visible) override {
    if (visible && !wanted_()) visible = false;
    if (visible != isVisible()) QListView::setVisible(visible);
  }

 private:
  std::function<bool()> wanted_;
};

// Qt's own dialog, which lists files by the filters without regard to case
// (the desktop's native dialogs do not promise that), and in addition:
// - the filter box shows the filters' names, not their patterns;
// - a name typed without an extension opens the file that has the default
//   extension in any case;
// - any existing file can be confirmed, whether or not it matches the
//   selected filter: the Open button stays enabled for it, as Enter does;
// - a typed name that is no file is refused with a message that names it as
//   typed; a typed folder is opened in the dialog;
// - the name box offers completions only for a name begun, and only while
//   there are some;
// - it fits the screen it opens on, and its columns fit what they show.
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
    if (QCompleter* completer = nameEdit_->completer()) {
      completer->setPopup(new CompletionPopup([this] { return somethingToComplete(); }));
      // The popup stays while Qt fills or empties the list under it.
      const auto recheck = [completer] { completer->popup()->setVisible(completer->popup()->isVisible()); };
      QAbstractItemModel* completions = completer->completionModel();
      connect(completions, &QAbstractItemModel::rowsRemoved, this, recheck);
      connect(completions, &QAbstractItemModel::modelReset, this, recheck);
      connect(completions, &QAbstractItemModel::layoutChanged, this, recheck);
      connect(nameEdit_, &QLineEdit::textChanged, this, recheck);
    }
  }

  void accept() override {
    const QString typed = nameEdit_ != nullptr ? nameEdit_->text() : QString();
    if (typed.isEmpty() || typed.contains(QLatin1Char('"'))) {
      QFileDialog::accept();
      return;
    }
    const QFileInfo named(absolute(typed));
    if (named.isDir()) {
      setDirectory(named.absoluteFilePath());
      nameEdit_->clear();
      return;
    }
    // The typed name becomes the file it stands for.
    const QString file = typedFile();
    if (QFileInfo::exists(absolute(file))) {
      if (file != typed) nameEdit_->setText(file);
      QFileDialog::accept();
      return;
    }
    // Else Qt's own choice, such as a file picked in the list, which the name
    // box shows by its name alone.
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty() &&
        std::all_of(chosen.begin(), chosen.end(), [](const QString& path) { return QFileInfo::exists(path); })) {
      QFileDialog::accept();
      return;
    }
    ShowMessageBox(this, QMessageBox::Warning, windowTitle(),
                   typed + QStringLiteral("\nFile not found.\nPlease verify the correct file name was given."));
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    if (event->spontaneous()) return;
    vcl::fitOnScreen(this, parentWidget());
    sizeColumns();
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

  // A name begun after the last folder, and completions other than that
  // name itself.
  bool somethingToComplete() const {
    const QString typed = nameEdit_->text();
    const QString name = typed.mid(typed.lastIndexOf(QLatin1Char('/')) + 1);
    const QAbstractItemModel* completions = nameEdit_->completer()->completionModel();
    const int rows = completions->rowCount();
    if (name.isEmpty() || rows == 0) return false;
    return rows > 1 || completions->index(0, 0).data().toString() != name;
  }

  // The size, type and date columns as wide as what they usually show; the
  // name column takes the rest of the view.
  void sizeColumns() {
    auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr || view->model() == nullptr || view->header()->count() < 4) return;
    const QLocale locale = QLocale::system();
    QStringList sizes;
    for (qint64 bytes : {Q_INT64_C(1023), Q_INT64_C(1023) << 10, Q_INT64_C(1023) << 20})
      sizes << locale.formattedDataSize(bytes);
    QStringList types{tr("Folder")};
    const QMimeDatabase mimeTypes;
    for (const QString& filter : nameFilters())
      for (const QString& pattern : filter.mid(filter.indexOf(QLatin1Char('(')) + 1).chopped(1).split(QLatin1Char(' ')))
        types << mimeTypes.mimeTypeForFile(pattern, QMimeDatabase::MatchExtension).comment();
    QStringList dates;
    for (int month = 1; month <= 12; ++month)
      dates << locale.toString(QDateTime(QDate(2000, month, 28), QTime(20, 58, 58)), QLocale::ShortFormat);
    QHeaderView* header = view->header();
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
                        view->fontMetrics().averageCharWidth();
    int others = 0;
    int column = 1;
    for (const QStringList& texts : {sizes, types, dates}) {
      int width = header->sectionSizeHint(column);
      for (const QString& text : texts) width = std::max(width, view->fontMetrics().horizontalAdvance(text) + margins);
      header->resizeSection(column++, width);
      others += width;
    }
    header->resizeSection(0, std::max(header->sectionSizeHint(0), view->viewport()->width() - others));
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
