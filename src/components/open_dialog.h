#pragma once

// The file-open dialog. It lives as long as its window, remembers the last
// chosen name and filter, and accepts only names of existing files.

#include <QString>
#include <QStringList>
#include <QWidget>

namespace vcl {

// "Name|*.A;*.B|Other|*.C" as Qt name filters: "Name (*.A *.B)", ...
QStringList nameFilters(const QString& filter);

// The file a typed name stands for. A name without an extension gets
// `defaultExt`, matched without regard to case against the files in its
// folder: the extension as written first, then any other case of it, in name
// order. When none exists, or the name has an extension already, the name
// is returned as the dialog would take it.
QString withDefaultExt(const QString& path, const QString& defaultExt);

}  // namespace vcl

// A non-visual component: a hidden widget so that window descriptions can
// hold it and set its properties.
class TOpenDialog : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Filter READ Filter WRITE setFilter)
  Q_PROPERTY(int FilterIndex READ FilterIndex WRITE setFilterIndex)
  Q_PROPERTY(QString DefaultExt READ DefaultExt WRITE setDefaultExt)
  Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
  Q_PROPERTY(QString Title READ Title WRITE setTitle)
  Q_PROPERTY(QString InitialDir READ InitialDir WRITE setInitialDir)

 public:
  explicit TOpenDialog(QWidget* parent = nullptr);

  QString Filter() const { return filter_; }
  void setFilter(const QString& filter) { filter_ = filter; }
  int FilterIndex() const { return filterIndex_; }
  void setFilterIndex(int index) { filterIndex_ = index; }
  QString DefaultExt() const { return defaultExt_; }
  void setDefaultExt(const QString& ext) { defaultExt_ = ext; }
  QString FileName() const { return fileName_; }
  void setFileName(const QString& name) { fileName_ = name; }
  QString Title() const { return title_; }
  void setTitle(const QString& title) { title_ = title; }
  QString InitialDir() const { return initialDir_; }
  void setInitialDir(const QString& dir) { initialDir_ = dir; }

  // Runs the dialog modally; true when the user confirmed an existing file.
  bool Execute();

 private:
  QString filter_;
  int filterIndex_ = 1;
  QString defaultExt_;
  QString fileName_;
  QString title_;
  QString initialDir_;
};
