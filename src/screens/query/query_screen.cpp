/*
 * Builds the Query tab on the shared WorkspaceScreen base. The constructor hands the base this
 * tab's texts and two builders, one for the toolbar and one for the results stack, then attaches
 * the SOQL highlighter to the editor. Every change of the QueryController or the saved queries
 * queues a rebuild. _rebuild takes the base's flags, syncs the mode boxes and Load more, lets the
 * base finish the shared controls, then picks the results page. The stack holds the grid page and
 * a hint label, and gains the JSON viewer only when a plan or Tooling answer is first shown. Large
 * raw answers are indexed in the background and dropped if a newer result replaced them meanwhile.
 */
#include "screens/query/query_screen.h"

#include "core/detached.h"
#include "grid_view/record_details_dialog.h"
#include "grid_view/results_grid.h"
#include "json_view/json_tree_viewer.h"
#include "json_view/raw_json_dialog.h"
#include "results/record_links.h"
#include "screens/query/saved_query_dialogs.h"
#include "services/services.h"
#include "soql/query_controller.h"
#include "soql/saved_queries_controller.h"
#include "soql/soql_formatter.h"
#include "soql/soql_highlighter.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "widgets/alert.h"
#include "widgets/queued_rebuild.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QCoro/QCoroFuture>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Makes a mode check box for the toolbar; the caller connects its toggled signal, and _rebuild
// keeps the checked state in step with the controller.
QCheckBox* modeCheckBox(const QString& label, const QString& objectName) {
  auto* box = new QCheckBox(label);
  box->setObjectName(objectName);
  box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 4px; }"));
  box->setCursor(Qt::PointingHandCursor);
  return box;
}

// The texts and keys handed to WorkspaceScreen: the title, an object-name prefix, the Edit button
// label, the editor placeholder, the Load tooltip, the row-height preferences key and a flag
// asking for the error in a monospace font.
WorkspaceScreenTexts queryTexts() {
  WorkspaceScreenTexts t;
  t.title = QStringLiteral("Query");
  t.namePrefix = QStringLiteral("query");
  t.editButtonText = QStringLiteral("Edit query");
  t.editorHint = QStringLiteral("SELECT Id, Name FROM Account LIMIT 50");
  t.loadTooltip = QStringLiteral("Load query");
  t.rowHeightKey = QString::fromLatin1(QueryScreen::kRowHeightKey);
  t.monospaceError = true;
  return t;
}

}  // namespace

QueryScreen::QueryScreen(Services& services, QWidget* parent)
    : WorkspaceScreen(services, queryTexts(), parent),
      _qc(services.get<QueryController>()),
      _savedQueries(services.get<SavedQueriesController>()) {
  // The editor starts with the controller's current SOQL; the toolbar builder reads buttons this
  // file never creates (_runButton, _exportMenu and the others), so they must exist before the
  // base calls it.
  _buildUi(
      _qc.soql(), [this](QWidget* parent) { return _buildToolbar(parent); },
      [this](QWidget* parent) { return _buildResults(parent); });
  // Needs _editor, so it can only come after _buildUi has run.
  _controller = new SoqlHighlightController(_editor->document());

  // Besides the queued rebuild, each controller change runs a direct check that may fold the
  // controls on a narrow window once rows arrive.
  connect(&_qc, &QueryController::changed, this, &QueryScreen::_onQueryControllerChanged);
  _rebuilder->listenTo(&_qc);
  _rebuilder->listenTo(&_savedQueries);
  // Runs last, once the widgets and all listeners exist.
  _startUp();
}

QueryScreen::~QueryScreen() {
  // The highlighter belongs to the editor's document; the rest goes with the
  // widget tree. The controller's listener is removed with this object.
  disconnect(&_qc, nullptr, this, nullptr);
}

// ---- building ---------------------------------------------------------------

QWidget* QueryScreen::_buildResults(QWidget* parent) {
  // Results: the grid, a hint, or the JSON viewer.
  _results = new QStackedWidget(parent);
  _results->setObjectName(QStringLiteral("queryResults"));
  _gridPage = new QWidget(_results);
  _gridPage->setObjectName(QStringLiteral("queryGridPage"));
  auto* gridLayout = new QVBoxLayout(_gridPage);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  _grid = new ResizableResultsGrid(_gridPage);
  _grid->setObjectName(QStringLiteral("queryResultsGrid"));
  // The grid's callbacks send taps and menu actions back to this screen; the menu's View uses the
  // controller's columns rather than columns passed by the grid.
  _grid->setTrailing(new QWidget);
  ResultsGridCallbacks callbacks;
  callbacks.onRecordTap = [this](const QStringList& columns, const Row& record) { _showRecordDetails(columns, record); };
  callbacks.onOpenRecord = [this](const Row& record) { _openRecordInSalesforce(record); };
  callbacks.onOpenRecordId = [this](const QString& id) { _openRecordIdInSalesforce(id); };
  callbacks.onOpenObjectFields = [this](const Row& record) { _openObjectFieldsInSalesforce(record); };
  callbacks.onDeleteRecord = [this](const Row& record) { _deleteRecord(record); };
  callbacks.onViewRecordFromMenu = [this](const Row& record) { _showRecordDetails(_qc.columns(), record); };
  _grid->setCallbacks(std::move(callbacks));
  gridLayout->addWidget(_grid);
  // The hint page stands in for results while Explain or Tooling is on and nothing has been
  // fetched yet.
  _hint = new QLabel(_results);
  _hint->setObjectName(QStringLiteral("queryModeHint"));
  _hint->setAlignment(Qt::AlignCenter);
  _hint->setWordWrap(true);
  theme::setTextColor(_hint, theme::withAlpha(theme::onSurface, 0.7));
  // The grid page is added first, so it is the stack's starting page; the JSON viewer is appended
  // later by _jsonViewer.
  _results->addWidget(_gridPage);
  _results->addWidget(_hint);
  return _results;
}

JsonTreeViewer* QueryScreen::_jsonViewer() {
  // _results must already exist; the viewer is made on the first call only, as a child and page of
  // the stack, and every later call returns the same one.
  if (!_viewer) {
    _viewer = new JsonTreeViewer(_results);
    _viewer->setObjectName(QStringLiteral("queryJsonViewer"));
    _results->addWidget(_viewer);
  }
  return _viewer;
}

QWidget* QueryScreen::_buildToolbar(QWidget* parent) {
  _explain = modeCheckBox(QStringLiteral("Explain"), QStringLiteral("explainCheckBox"));
  // A toggle writes the mode to the controller only; the box's checked state comes back from the
  // controller in _rebuild.
  connect(_explain, &QCheckBox::toggled, this, [this](bool on) { _qc.setReturnQueryPlan(on); });
  _tooling = modeCheckBox(QStringLiteral("Tooling API"), QStringLiteral("toolingCheckBox"));
  connect(_tooling, &QCheckBox::toggled, this, [this](bool on) { _qc.setUseToolingApi(on); });

  _loadMoreButton = toolbarIcon(QStringLiteral("more"), [this] { _loadMore(); }, QStringLiteral("Load more"));
  _loadMoreButton->setObjectName(QStringLiteral("loadMoreButton"));
  // Each export reads the controller's columns and rows at click time, not at build time, and
  // names the file soql_results with a Results sheet.
  const auto exportAs = [this](ExportFormat format) {
    _export(format, _qc.columns(), _qc.rows(), QStringLiteral("soql_results"), QStringLiteral("Results"));
  };
  _exportMenu->onJson = [exportAs] { exportAs(ExportFormat::json); };
  _exportMenu->onCsv = [exportAs] { exportAs(ExportFormat::csv); };
  _exportMenu->onXlsx = [exportAs] { exportAs(ExportFormat::xlsx); };

  // The order here is the order on the strip: the two mode boxes, Run, Raw JSON, clipboard,
  // formatting, saved queries, then row height, Load more and export.
  QList<QWidget*> items{
      toolbarGroup({_explain}, 8, 10),
      toolbarGroup({_tooling}, 8, 10),
      _runButton,
      toolbarGroup({_rawJsonButton}),
      toolbarGroup({_copyButton, _cutButton, _pasteButton}),
      toolbarGroup({_formatButton, _unformatButton}),
      toolbarGroup({_saveButton, _saveAsButton, _loadButton}),
      toolbarGroup({_rowHeightButton, _loadMoreButton, _exportMenu}),
  };
  QFrame* strip = toolbarStrip(items, parent);
  strip->setObjectName(QStringLiteral("queryToolbar"));
  return strip;
}

// ---- updating ---------------------------------------------------------------

void QueryScreen::_rebuild() {
  // The base works out the shared flags (connection, sign-in); this method adds only what is
  // particular to the Query tab.
  const RebuildFlags flags = _beginRebuild();
  const bool hasRows = !_qc.rows().empty();
  const bool running = _qc.status() == QueryStatus::running;

  {
    // Signals are blocked while syncing, so setting the boxes from the controller does not echo
    // back through the toggled handlers into the controller.
    QSignalBlocker a(_explain);
    QSignalBlocker b(_tooling);
    _explain->setChecked(_qc.returnQueryPlan());
    _tooling->setChecked(_qc.useToolingApi());
  }
  const bool canQuery = flags.hasConnection && flags.signedIn && !running;
  _explain->setEnabled(canQuery);
  // Tooling cannot be changed while Explain is on.
  _tooling->setEnabled(canQuery && !_qc.returnQueryPlan());
  // Load more shows only while the controller holds a next-records URL, and is disabled like the
  // modes while a query runs or without a signed-in connection.
  _loadMoreButton->setVisible(_qc.nextRecordsUrl().has_value());
  _loadMoreButton->setEnabled(canQuery);
  // An error is passed on only when the status is error and a message exists; otherwise the empty
  // optional is given.
  const bool showError = _qc.status() == QueryStatus::error && _qc.error().has_value();
  // The base also learns whether raw pages exist and whether at least one saved query exists.
  _finishRebuild(flags, canQuery, hasRows, running, !_qc.rawPages().empty(), !_savedQueries.queries().isEmpty(),
                 showError ? _qc.error() : std::optional<QString>());
  // The results page is chosen after the shared controls are finished, then the layout is worked
  // out again.
  _updateResults();
  _relayout();
}

// In plan or Tooling mode the page is the hint or the JSON viewer; otherwise it is the grid.
void QueryScreen::_updateResults() {
  const bool plan = _qc.returnQueryPlan();
  const bool tooling = _qc.useToolingApi();
  if (plan || tooling) {
    // With a raw mode on but no pages yet the hint names the mode, Explain winning when both are
    // set; clearing the key makes the next fetched result load into the viewer.
    if (_qc.rawPages().empty()) {
      _hint->setText(plan ? QStringLiteral("Explain is enabled. Click Run to fetch the query plan.")
                          : QStringLiteral("Tooling API is enabled. Click Run to fetch the results."));
      _results->setCurrentWidget(_hint);
      _shownRawKey.clear();
      return;
    }
    // The key ties the viewer to one result: version 3 with 2 pages gives a key starting 3/2/, and
    // Load more adding a page or a switch of the plan flag changes it, so the viewer reloads; an
    // unchanged key leaves the viewer as it is.
    const QString key = QStringLiteral("%1/%2/%3").arg(_qc.resultsVersion()).arg(_qc.rawPages().size()).arg(plan);
    if (key != _shownRawKey) {
      _shownRawKey = key;
      // Below this many response bytes the text and tree take less than a frame.
      constexpr size_t kInlineBytes = 512 * 1024;
      // A 100 KB body is decoded here and shown at once; a 600 KB one goes to
      // _showRawPagesInBackground carrying this key.
      if (_qc.rawPages().bodyBytes() < kInlineBytes) {
        const QString text = _qc.rawJson().value_or(QString());
        std::shared_ptr<const Json> data = decodeForViewer(text);
        // If the text does not decode, the viewer falls back to the document assembled from the
        // raw pages.
        if (!data) data = _qc.rawPages().document();
        _jsonViewer()->setData(std::move(data), text);
      } else {
        // The task runs on without this method waiting; the key it carries lets it notice when a
        // newer result has taken its place.
        startDetached(_showRawPagesInBackground(key), logFailure("Raw JSON failed:"));
      }
    }
    // The viewer page is shown at once, even while a large answer is still being prepared.
    _results->setCurrentWidget(_jsonViewer());
    return;
  }
  // Leaving the raw modes clears the key, so coming back reloads the viewer even for the same
  // result.
  _shownRawKey.clear();
  _results->setCurrentWidget(_gridPage);
  _updateGrid();
}

// Hands the controller's result to the grid when something it shows changed;
// the grid keeps its own view state (widths, sort, filters, open rows).
void QueryScreen::_updateGrid() {
  // The format is built afresh on each call and compared with the grid's, so a change of column
  // types or currency settings alone also triggers a hand-over.
  CellFormatOptions format;
  format.columnTypes = _qc.columnTypes();
  format.defaultCurrencyIsoCode = _qc.defaultCurrencyIsoCode();
  format.currencyLocaleKey = _qc.currencyLocaleKey();
  const ResultsGridParams& shown = _grid->params();
  // Rows are compared by count only; a new results version is how changed rows of equal count are
  // noticed.
  const bool newResults = shown.resultsVersion != _qc.resultsVersion() || shown.rows.size() != _qc.rows().size() ||
                          shown.totalSize != _qc.totalSize() || shown.columns != _qc.columns();
  const bool newFormat = !(shown.format == format);
  const bool newRowHeight = shown.rowHeight != _rowHeight;
  if (!newResults && !newFormat && !newRowHeight) return;
  // One hand-over, so the grid works its view out once however many of them changed.
  ResultsGridParams next = shown;
  if (newResults) {
    next.columns = _qc.columns();
    next.rows = _qc.rows();
    next.totalSize = _qc.totalSize();
    next.resultsVersion = _qc.resultsVersion();
  }
  next.format = std::move(format);
  next.rowHeight = _rowHeight;
  _grid->setParams(std::move(next));
}

void QueryScreen::seeState() { _setControlsExpanded(false); }

void QueryScreen::_onQueryControllerChanged() {
  // Folds the controls only on a narrow window with them open, after a finished query that
  // returned at least one row; a query with no rows leaves them open.
  if (_isNarrow && _controlsExpanded && _qc.status() == QueryStatus::done && !_qc.rows().empty()) seeState();
}

// ---- editor -----------------------------------------------------------------

void QueryScreen::_storeText(const QString& text) { _qc.setSoql(text); }

QString QueryScreen::_formatted(const QString& text, bool pretty) const {
  return pretty ? prettifySoql(text) : compactSoql(text);
}

// ---- running ----------------------------------------------------------------

void QueryScreen::_run() {
  // The editor's text is stored first, so the run uses exactly what is on screen.
  _qc.setSoql(_editor->toPlainText());
  startDetached(_qc.run(), logFailure("Run failed:"));
}

void QueryScreen::_loadMore() {
  // Another connection's next page would be appended to these rows.
  if (const auto refused = _resultsRefusal()) {
    startDetached(showAlert(this, QStringLiteral("Load more"), *refused), logFailure("Alert failed:"));
    return;
  }
  startDetached(_qc.loadMore(), logFailure("Load more failed:"));
}

// ---- record actions ---------------------------------------------------------

void QueryScreen::_checkResultsConnection() const { _qc.checkResultsConnection(); }

// The deleted record leaves the controller's rows by id, so the grid drops it on the next
// hand-over.
void QueryScreen::_recordDeleted(const QString& id) { _qc.removeRecordById(id); }

void QueryScreen::_showRecordDetails(QStringList columns, Row record) {
  // A null row does nothing.
  if (!record) return;
  startDetached(showRecordDetails(this, std::move(columns), std::move(record)), logFailure("Record details failed:"));
}

void QueryScreen::_showRawJson() { startDetached(_showRawJsonWhenReady(), logFailure("Raw JSON failed:")); }

QCoro::Task<> QueryScreen::_showRawJsonWhenReady() {
  // The raw JSON is built in the background; the QPointer catches the screen being destroyed
  // meanwhile, and blank text opens no dialog.
  QPointer<QueryScreen> self(this);
  const std::optional<QString> text = co_await _qc.rawJsonInBackground();
  if (!self || !text || text->trimmed().isEmpty()) co_return;
  co_await showRawJsonDialog(this, *text);
}

QCoro::Task<> QueryScreen::_showRawPagesInBackground(QString key) {
  QPointer<QueryScreen> self(this);
  // After each await both the QPointer and the key are checked, because either the screen or the
  // shown result may have changed while waiting.
  const std::optional<QString> text = co_await _qc.rawJsonInBackground();
  if (!self || _shownRawKey != key) co_return;  // another result came meanwhile
  const QString shown = text.value_or(QString());
  std::shared_ptr<const json_viewer::JsonDocumentIndex> index;
  try {
    // Indexing runs in the background; any exception it throws leaves the index empty.
    index = co_await indexForViewerInBackground(shown);
  } catch (...) {
    index.reset();  // the document is shown from its pages instead
  }
  if (!self || _shownRawKey != key) co_return;
  // With an index the viewer shows the indexed text; without one it shows the document built from
  // the raw pages along with the text.
  if (index)
    _jsonViewer()->setIndex(std::move(index), shown);
  else
    _jsonViewer()->setData(_qc.rawPages().document(), shown);
}

void QueryScreen::_openObjectFieldsInSalesforce(Row record) {
  // Needs a row and signed-in tokens; without either nothing opens.
  if (!record || !_auth.tokens) return;
  _openResultLink(salesforceObjectFieldsUri(*record, *_auth.tokens));
}

// ---- saved queries ----------------------------------------------------------

SavedItemsController& QueryScreen::_savedItems() const { return _savedQueries; }

// The saved-query dialogs get the same texts the Query commands in saved_query_dialogs use.
SavedItemTexts QueryScreen::_savedItemTexts() const { return savedQueryTexts(); }

}  // namespace tavrel
