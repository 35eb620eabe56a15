/*
 * Shows the Import tab's results: a row of step badges for the import phase, the job's status
 * lines, and three tabs of result CSV files, each with a download button. A QueuedRebuild that
 * listens to the model calls _rebuild, which sets the phase and job lines. When the results
 * pointer changes, _rebuild also hands each file to its CsvResultsGrid. Each grid reads a file
 * once: small ones in place through a mapping, large ones on a background task guarded by a
 * generation count. It shows "No data", a grid, or raw text when the CSV reader throws. Resizing
 * switches between a side-by-side and a stacked layout.
 */
#include "screens/import/import_results_card.h"

#include "core/background.h"
#include "core/detached.h"
#include "core/errors.h"
#include "grid_view/results_grid.h"
#include "import/bulk_ingest_service.h"
#include "import/csv_reader.h"
#include "import/import_run.h"
#include "look/icons.h"
#include "platform/file_dialogs.h"
#include "results/save_file.h"
#include "widgets/alert.h"
#include "widgets/flow_layout.h"
#include "widgets/queued_rebuild.h"
#include "widgets/theme.h"

#include <QBoxLayout>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace tavrel {

namespace {

// The label and icon name of each import step, in the order setPhase indexes them.
struct StepSpec {
  const char* label;
  const char* icon;
};
constexpr StepSpec kStepSpecs[kImportSteps] = {
    {"Create", "playlist_add"}, {"Upload", "upload_file"}, {"Close", "lock"},
    {"Process", "sync"},        {"Results", "fact_check"},
};

struct FileSpec {
  const char* label;
  const char* kind;
};
// Tab order; fileOf maps index 0, 1 and 2 to the same three files.
constexpr FileSpec kFileSpecs[3] = {{"Successful", "successful"}, {"Failed", "failed"}, {"Unprocessed", "unprocessed"}};

// Diameter of a step badge's circle, in pixels.
constexpr int kBadge = 32;
// Inner width, in pixels, from which the two panels sit side by side.
constexpr int kWideFrom = 900;

QLabel* textLabel(const QString& objectName, QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);  // job ids, states and messages come from the org
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setObjectName(QStringLiteral("importResultsDivider"));
  line->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(theme::outlineVariant.name()));
  return line;
}

// Any index other than 0 or 1 gives the unprocessed-records file.
const std::optional<ReceivedFile>& fileOf(const BulkIngestResultFiles& files, int tab) {
  switch (tab) {
    case 0: return files.successfulResultsCsv;
    case 1: return files.failedResultsCsv;
    default: return files.unprocessedRecordsCsv;
  }
}

// The change key of a newly read file: never reused, so the grid always sees
// a new file as new.
qint64 nextResultsVersion() {
  // One counter for every grid, so no two reads share a version. The first call returns 1.
  static qint64 version = 0;
  return ++version;
}

}  // namespace

// ---------------------------------------------------------------- path

ImportStepBadge::ImportStepBadge(const QString& label, QWidget* parent) : QWidget(parent), _label(label) {
  setAccessibleName(label);
}

void ImportStepBadge::setLook(const QString& icon, const QColor& color) {
  // Skips the repaint when neither the icon nor the colour changes.
  if (icon == _icon && color == _color) return;
  _icon = icon;
  _color = color;
  update();
}

QSize ImportStepBadge::sizeHint() const {
  const int textWidth = fontMetrics().horizontalAdvance(_label);
  // Example: a label 20 pixels wide still gets width 40, the badge plus 8. Height is the circle, a
  // 6-pixel gap and one line of text.
  return {std::max(kBadge + 8, textWidth + 8), kBadge + 6 + fontMetrics().height()};
}

void ImportStepBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by 0.75, half the 1.5 pen width, so the stroke stays inside the widget. The circle is
  // centred horizontally.
  const QRectF circle((width() - kBadge) / 2.0 + 0.75, 0.75, kBadge - 1.5, kBadge - 1.5);
  p.setBrush(theme::withAlpha(_color, 0.12));
  p.setPen(QPen(_color, 1.5));
  p.drawEllipse(circle);
  const int iconSize = 18;
  // The 18-pixel icon is centred in the circle and drawn at the screen's pixel ratio.
  p.drawPixmap(QPointF(circle.center().x() - iconSize / 2.0, circle.center().y() - iconSize / 2.0),
               icons::pixmap(_icon, _color, iconSize, devicePixelRatioF()));
  p.setPen(theme::onSurfaceVariant);
  // The label sits in one text line that starts 6 pixels below the circle.
  p.drawText(QRect(0, kBadge + 6, width(), fontMetrics().height()), Qt::AlignHCenter | Qt::AlignTop, _label);
}

ImportPath::ImportPath(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("importPath"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* row = new QWidget;
  auto* flow = new FlowLayout(row, 12, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < kImportSteps; ++i) {
    _steps[i] = new ImportStepBadge(QString::fromLatin1(kStepSpecs[i].label), row);
    _steps[i]->setObjectName(QStringLiteral("importStep%1").arg(i));
    flow->addWidget(_steps[i]);
  }
  column->addWidget(row);
  _status = textLabel(QStringLiteral("importStatus"));
  QFont small = _status->font();
  small.setPixelSize(theme::kLabelMediumPx);
  small.setWeight(QFont::DemiBold);
  _status->setFont(small);
  column->addWidget(_status);
  // Starts on the idle phase, not running, so the badges and status have a look before any model
  // data arrives.
  setPhase(ImportPhase::idle, false);
}

// Example: with index 2 and running, steps 0 and 1 show a check in primary, step 2 shows sync in
// primary, and steps 3 and 4 keep their own icons in outline. A failed phase turns every badge
// into an error icon.
void ImportPath::setPhase(ImportPhase phase, bool running) {
  const bool failed = phase == ImportPhase::failed;
  const int k = phaseIndex(phase);
  for (int i = 0; i < kImportSteps; ++i) {
    const QString own = QString::fromLatin1(kStepSpecs[i].icon);
    if (failed) {
      _steps[i]->setLook(QStringLiteral("error_outline"), theme::error);
      continue;
    }
    QString icon = own;
    if (i < k) icon = QStringLiteral("check");
    else if (i == k && running) icon = QStringLiteral("sync");
    _steps[i]->setLook(icon, i <= k ? theme::primary : theme::outline);
  }
  _status->setText(QStringLiteral("Status: ") + phaseStatusWord(phase));
  _status->setStyleSheet(QStringLiteral("color: %1;").arg((failed ? theme::error : theme::onSurface).name()));
}

// ---------------------------------------------------------------- one file

namespace {
// Blank, refused or the table: at most the rows shown, decoded.
CsvResultsGrid::Table readCsvTable(QByteArrayView bytes);
// Opens and maps the file at the path itself, so it can run on the background task.
CsvResultsGrid::Table readCsvFile(const QString& path);
}  // namespace

CsvResultsGrid::CsvResultsGrid(QWidget* parent) : QWidget(parent) {
  _stack = new QStackedLayout(this);
  _noData = new QLabel(QStringLiteral("No data"));
  _noData->setObjectName(QStringLiteral("csvNoData"));
  _noData->setAlignment(Qt::AlignCenter);
  _stack->addWidget(_noData);
  _grid = new ResizableResultsGrid;
  _grid->setObjectName(QStringLiteral("csvResultsGrid"));
  _stack->addWidget(_grid);
  // The stack starts on "No data" until a file is set.
  _stack->setCurrentWidget(_noData);
}

bool CsvResultsGrid::showsNoData() const { return _stack->currentWidget() == _noData; }

// A second call with an equal file returns early. A different file bumps the read generation and
// then shows "No data", reads in the background, or reads the mapped bytes in place.
void CsvResultsGrid::setFile(const std::optional<ReceivedFile>& file) {
  // The card hands the same file again on every change of the model; a
  // result file can hold a million rows, so it is read once.
  if (_hasFile && _file.has_value() == file.has_value()) {
    // Both absent, or the same file: the shown table stays as it is.
    if (!file || _file->isSameFile(*file)) return;
    // Equal size and equal bytes: the shown table still fits, so only the file held is swapped.
    if (_file->size() == file->size() && _file->bytes().view() == file->bytes().view()) {
      _file = file;  // the earlier file may go
      return;
    }
  }
  // _hasFile is true after the first call, so the first call always reads, even for an absent
  // file.
  _hasFile = true;
  _file = file;
  ++_readGeneration;  // a read still running is moot
  // Cleared here and set again below only when a new background read starts.
  _reading = false;
  if (!file) {
    _stack->setCurrentWidget(_noData);
    return;
  }
  if (file->size() >= _readInBackgroundFrom) {
    // Reading 2,000 rows of a wide file takes longer than a frame. The task
    // maps the file itself (a mapping is not shared between threads); the
    // file stays readable while it is open, even once it is removed.
    ++_parses;
    _reading = true;
    const quint64 generation = _readGeneration;
    // Only the path goes to the task, not the file object or its mapping.
    runInBackgroundFor<Table>(
        this, [path = file->path()] { return readCsvFile(path); },
        [this, generation](Table table) {
          // Example: a read starts at generation 4 and a new file then makes it 5; the result for
          // 4 is dropped.
          if (generation != _readGeneration) return;
          _reading = false;
          _show(std::move(table));
          // Emitted only when a background read lands, not on the in-place path.
          Q_EMIT fileShown();
        });
    return;
  }
  // A mapping: only the pages the rows shown take are read.
  std::optional<ReceivedFile::Bytes> bytes;
  try {
    // Getting the bytes can throw; the catch below shows "No data" for such a file.
    bytes.emplace(file->bytes());
  } catch (...) {
    _stack->setCurrentWidget(_noData);  // a file that cannot be read shows nothing
    return;
  }
  // Blank bytes are not counted as a parse; readCsvTable still returns an empty table for them.
  if (!isBlankBytes(bytes->view())) ++_parses;
  _show(readCsvTable(bytes->view()));
}

namespace {

CsvResultsGrid::Table readCsvTable(QByteArrayView bytes) {
  using Table = CsvResultsGrid::Table;
  Table out;
  // Blank bytes return the default table, which _show treats as no data.
  if (isBlankBytes(bytes)) return out;
  QByteArrayView view(bytes);
  // Drops a UTF-8 byte order mark so it does not end up in the first header.
  if (view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
  QList<QStringList> table;
  try {
    // One header line plus at most kResultGridRows data rows.
    table = parseCsvRows(view, CsvResultsGrid::kResultGridRows + 1);
  } catch (...) {
    // Raw text for a file the reader could not take: its first 200 lines.
    qsizetype cut = -1;
    int lines = 0;
    // Stops at the 200th newline. Example: a file of 150 lines shows whole, while one whose 200th
    // newline sits at byte 9000 shows bytes 0 to 8999.
    for (qsizetype i = 0; i < bytes.size() && cut < 0; ++i) {
      if (bytes[i] == '\n' && ++lines == 200) cut = i;
    }
    out.kind = Table::Kind::preview;
    out.preview = QString::fromUtf8(cut < 0 ? bytes : bytes.first(cut));
    return out;
  }
  // A parse with no lines at all gives the no-data table.
  if (table.isEmpty()) return out;
  const QStringList& columns = table.front();
  Rows rows;
  // Reserves the data rows, never a negative count, even when only the header is present.
  rows.reserve(static_cast<size_t>(std::max<qsizetype>(table.size() - 1, 0)));
  RowBuilder builder;
  for (qsizetype r = 1; r < table.size(); ++r) {
    const QStringList& cells = table[r];
    builder.beginRow();
    for (qsizetype c = 0; c < columns.size(); ++c) {
      // Columns with a blank header are left out of every row.
      if (isBlankText(columns[c])) continue;
      // A row shorter than the header gets null cells for the missing columns.
      if (c < cells.size())
        builder.addText(ss(columns[c]), ss(cells[c]));
      else
        builder.add(ss(columns[c]), Cell::null());
    }
    rows.push_back(builder.endRow());
  }
  out.kind = Table::Kind::grid;
  out.columns = columns;
  out.rows = std::move(rows);
  return out;
}

CsvResultsGrid::Table readCsvFile(const QString& path) {
  try {
    QFile file(path);
    // A file that will not open, or that is empty, gives the default table.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return {};
    uchar* mapped = file.map(0, file.size());
    // If mapping fails, the whole file is read into memory instead.
    if (!mapped) return readCsvTable(file.readAll());
    CsvResultsGrid::Table table = readCsvTable(QByteArrayView(mapped, file.size()));
    // The table is fully built before the mapping is released.
    file.unmap(mapped);
    return table;
  } catch (...) {
    return {};  // a file that cannot be read shows nothing
  }
}

}  // namespace

void CsvResultsGrid::_show(Table table) {
  if (table.kind == Table::Kind::noData) {
    _stack->setCurrentWidget(_noData);
    return;
  }
  if (table.kind == Table::Kind::preview) {
    _showPreview(table.preview);
    return;
  }
  ResultsGridParams params;
  params.columns = std::move(table.columns);
  params.totalSize = static_cast<qint64>(table.rows.size());
  params.rows = std::move(table.rows);
  // A new version on each read, so the grid always treats the table as fresh results.
  params.resultsVersion = nextResultsVersion();
  params.autoFitOnNewResults = true;
  params.booleanIcons = true;
  params.rowHeight = 36;
  params.inlineIdLinks = false;
  _grid->setParams(std::move(params));
  _stack->setCurrentWidget(_grid);
}

void CsvResultsGrid::_showPreview(const QString& text) {
  // The text box is made on first need and then reused for later previews.
  if (!_preview) {
    auto* box = new QPlainTextEdit;
    box->setObjectName(QStringLiteral("csvPreviewBox"));
    box->setReadOnly(true);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(theme::kBodySmallPx);
    box->setFont(mono);
    _preview = box;
    _stack->addWidget(box);
  }
  // _preview only ever holds the box made above, so the cast holds.
  auto* box = static_cast<QPlainTextEdit*>(_preview);
  box->setPlainText(text);
  _stack->setCurrentWidget(box);
}

// ---------------------------------------------------------------- card

ImportResultsCard::ImportResultsCard(ImportModel* model, FileDialogs* dialogs, QWidget* parent)
    : QWidget(parent), _model(model), _dialogs(dialogs) {
  setObjectName(QStringLiteral("importResultsBody"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  _statusPanel = _buildStatusPanel();
  _filesPanel = _buildFilesPanel();
  _divider = divider();
  _body = new QBoxLayout(QBoxLayout::TopToBottom);
  _body->setSpacing(12);
  _body->addWidget(_statusPanel);
  _body->addWidget(_divider);
  _body->addWidget(_filesPanel);
  column->addLayout(_body, 1);
  // Arranges once at the start, before any resize event, so the layout direction is set from the
  // start.
  _arrange(width());

  // Model changes reach _rebuild through the rebuilder. The direct call fills the card at once.
  _rebuilder = new QueuedRebuild(this, [this] { _rebuild(); });
  if (model) _rebuilder->listenTo(model);
  _rebuild();
}

ImportResultsCard::~ImportResultsCard() = default;

// The path, the no-job line and the job lines sit in a bare scroll area, so long error messages
// scroll.
QWidget* ImportResultsCard::_buildStatusPanel() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  _path = new ImportPath;
  column->addWidget(_path);
  _noJob = textLabel(QStringLiteral("importNoJob"));
  _noJob->setText(QStringLiteral("No job started yet."));
  column->addWidget(_noJob);
  _jobLines = new QWidget;
  auto* lines = new QVBoxLayout(_jobLines);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(2);
  _jobId = textLabel(QStringLiteral("importJobId"));
  _jobState = textLabel(QStringLiteral("importJobState"));
  _jobProcessed = textLabel(QStringLiteral("importJobProcessed"));
  _jobFailed = textLabel(QStringLiteral("importJobFailed"));
  _jobError = textLabel(QStringLiteral("importJobError"));
  _jobError->setStyleSheet(QStringLiteral("color: %1;").arg(theme::error.name()));
  for (QLabel* l : {_jobId, _jobState, _jobProcessed, _jobFailed, _jobError}) lines->addWidget(l);
  column->addWidget(_jobLines);
  column->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("importStatusPanel"));
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  theme::makeBareScrollArea(scroll);
  return scroll;
}

// The stack switches between the "No result files yet." label and the three result tabs.
QWidget* ImportResultsCard::_buildFilesPanel() {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("importFilesPanel"));
  _files = new QStackedLayout(panel);
  _noFiles = textLabel(QStringLiteral("importNoFiles"));
  _noFiles->setText(QStringLiteral("No result files yet."));
  _noFiles->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  _files->addWidget(_noFiles);
  _tabs = new QTabWidget;
  _tabs->setObjectName(QStringLiteral("importResultTabs"));
  for (int i = 0; i < 3; ++i) {
    const QString label = QString::fromLatin1(kFileSpecs[i].label);
    const QString kind = QString::fromLatin1(kFileSpecs[i].kind);
    _grids[i] = new CsvResultsGrid;
    _grids[i]->setObjectName(QStringLiteral("importResults_") + kind);
    _tabs->addTab(_grids[i], label);
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("download_") + kind);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(QStringLiteral("Download ") + kind);
    button->setAccessibleName(QStringLiteral("Download ") + kind);
    // Looks up _shownResults when clicked, so a click always downloads the file shown now. A tab
    // with no file does nothing; a failure is only logged.
    connect(button, &QToolButton::clicked, this, [this, i, kind] {
      if (!_shownResults) return;
      const std::optional<ReceivedFile>& file = fileOf(*_shownResults, i);
      if (file) startDetached(downloadResult(*file, kind), logFailure("Download failed:"));
    });
    // The download button sits on the right of tab i.
    _tabs->tabBar()->setTabButton(i, QTabBar::RightSide, button);
    _downloads[i] = button;
  }
  _files->addWidget(_tabs);
  return panel;
}

// Runs a pending queued rebuild now.
void ImportResultsCard::flush() { _rebuilder->flush(); }

void ImportResultsCard::_rebuild() {
  if (!_model) return;
  const ImportModel& m = *_model;
  _path->setPhase(m.phase(), m.running());

  const std::shared_ptr<const BulkIngestJob>& job = m.job();
  // The job lines show only while the model has a job; otherwise "No job started yet." shows.
  _noJob->setVisible(!job);
  _jobLines->setVisible(bool(job));
  if (job) {
    _jobId->setText(QStringLiteral("Job: ") + job->id);
    _jobState->setText(QStringLiteral("State: ") + job->state);
    _jobProcessed->setText(QStringLiteral("Processed: ") + QString::number(job->numberRecordsProcessed));
    _jobFailed->setText(QStringLiteral("Failed: ") + QString::number(job->numberRecordsFailed));
    // The error line shows only for a message that is present and not blank.
    const bool hasMessage = !isMissingOrBlankText(job->errorMessage);
    _jobError->setVisible(hasMessage);
    _jobError->setText(hasMessage ? *job->errorMessage : QString());
  }

  const std::shared_ptr<const BulkIngestResultFiles>& results = m.results();
  // Compared by pointer: the grids are handed files only when the results object itself changes.
  if (results != _shownResults) {
    _shownResults = results;
    // Cleared results let their files go.
    if (!results)
      for (CsvResultsGrid* grid : _grids) grid->setFile(std::nullopt);
    if (results) {
      for (int i = 0; i < 3; ++i) {
        const std::optional<ReceivedFile>& file = fileOf(*results, i);
        _grids[i]->setFile(file);
        const bool present = file.has_value();
        // Each tab's button is enabled only when that file exists, and its icon is greyed
        // otherwise.
        _downloads[i]->setEnabled(present);
        _downloads[i]->setIcon(
            icons::icon(QStringLiteral("download"), present ? theme::primary : theme::outlineVariant, 16));
      }
    }
  }
  _files->setCurrentWidget(results ? static_cast<QWidget*>(_tabs) : _noFiles);
}

void ImportResultsCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _arrange(event->size().width());
}

void ImportResultsCard::_arrange(int width) {
  const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
  // Example: 950 pixels with no margins is wide. Panels get stretch 3:5 side by side and 2:3 when
  // stacked.
  const bool wide = width - margins.left() - margins.right() >= kWideFrom;
  _sideBySide = wide;
  _body->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  _body->setStretchFactor(_statusPanel, wide ? 3 : 2);
  _body->setStretchFactor(_filesPanel, wide ? 5 : 3);
  if (wide) {
    // Side by side the divider is a 1-pixel vertical line; stacked it is a 1-pixel horizontal one.
    _divider->setMinimumSize(1, 0);
    _divider->setMaximumSize(1, QWIDGETSIZE_MAX);
  } else {
    _divider->setMinimumSize(0, 1);
    _divider->setMaximumSize(QWIDGETSIZE_MAX, 1);
  }
}

QCoro::Task<> ImportResultsCard::downloadResult(ReceivedFile file, QString kind) {
  // The guard turns null if the card is destroyed while the dialog is open.
  QPointer<QWidget> guard(this);
  std::optional<QString> failure;
  try {
    // Without dialogs the error text goes into the same alert path as a failed copy.
    if (!_dialogs) throw PlatformError(QStringLiteral("No file dialog is available."));
    QList<FileTypeGroup> groups{{QStringLiteral("CSV"), {QStringLiteral("csv")}}};
    QString name = QStringLiteral("bulk_") + kind + QStringLiteral("_results.csv");
    // `file` is held here until the copy ends, so the copy never removes it.
    QString source = file.path();
    co_await saveFileCopyToUserSelectedFile(*_dialogs, std::move(groups), std::move(source), std::move(name));
  } catch (...) {
    failure = currentErrorText();
  }
  // The alert shows only when the copy failed and the card still exists.
  if (failure && guard) co_await showAlert(guard, QStringLiteral("Export failed"), *failure);
}

}  // namespace tavrel
