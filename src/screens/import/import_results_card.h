#pragma once
// What the Import tab's "Results" card holds below its title: the status
// panel (the run's five-step path with its status word and the job's
// figures) and the files panel (the job's three result files, each shown in
// the results grid and downloadable). It reads the tab's ImportModel and
// updates itself whenever the model changes.
#include "core/received_file.h"
#include "import/import_model.h"
#include "results/result_row.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QFrame;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QTabWidget;
class QToolButton;

namespace tavrel {

class FileDialogs;
class QueuedRebuild;
class ResizableResultsGrid;

// The five steps, in order.
inline constexpr int kImportSteps = 5;

// One step of the path: a round badge holding an icon, its label under it.
// The icon's name and the colour are kept as properties for whoever draws
// or checks them.
class ImportStepBadge : public QWidget {
  Q_OBJECT
 public:
  ImportStepBadge(const QString& label, QWidget* parent = nullptr);
  void setLook(const QString& icon, const QColor& color);
  QString iconName() const { return _icon; }
  QColor color() const { return _color; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _label;
  QString _icon;
  QColor _color;
};

// The progress path: five steps in a wrapping row and "Status: " with the
// phase's word under them.
class ImportPath : public QWidget {
  Q_OBJECT
 public:
  explicit ImportPath(QWidget* parent = nullptr);
  void setPhase(ImportPhase phase, bool running);
  ImportStepBadge* step(int index) const { return _steps[index]; }
  QLabel* statusLabel() const { return _status; }

 private:
  ImportStepBadge* _steps[kImportSteps] = {};
  QLabel* _status;
};

// One result CSV in the results grid: its header row as the columns, at most
// the first kResultGridRows data rows, "No data" for an absent, blank or empty
// file. Only the rows shown are read and decoded (a byte that is no UTF-8
// shows as U+FFFD), and the same file, or one of equal bytes, is not read
// twice. The grid holds the file it shows. A large file is read on the
// thread pool and shown in one step; what was shown stays until then, and
// a newer file supersedes it.
class CsvResultsGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr qsizetype kResultGridRows = 2000;
  // Files from this size on are read off the UI thread.
  static constexpr qint64 kReadInBackgroundFrom = 1 << 20;

  explicit CsvResultsGrid(QWidget* parent = nullptr);
  void setFile(const std::optional<ReceivedFile>& file);
  bool showsNoData() const;
  ResizableResultsGrid* grid() const { return _grid; }
  // How many times a text was read (tests).
  int parseCount() const { return _parses; }
  // A file is being read on the thread pool.
  bool isReading() const { return _reading; }
  void setReadInBackgroundFrom(qint64 bytes) { _readInBackgroundFrom = bytes; }

  // What a read gives: no data, the raw lines of a file the reader refused,
  // or the table.
  struct Table {
    enum class Kind { noData, preview, grid } kind = Kind::noData;
    QString preview;
    QStringList columns;
    Rows rows;
  };

 Q_SIGNALS:
  // A file read on the thread pool is shown.
  void fileShown();

 private:
  void _show(Table table);
  void _showPreview(const QString& text);

  QStackedLayout* _stack;
  QLabel* _noData;
  ResizableResultsGrid* _grid;
  QWidget* _preview = nullptr;
  std::optional<ReceivedFile> _file;
  bool _hasFile = false;
  int _parses = 0;
  bool _reading = false;
  quint64 _readGeneration = 0;
  qint64 _readInBackgroundFrom = kReadInBackgroundFrom;
};

class ImportResultsCard : public QWidget {
  Q_OBJECT
 public:
  // `dialogs` is the engine's file-dialog plug-in (null: a download reports
  // that none is there).
  ImportResultsCard(ImportModel* model, FileDialogs* dialogs, QWidget* parent = nullptr);
  ~ImportResultsCard() override;

  ImportPath* path() const { return _path; }
  CsvResultsGrid* resultGrid(int tab) const { return _grids[tab]; }
  QToolButton* downloadButton(int tab) const { return _downloads[tab]; }
  QTabWidget* tabs() const { return _tabs; }
  // Side by side (from 900 wide) or stacked.
  bool sideBySide() const { return _sideBySide; }
  // Brings the card up to date now instead of on the next turn of the loop.
  void flush();

  // Saves one result file ("successful", "failed" or "unprocessed") where
  // the user chooses, byte for byte as the org sent it; a failure shows
  // "Export failed". Never throws.
  QCoro::Task<> downloadResult(ReceivedFile file, QString kind);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _rebuild();
  void _arrange(int width);
  QWidget* _buildStatusPanel();
  QWidget* _buildFilesPanel();

  QPointer<ImportModel> _model;
  FileDialogs* _dialogs;
  QueuedRebuild* _rebuilder;
  QBoxLayout* _body;
  QWidget* _statusPanel;
  QWidget* _filesPanel;
  QFrame* _divider;
  bool _sideBySide = false;

  ImportPath* _path;
  QLabel* _noJob;
  QWidget* _jobLines;
  QLabel* _jobId;
  QLabel* _jobState;
  QLabel* _jobProcessed;
  QLabel* _jobFailed;
  QLabel* _jobError;

  QStackedLayout* _files;
  QLabel* _noFiles;
  QTabWidget* _tabs;
  CsvResultsGrid* _grids[3] = {};
  QToolButton* _downloads[3] = {};
  std::shared_ptr<const BulkIngestResultFiles> _shownResults;
};

}  // namespace tavrel
