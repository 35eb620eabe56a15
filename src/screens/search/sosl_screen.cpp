/*
 * Specialises WorkspaceScreen for SOSL by supplying its texts, toolbar, results grid, syntax
 * highlighter, and the overrides for storing text, formatting, running, raw JSON and saved
 * searches. The search text, status, rows and raw JSON all live in SoslController; _rebuild reads
 * them, derives the button flags, passes them to _finishRebuild, and refreshes the grid only when
 * the results or the row height changed. The constructor calls _buildUi before using _editor, then
 * subscribes the base's rebuilder to both controllers before _startUp.
 */
#include "screens/search/sosl_screen.h"

#include "core/detached.h"
#include "grid_view/results_grid.h"
#include "json_view/raw_json_dialog.h"
#include "screens/search/saved_search_dialogs.h"
#include "services/services.h"
#include "sosl/saved_sosl_controller.h"
#include "sosl/sosl_controller.h"
#include "sosl/sosl_formatter.h"
#include "sosl/sosl_highlighter.h"
#include "state/connections_controller.h"
#include "widgets/queued_rebuild.h"
#include "widgets/toolbar_icon.h"

#include <QPlainTextEdit>
#include <QToolButton>

namespace tavrel {

namespace {

// The row height setting is stored under kRowHeightKey.
WorkspaceScreenTexts searchTexts() {
  WorkspaceScreenTexts t;
  t.title = QStringLiteral("SOSL");
  t.namePrefix = QStringLiteral("sosl");
  t.editButtonText = QStringLiteral("Edit search");
  t.editorHint = QStringLiteral("FIND {'Acme'} IN ALL FIELDS RETURNING Account(Id, Name) LIMIT 20");
  t.loadTooltip = QStringLiteral("Load search");
  t.rowHeightKey = QString::fromLatin1(SoslScreen::kRowHeightKey);
  return t;
}

}  // namespace

SoslScreen::SoslScreen(Services& services, QWidget* parent)
    : WorkspaceScreen(services, searchTexts(), parent),
      _sc(services.get<SoslController>()),
      _savedSearches(services.get<SavedSoslController>()) {
  // _buildUi starts from the controller's current SOSL text and calls back into the toolbar and
  // results builders below.
  _buildUi(
      _sc.sosl(), [this](QWidget* parent) { return _buildToolbar(parent); },
      [this](QWidget* parent) { return _buildResults(parent); });
  // The highlighter is tied to the editor's document, which _buildUi must already have created.
  _controller = new SoslHighlightController(_editor->document());

  _rebuilder->listenTo(&_sc);
  _rebuilder->listenTo(&_savedSearches);
  _startUp();
}

// The highlighter belongs to the editor's document; the rest goes with the
// widget tree.
SoslScreen::~SoslScreen() = default;

// ---- building ---------------------------------------------------------------

QWidget* SoslScreen::_buildToolbar(QWidget* parent) {
  const auto exportAs = [this](ExportFormat format) {
    // The stored order and every column: the grid's sorting and filters do not apply.
    _export(format, _sc.columns(), _sc.rows(), QStringLiteral("sosl_results"), QStringLiteral("SOSL"));
  };
  // The three export entries share one lambda and differ only in the format they pass.
  _exportMenu->onJson = [exportAs] { exportAs(ExportFormat::json); };
  _exportMenu->onCsv = [exportAs] { exportAs(ExportFormat::csv); };
  _exportMenu->onXlsx = [exportAs] { exportAs(ExportFormat::xlsx); };

  // The order of this list is the order of the toolbar from left to right; each group frame holds
  // related buttons created by the base.
  QList<QWidget*> items{
      _runButton,
      toolbarGroup({_rawJsonButton}),
      toolbarGroup({_copyButton, _cutButton, _pasteButton}),
      toolbarGroup({_formatButton, _unformatButton}),
      toolbarGroup({_saveButton, _saveAsButton, _loadButton}),
      toolbarGroup({_rowHeightButton, _exportMenu}),
  };
  QFrame* strip = toolbarStrip(items, parent);
  strip->setObjectName(QStringLiteral("soslToolbar"));
  return strip;
}

QWidget* SoslScreen::_buildResults(QWidget* parent) {
  _grid = new ResizableResultsGrid(parent);
  _grid->setObjectName(QStringLiteral("soslResultsGrid"));
  _grid->setTrailing(new QWidget);
  ResultsGridCallbacks callbacks;
  callbacks.onOpenRecord = [this](const Row& record) { _openRecordInSalesforce(record); };
  callbacks.onOpenRecordId = [this](const QString& id) { _openRecordIdInSalesforce(id); };
  callbacks.onDeleteRecord = [this](const Row& record) { _deleteRecord(record); };
  _grid->setCallbacks(std::move(callbacks));
  return _grid;
}

// ---- updating ---------------------------------------------------------------

void SoslScreen::_rebuild() {
  const RebuildFlags flags = _beginRebuild();
  const bool hasRows = !_sc.rows().empty();
  const bool running = _sc.status() == SoslStatus::running;
  // Run is enabled only with a connection, a signed-in session, and no search already running.
  const bool canRun = flags.hasConnection && flags.signedIn && !running;
  const bool hasRawJson = _sc.rawJson() && !_sc.rawJson()->trimmed().isEmpty();
  std::optional<QString> error;
  // An error is shown only when the status is error and the text is not blank; otherwise error
  // stays empty.
  if (_sc.status() == SoslStatus::error && _sc.error() && !_sc.error()->trimmed().isEmpty()) error = _sc.error();
  _finishRebuild(flags, canRun, hasRows, running, hasRawJson, !_savedSearches.searches().isEmpty(), error);
  _updateGrid();
  _relayout();
}

// Hands the controller's result to the grid when something it shows changed;
// the grid keeps its own view state (widths, sort, filters).
void SoslScreen::_updateGrid() {
  const ResultsGridParams& shown = _grid->params();
  // For example, a new resultsVersion, a different row count, or changed columns each count as new
  // results.
  const bool newResults = shown.resultsVersion != _sc.resultsVersion() || shown.rows.size() != _sc.rows().size() ||
                          shown.columns != _sc.columns();
  // When only the row height changed, next keeps the shown rows and columns and updates just the
  // height.
  if (!newResults && shown.rowHeight == _rowHeight) return;
  ResultsGridParams next = shown;
  if (newResults) {
    next.columns = _sc.columns();
    next.rows = _sc.rows();
    // totalSize is the number of rows held, because the controller's rows are the whole result.
    next.totalSize = static_cast<qint64>(_sc.rows().size());
    next.resultsVersion = _sc.resultsVersion();
  }
  next.rowHeight = _rowHeight;
  _grid->setParams(std::move(next));
}

// ---- editor and actions -----------------------------------------------------

void SoslScreen::_storeText(const QString& text) { _sc.setSosl(text); }

QString SoslScreen::_formatted(const QString& text, bool pretty) const {
  // Pretty formatting spreads the SOSL out, while the other mode compacts it.
  return pretty ? prettifySosl(text) : compactSosl(text);
}

void SoslScreen::_run() {
  // The editor text is copied into the controller first, so the run uses exactly what is on
  // screen.
  _sc.setSosl(_editor->toPlainText());
  startDetached(_sc.run(), logFailure("Search failed:"));
}

void SoslScreen::_showRawJson() {
  const std::optional<QString> text = _sc.rawJson();
  // A missing or blank raw JSON opens no dialog.
  if (!text || text->trimmed().isEmpty()) return;
  startDetached(showRawJsonDialog(this, *text, JsonMatchOrder::pathText), logFailure("Raw JSON failed:"));
}

void SoslScreen::_checkResultsConnection() const { _sc.checkResultsConnection(); }

// ---- saved searches ---------------------------------------------------------

SavedItemsController& SoslScreen::_savedItems() const { return _savedSearches; }

SavedItemTexts SoslScreen::_savedItemTexts() const { return savedSearchTexts(); }

}  // namespace tavrel
