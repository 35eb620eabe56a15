/*
 * Builds and runs the whole Query tab: the constructor lays out a foldable controls block
 * (connection picker, status line, SOQL editor, toolbar, Hide controls, spinner and error rows)
 * above a results stack, then hooks a QueuedRebuild to the connections, auth, query and
 * saved-query controllers. _rebuild derives every widget's state from those controllers and the
 * window width, then picks the results page and lays the tab out. Typing reaches the
 * QueryController at once through _onEditorTextChanged, while code that replaces the text raises
 * _settingText so that handler ignores it, and updates the controller itself. _selectionValid
 * records whether the user has placed the caret, which Copy, Cut and Paste consult. Dialogs and
 * requests run as coroutine tasks, with QPointer checks after each await.
 */
#include "screens/query_screen.h"

#include "app/services.h"
#include "app/tavrel_app.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "platform/file_dialogs.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/url_launcher.h"
#include "screens/screen_title.h"
#include "json_view/json_tree_viewer.h"
#include "soql/query_controller.h"
#include "json_view/raw_json_dialog.h"
#include "grid/record_details_dialog.h"
#include "results/record_deletion.h"
#include "results/record_links.h"
#include "grid/results_grid.h"
#include "soql/saved_queries_controller.h"
#include "soql/saved_query_dialogs.h"
#include "soql/soql_formatter.h"
#include "soql/soql_highlighter.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "widgets/alert.h"
#include "widgets/connection_picker.h"
#include "widgets/editor_clipboard.h"
#include "widgets/icons.h"
#include "widgets/queued_rebuild.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"
#include "widgets/workspace_controls.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>
#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Shown by Load more, by opening links and by record deletion when the shown results were fetched
// on a connection that is no longer the active one.
constexpr const char* kOtherConnectionText =
    "These results came from another connection. Run the query again on the active connection.";

// Makes a mode check box for the toolbar; its toggled signal is connected by the caller and its
// checked state is set in _rebuild.
QCheckBox* modeCheckBox(const QString& label, const QString& objectName) {
  auto* box = new QCheckBox(label);
  box->setObjectName(objectName);
  box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 4px; }"));
  box->setCursor(Qt::PointingHandCursor);
  return box;
}

// The error label's font: the listed families are tried in order, and the Monospace style hint
// guides matching when none of them is installed.
QFont monospaceFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Menlo"), QStringLiteral("Monaco"),
                    QStringLiteral("Courier New"), QStringLiteral("Courier"), QStringLiteral("monospace")});
  font.setStyleHint(QFont::Monospace);
  return font;
}

}  // namespace

// Order matters: _buildUi creates every widget _rebuild touches, the rebuilder exists before
// _loadRowHeight may schedule it, and the final _rebuild gives the tab its first state at once.
QueryScreen::QueryScreen(Services& services, QWidget* parent)
    : QWidget(parent),
      _services(services),
      _connections(services.get<ConnectionsController>()),
      _auth(services.get<AuthController>()),
      _qc(services.get<QueryController>()),
      _savedQueries(services.get<SavedQueriesController>()),
      _health(services.get<ConnectionHealthController>()) {
  setObjectName(QStringLiteral("queryScreen"));
  _buildUi();

  // This direct connection runs alongside the queued rebuild, so the narrow-window fold check
  // reacts to each controller change.
  connect(&_qc, &QueryController::changed, this, &QueryScreen::_onQueryControllerChanged);
  _rebuilder = new QueuedRebuild(this, [this] { _rebuild(); });
  _rebuilder->listenTo(&_connections);
  _rebuilder->listenTo(&_auth);
  _rebuilder->listenTo(&_qc);
  _rebuilder->listenTo(&_savedQueries);
  _loadRowHeight();
  _rebuild();
}

QueryScreen::~QueryScreen() {
  // The highlighter belongs to the editor's document; the rest goes with the
  // widget tree. The controller's listener is removed with this object.
  disconnect(&_qc, nullptr, this, nullptr);
  // Cutting the editor's signals keeps text and cursor changes during teardown away from this
  // object's handlers, and the fold animation is stopped before its widgets go.
  disconnect(_editor, nullptr, this, nullptr);
  _fold->stop();
}

// ---- building ---------------------------------------------------------------

void QueryScreen::_buildUi() {
  _outer = new QVBoxLayout(this);
  _outer->setContentsMargins(16, 16, 16, 16);
  _outer->setSpacing(8);

  // The shared top gives the scroll area, its content, the Edit row and button, and the block that
  // folds; the Edit button reopens the controls.
  WorkspaceTop top = buildWorkspaceTop(QStringLiteral("query"), QStringLiteral("Query"), QStringLiteral("Edit query"), 12);
  _controlsScroll = top.scroll;
  _controlsContent = top.content;
  _editQueryRow = top.editRow;
  _editQueryButton = top.editButton;
  _editQueryButton->setObjectName(QStringLiteral("editQueryButton"));
  connect(_editQueryButton, &QPushButton::clicked, this, [this] { _setControlsExpanded(true); });
  _controlsBlock = top.block;
  QVBoxLayout* block = top.blockLayout;

  _picker = new ConnectionPicker(_connections, _auth, _health);
  // Picker failures appear as a snack bar only while the tab is visible; otherwise they are
  // dropped.
  connect(_picker, &ConnectionPicker::failed, this, [this](const QString& text) {
    if (isVisible()) showSnackBar(this, text);
  });
  block->addWidget(connectionField(_picker));

  _statusLine = statusLine(QStringLiteral("queryStatusLine"));
  block->addWidget(spaced(_statusLine, 8));

  // The editor in its rounded box.
  _editorBox = editorFrame(QStringLiteral("queryEditorBox"), 12);
  _editor = new QPlainTextEdit;
  _editor->setObjectName(QStringLiteral("queryEditor"));
  _editor->setFrameShape(QFrame::NoFrame);
  _editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
  _editor->setPlaceholderText(QStringLiteral("SELECT Id, Name FROM Account LIMIT 50"));
  _editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  _editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _editor->document()->setDocumentMargin(0);
  _editor->setTabChangesFocus(false);
  QPalette editorPalette = _editor->palette();
  QColor hint = theme::onSurface;
  hint.setAlphaF(0.38);
  editorPalette.setColor(QPalette::PlaceholderText, hint);
  _editor->setPalette(editorPalette);
  _editor->installEventFilter(this);
  {
    // The starting text is set with signals blocked and _settingText raised, so it is neither
    // written back to the controller nor counted as the user placing the caret.
    QSignalBlocker blocker(_editor);
    _settingText = true;
    _editor->setPlainText(_qc.soql());
    _settingText = false;
  }
  // Attached to the editor's document, which owns it.
  _controller = new SoqlHighlightController(_editor->document());
  connect(_editor, &QPlainTextEdit::textChanged, this, &QueryScreen::_onEditorTextChanged);
  // Any cursor move outside a programmatic change counts as the user placing the caret.
  connect(_editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    if (!_settingText) _selectionValid = true;
  });
  _editorBox->layout()->addWidget(_editor);
  block->addWidget(spaced(_editorBox, 12));

  block->addWidget(spaced(_buildToolbar(), 12));

  // Hide controls folds the block; _rebuild shows this row only on a narrow window that has rows.
  auto* hideControls = foldButton(QStringLiteral("Hide controls"), QStringLiteral("hideControlsButton"));
  connect(hideControls, &QPushButton::clicked, this, [this] { _setControlsExpanded(false); });
  _hideControlsRow = spaced(hideControls, 8, Qt::AlignLeft);
  block->addWidget(_hideControlsRow);

  block->addSpacing(12);
  // The row is empty until a query runs; _rebuild adds the spinner to it and removes it again.
  _spinnerRow = new QWidget;
  _spinnerRow->setObjectName(QStringLiteral("querySpinnerRow"));
  auto* spinnerLayout = new QHBoxLayout(_spinnerRow);
  spinnerLayout->setContentsMargins(0, 0, 0, 0);
  block->addWidget(_spinnerRow);

  _errorLabel = new QLabel;
  _errorLabel->setObjectName(QStringLiteral("queryError"));
  // Plain text keeps a server message from being read as rich text, and selection lets it be
  // copied.
  _errorLabel->setTextFormat(Qt::PlainText);
  _errorLabel->setWordWrap(true);
  _errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _errorLabel->setFont(monospaceFont());
  _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::error.name()));
  _errorRow = spaced(_errorLabel, 8);
  block->addWidget(_errorRow);
  block->addSpacing(8);

  // Watching the content's LayoutRequest lets eventFilter queue a relayout whenever the controls
  // change size.
  _controlsContent->installEventFilter(this);
  _outer->addWidget(_controlsScroll);

  // The fold animates the block's height over kFoldMs; a relayout follows when it ends so the
  // scroll area takes its final height.
  _fold = new ControlsFold(_controlsBlock, kFoldMs, this);
  connect(_fold, &ControlsFold::finished, this, &QueryScreen::_relayout);

  // Results: the grid, a hint, or the JSON viewer.
  _results = new QStackedWidget;
  _results->setObjectName(QStringLiteral("queryResults"));
  _gridPage = new QWidget;
  _gridPage->setObjectName(QStringLiteral("queryGridPage"));
  auto* gridLayout = new QVBoxLayout(_gridPage);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  _grid = new ResizableResultsGrid;
  _grid->setObjectName(QStringLiteral("queryResultsGrid"));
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
  _hint = new QLabel;
  _hint->setObjectName(QStringLiteral("queryModeHint"));
  _hint->setAlignment(Qt::AlignCenter);
  _hint->setWordWrap(true);
  QColor hintColor = theme::onSurface;
  hintColor.setAlphaF(0.7);
  _hint->setStyleSheet(QStringLiteral("color: %1;").arg(hintColor.name(QColor::HexArgb)));
  // The viewer is made up front as the stack's third page; the grid page, added first, is the
  // starting page.
  _viewer = new JsonTreeViewer;
  _viewer->setObjectName(QStringLiteral("queryJsonViewer"));
  _results->addWidget(_gridPage);
  _results->addWidget(_hint);
  _results->addWidget(_viewer);
  _outer->addWidget(_results, 1);
}

QWidget* QueryScreen::_buildToolbar() {
  _explain = modeCheckBox(QStringLiteral("Explain"), QStringLiteral("explainCheckBox"));
  connect(_explain, &QCheckBox::toggled, this, [this](bool on) { _qc.setReturnQueryPlan(on); });
  _tooling = modeCheckBox(QStringLiteral("Tooling API"), QStringLiteral("toolingCheckBox"));
  connect(_tooling, &QCheckBox::toggled, this, [this](bool on) { _qc.setUseToolingApi(on); });

  // Sets the object name and hands the button back, so each toolbar button is built and named in
  // one expression.
  const auto named = [](QToolButton* button, const char* name) {
    button->setObjectName(QString::fromLatin1(name));
    return button;
  };
  _runButton = named(toolbarIcon(QStringLiteral("play_arrow"), [this] { _run(); }, QStringLiteral("Run")),
                     "runButton");
  _rawJsonButton = named(toolbarIcon(QStringLiteral("data_object"), [this] { _showRawJson(); },
                                     QStringLiteral("Raw JSON")),
                         "rawJsonButton");
  _copyButton = named(toolbarIcon(QStringLiteral("content_copy"), [this] { _copySelectionOrAll(); },
                                  QStringLiteral("Copy")),
                      "copyButton");
  _cutButton = named(toolbarIcon(QStringLiteral("content_cut"), [this] { _cutSelectionOrAll(); },
                                 QStringLiteral("Cut")),
                     "cutButton");
  _pasteButton = named(toolbarIcon(QStringLiteral("content_paste"), [this] { _pasteAtSelection(); },
                                   QStringLiteral("Paste")),
                       "pasteButton");
  _formatButton = named(toolbarIcon(QStringLiteral("auto_fix_high"), [this] { _format(true); },
                                    QStringLiteral("Format")),
                        "formatButton");
  _unformatButton = named(toolbarIcon(QStringLiteral("format_clear"), [this] { _format(false); },
                                      QStringLiteral("Unformat")),
                          "unformatButton");
  // Save, Save as and Load return tasks, which are handed to logFailures with a label for their
  // failures.
  _saveButton = named(toolbarIcon(QStringLiteral("save"),
                                  [this] { logFailures(_saveExistingQuery(), "Save failed:"); },
                                  QStringLiteral("Save")),
                      "saveButton");
  _saveAsButton = named(toolbarIcon(QStringLiteral("save_as"),
                                    [this] { logFailures(_saveAsQueryDialog(), "Save as failed:"); },
                                    QStringLiteral("Save as")),
                        "saveAsButton");
  _loadQueryButton = named(toolbarIcon(QStringLiteral("folder_open"),
                                       [this] { logFailures(_loadQueryDialog(), "Load query failed:"); },
                                       QStringLiteral("Load query")),
                           "loadQueryButton");
  // A chosen height is applied to the grid and stored in the preferences.
  _rowHeightButton = new RowHeightMenuButton;
  connect(_rowHeightButton, &RowHeightMenuButton::chosen, this, &QueryScreen::_chooseRowHeight);
  _loadMoreButton = named(toolbarIcon(QStringLiteral("more"), [this] { _loadMore(); },
                                      QStringLiteral("Load more")),
                          "loadMoreButton");
  _exportMenu = new ExportMenu;
  // Each export item passes its format to _export, which reads the rows at click time.
  _exportMenu->onJson = [this] { _export(ExportFormat::json); };
  _exportMenu->onCsv = [this] { _export(ExportFormat::csv); };
  _exportMenu->onXlsx = [this] { _export(ExportFormat::xlsx); };

  QList<QWidget*> items{
      toolbarGroup({_explain}, 8, 10),
      toolbarGroup({_tooling}, 8, 10),
      _runButton,
      toolbarGroup({_rawJsonButton}),
      toolbarGroup({_copyButton, _cutButton, _pasteButton}),
      toolbarGroup({_formatButton, _unformatButton}),
      toolbarGroup({_saveButton, _saveAsButton, _loadQueryButton}),
      toolbarGroup({_rowHeightButton, _loadMoreButton, _exportMenu}),
  };
  QFrame* strip = toolbarStrip(items);
  strip->setObjectName(QStringLiteral("queryToolbar"));
  return strip;
}

// ---- updating ---------------------------------------------------------------

void QueryScreen::rebuildNow() {
  // Any queued rebuild is flushed first, then one more runs, so the widgets match the controllers
  // before this returns even when nothing was pending.
  if (_rebuilder->pending()) _rebuilder->flush();
  _rebuild();
}

bool QueryScreen::isFoldAnimating() const { return _fold->isAnimating(); }

void QueryScreen::_rebuild() {
  QWidget* win = window();
  // The top-level window's width, or this widget's when it has none, decides the narrow layout; a
  // wide window always keeps the controls expanded.
  _isNarrow = (win ? win->width() : width()) < kNarrowWidth;
  if (!_isNarrow) _controlsExpanded = true;

  // Signed in needs both the authenticated status and tokens.
  const bool signedIn = _auth.status == AuthStatus::authenticated && _auth.tokens != nullptr;
  const auto active = _connections.active();
  const bool hasConnection = active.has_value();
  const bool hasRows = !_qc.rows().empty();
  const bool running = _qc.status() == QueryStatus::running;

  _statusLine->setText(activeConnectionStatusText(_connections, _auth));

  {
    QSignalBlocker a(_explain);
    QSignalBlocker b(_tooling);
    _explain->setChecked(_qc.returnQueryPlan());
    _tooling->setChecked(_qc.useToolingApi());
  }
  // Run, the mode boxes and Load more need an active connection, a signed-in session and no query
  // running.
  const bool canQuery = hasConnection && signedIn && !running;
  _explain->setEnabled(canQuery);
  _tooling->setEnabled(canQuery && !_qc.returnQueryPlan());
  _runButton->setEnabled(canQuery);
  // Raw JSON is enabled once there are raw pages, Load query once at least one query is saved.
  _rawJsonButton->setEnabled(!_qc.rawPages().empty());
  _pasteButton->setEnabled(true);
  _loadQueryButton->setEnabled(!_savedQueries.queries().isEmpty());
  _rowHeightButton->setCurrent(_rowHeight);
  _loadMoreButton->setVisible(_qc.nextRecordsUrl().has_value());
  _loadMoreButton->setEnabled(canQuery);
  // Export needs a connection and at least one row.
  _exportMenu->setExportEnabled(hasConnection && hasRows);
  _updateTextDependent();

  // Hide controls appears only on a narrow window that already has rows.
  _hideControlsRow->setVisible(_isNarrow && hasRows);
  // The spinner animates on a timer: it exists only while a request runs.
  if (running && !_spinner) {
    _spinner = new Spinner;
    _spinner->setObjectName(QStringLiteral("querySpinner"));
    _spinnerRow->layout()->addWidget(_spinner);
    _spinnerRow->layout()->setAlignment(_spinner, Qt::AlignHCenter);
  } else if (!running && _spinner) {
    // hide() makes it vanish at once; deleteLater leaves the destruction to the event loop.
    _spinner->hide();
    _spinner->deleteLater();
    _spinner = nullptr;
  }
  _spinnerRow->setVisible(running);
  // An error shows only when the status is error and a message exists.
  const bool showError = _qc.status() == QueryStatus::error && _qc.error().has_value();
  if (showError) _errorLabel->setText(*_qc.error());
  _errorRow->setVisible(showError);

  // Asked to animate here; _applyFold does not animate while the tab is hidden.
  _applyFold(true);
  _updateResults();
  _relayout();
}

// Follows the editor's text at once, without a rebuild of the tab.
void QueryScreen::_updateTextDependent() {
  const QString text = _editor->toPlainText();
  // Whitespace-only text counts as empty for these buttons.
  const bool hasText = !text.trimmed().isEmpty();
  _copyButton->setEnabled(hasText);
  _cutButton->setEnabled(hasText);
  _formatButton->setEnabled(hasText);
  _unformatButton->setEnabled(hasText);
  _saveAsButton->setEnabled(hasText);
  // Save needs text and a loaded id that the saved queries still contain; once that query is gone
  // from them, Save stays disabled though the id is kept.
  const bool canSave = hasText && _loadedQueryId && _savedQueries.itemById(*_loadedQueryId).has_value();
  _saveButton->setEnabled(canSave);
}

// Sizes the editor to its content: the plain-text layout height in lines, rounded up and clamped
// to 1..kEditorMaxLines, times the line spacing plus 4 pixels; 3.2 lines at 17 pixels gives 4 × 17
// + 4 = 72, and text past kEditorMaxLines scrolls inside the editor.
void QueryScreen::_updateEditorHeight() {
  // The plain-text layout counts visual lines (wrapped ones included).
  const qreal lines = _editor->document()->documentLayout()->documentSize().height();
  const int shown = std::clamp(static_cast<int>(std::ceil(lines)), 1, kEditorMaxLines);
  const int lineHeight = _editor->fontMetrics().lineSpacing();
  const int height = shown * lineHeight + 4;
  // An unchanged height is not set again, so geometry is not touched on every keystroke.
  if (_editor->height() != height || _editor->minimumHeight() != height) _editor->setFixedHeight(height);
}

// Picks the page: in plan or Tooling mode the hint until pages exist, then the JSON viewer;
// otherwise the grid.
void QueryScreen::_updateResults() {
  const bool plan = _qc.returnQueryPlan();
  const bool tooling = _qc.useToolingApi();
  if (plan || tooling) {
    if (_qc.rawPages().empty()) {
      _hint->setText(plan ? QStringLiteral("Explain is enabled. Click Run to fetch the query plan.")
                          : QStringLiteral("Tooling API is enabled. Click Run to fetch the results."));
      _results->setCurrentWidget(_hint);
      _shownRawKey.clear();
      return;
    }
    // The key ties the viewer to one result: version 3 with 2 pages gives a key starting 3/2/, and
    // a new page or a switch of the plan flag changes it and reloads the viewer.
    const QString key = QStringLiteral("%1/%2/%3").arg(_qc.resultsVersion()).arg(_qc.rawPages().size()).arg(plan);
    if (key != _shownRawKey) {
      _shownRawKey = key;
      // The viewer gets the decoded raw text; if it does not decode, the first page alone is shown
      // in its place.
      const QString text = _qc.rawJson().value_or(QString());
      std::shared_ptr<const Json> data = decodeForViewer(text);
      if (!data && !_qc.rawPages().empty()) data = _qc.rawPages().front();
      _viewer->setData(std::move(data), text);
    }
    _results->setCurrentWidget(_viewer);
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
  // The format is built afresh and compared with the grid's, so a change of column types or
  // currency settings alone also triggers a hand-over.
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

// ---- layout -----------------------------------------------------------------

void QueryScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize may cross kNarrowWidth, so a rebuild is queued; the relayout runs now so the controls
  // fit the new height at once.
  _rebuilder->schedule();
  _relayout();
}

bool QueryScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _controlsContent && event->type() == QEvent::LayoutRequest) {
    // Queued, so the relayout runs after the content's layout has dealt with its request.
    QMetaObject::invokeMethod(this, &QueryScreen::_relayout, Qt::QueuedConnection);
  } else if (watched == _editor && event->type() == QEvent::FocusIn) {
    // Focusing the editor counts as the user placing the caret, so Copy, Cut and Paste then use
    // its selection.
    _selectionValid = true;
  }
  // The event is never consumed; it always goes on to its target.
  return QWidget::eventFilter(watched, event);
}

void QueryScreen::_relayout() {
  const int available = height();
  // Below kTightHeight the outer margins shrink to 12 and 8 pixels and the spacing to 4.
  const bool tight = available < kTightHeight;
  if (tight) {
    _outer->setContentsMargins(12, 8, 12, 8);
    _outer->setSpacing(4);
  } else {
    _outer->setContentsMargins(16, 16, 16, 16);
    _outer->setSpacing(8);
  }
  // The editor's height is settled first, because the controls' height measured next includes it.
  _updateEditorHeight();
  // The controls take what they need, limited to a share of a short tab;
  // they never push the results out of the tab: on a cramped window they
  // scroll instead.
  const QMargins m = _outer->contentsMargins();
  // fitControlsHeight gets the inner width, the full height, the cap, the share, the outer margins
  // and spacing, and the least height left for results.
  const int wanted = fitControlsHeight(_controlsScroll, _controlsContent, width() - m.left() - m.right(), available,
                                       kCappedHeight, kControlsShare, m.top() + m.bottom(), _outer->spacing(),
                                       kMinResultsHeight);
  // Applied only when it differs, so relayouts at an unchanged size leave the geometry alone.
  if (_controlsScroll->height() != wanted || _controlsScroll->minimumHeight() != wanted)
    _controlsScroll->setFixedHeight(wanted);
}

void QueryScreen::_setControlsExpanded(bool expanded) {
  // Every fold or unfold goes through a full rebuild, which sets the Edit and Hide rows and the
  // fold together.
  _controlsExpanded = expanded;
  _rebuild();
}

// Folds the controls to bring the results into view.
void QueryScreen::seeState() { _setControlsExpanded(false); }

// Shows or folds the controls block; the change animates its height.
void QueryScreen::_applyFold(bool animate) {
  // The controls show always on a wide window and on a narrow one only while expanded; the Edit
  // row shows in the one remaining case, narrow and folded.
  const bool show = !_isNarrow || _controlsExpanded;
  _editQueryRow->setVisible(_isNarrow && !_controlsExpanded);
  // Nothing happens when the fold already matches, so repeated rebuilds start no animation.
  if (show == _fold->shown()) return;
  // The target height is the block's layout height for the content width, taken as at least 1
  // pixel so content not yet sized still gives a height.
  const int full = _controlsBlock->layout()->totalHeightForWidth(std::max(_controlsContent->width(), 1));
  // It animates only when asked to and the tab is visible; otherwise the fold jumps straight to
  // its state.
  _fold->setShown(show, animate && isVisible(), full);
}

void QueryScreen::_onQueryControllerChanged() {
  // Folds the controls only on a narrow window with them open, after a finished query with at
  // least one row.
  if (_isNarrow && _controlsExpanded && _qc.status() == QueryStatus::done && !_qc.rows().empty()) seeState();
}

// ---- row height -------------------------------------------------------------

void QueryScreen::_loadRowHeight() {
  std::optional<double> stored;
  // A read failure is logged and treated as no stored value, so the default height stays.
  try {
    stored = _services.preferences().getDouble(QString::fromLatin1(kRowHeightKey));
  } catch (...) {
    qWarning().noquote() << "Reading the row height failed:" << currentErrorText();
  }
  // When saneRowHeight accepts the stored value it replaces the default, and a rebuild is queued
  // to pass it to the grid.
  if (const auto height = saneRowHeight(stored)) {
    _rowHeight = *height;
    _rebuilder->schedule();
  }
}

void QueryScreen::_saveRowHeight(double height) {
  try {
    _services.preferences().setDouble(QString::fromLatin1(kRowHeightKey), height);
  } catch (...) {
    // The choice still applies for this run; it is only not remembered.
    qWarning().noquote() << "Saving the row height failed:" << currentErrorText();
  }
}

void QueryScreen::_chooseRowHeight(double height) {
  // The height is applied before it is saved, so a failing save never holds back the change.
  _rowHeight = height;
  _rebuild();
  _saveRowHeight(height);
}

// ---- editor -----------------------------------------------------------------

void QueryScreen::_onEditorTextChanged() {
  // Programmatic changes stop here; their callers update the controller and the buttons
  // themselves.
  if (_settingText) return;
  _qc.setSoql(_editor->toPlainText());
  _updateTextDependent();
  _updateEditorHeight();
}

// Replaces the whole text; with `keepUndo` as one undoable edit.
void QueryScreen::_replaceEditorText(const QString& text, bool keepUndo) {
  // _settingText silences the text and cursor handlers during the replacement.
  _settingText = true;
  if (keepUndo) {
    // One edit block that selects the whole document and types over it, so a single Undo brings
    // back the previous text.
    QTextCursor cursor(_editor->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    _editor->setTextCursor(cursor);
  } else {
    // setPlainText drops the undo history; the caret moves to the end.
    _editor->setPlainText(text);
    _editor->moveCursor(QTextCursor::End);
  }
  _settingText = false;
  // Like a text set from outside: the next Paste appends until the user
  // places the caret.
  _selectionValid = false;
  // The controller, buttons and height are updated here because the text handler ignored the
  // change.
  _qc.setSoql(_editor->toPlainText());
  _updateTextDependent();
  _updateEditorHeight();
}

// Used after clipboard edits, whose text changes were made while the handler was silenced.
void QueryScreen::_storeTextAndRebuild() {
  _qc.setSoql(_editor->toPlainText());
  _rebuild();
}

// _selectionValid tells the helper whether the current selection was placed by the user.
void QueryScreen::_copySelectionOrAll() { copySelectionOrAll(*_editor, _selectionValid); }

void QueryScreen::_cutSelectionOrAll() {
  // With empty text Cut changes nothing, but the store and rebuild still run; after a cut the
  // caret counts as placed.
  if (!_editor->toPlainText().isEmpty()) {
    _settingText = true;
    cutSelectionOrAll(*_editor, _selectionValid);
    _settingText = false;
    _selectionValid = true;
  }
  _storeTextAndRebuild();
}

void QueryScreen::_pasteAtSelection() {
  // An empty clipboard leaves the editor untouched; after a paste the caret counts as placed, so
  // the next one goes at it.
  if (!QApplication::clipboard()->text().isEmpty()) {
    _settingText = true;
    pasteAtSelection(*_editor, _selectionValid);
    _settingText = false;
    _selectionValid = true;
  }
  _storeTextAndRebuild();
}

void QueryScreen::_format(bool pretty) {
  const QString text = _editor->toPlainText();
  // Format and Unformat replace the text as one undoable edit, then rebuild.
  _replaceEditorText(pretty ? prettifySoql(text) : compactSoql(text), true);
  _rebuild();
}

// ---- running and exporting --------------------------------------------------

void QueryScreen::_run() {
  // The editor's text is stored first, so the run uses exactly what is on screen.
  _qc.setSoql(_editor->toPlainText());
  logFailures(_qc.run(), "Run failed:");
}

void QueryScreen::_loadMore() {
  // Another connection's next page would be appended to these rows.
  if (!_qc.resultsBelongToActiveConnection()) {
    // Nothing is fetched; the alert gives the reason.
    showAlert(this, QStringLiteral("Load more"), QString::fromLatin1(kOtherConnectionText));
    return;
  }
  logFailures(_qc.loadMore(), "Load more failed:");
}

void QueryScreen::_export(ExportFormat format) {
  // The request copies the controller's columns and rows at the time of export, and the file
  // dialogs come from the plugin registry.
  ExportRequest request;
  request.format = format;
  request.columns = _qc.columns();
  request.rows = _qc.rows();
  request.baseName = QStringLiteral("soql_results");
  request.sheetName = QStringLiteral("Results");
  exportResultRows(this, _services.plugins().find<FileDialogs>(), std::move(request));
}

// ---- record actions ---------------------------------------------------------

void QueryScreen::_showRecordDetails(QStringList columns, Row record) {
  // A null row does nothing.
  if (!record) return;
  logFailures(showRecordDetails(this, std::move(columns), std::move(record)), "Record details failed:");
}

void QueryScreen::_showRawJson() {
  // The text is read at click time; missing or blank JSON opens no dialog.
  const std::optional<QString> text = _qc.rawJson();
  if (!text || text->trimmed().isEmpty()) return;
  logFailures(showRawJsonDialog(this, *text), "Raw JSON failed:");
}

void QueryScreen::_deleteRecord(Row record) {
  // The context gets pointers and lambdas on the controllers, so each callback reads their state
  // at the moment it is called.
  RecordDeletionContext context;
  context.view = this;
  context.client = &_services.get<HttpClient>();
  AuthController* auth = &_auth;
  ConnectionsController* connections = &_connections;
  QueryController* qc = &_qc;
  context.tokens = [auth] { return auth->tokens; };
  // The active connection's API version, trimmed; none when no connection is active.
  context.activeApiVersion = [connections]() -> std::optional<QString> {
    const auto active = connections->active();
    if (!active) return std::nullopt;
    return active->apiVersion.trimmed();
  };
  // No refusal while the results belong to the active connection; otherwise the shared message.
  context.refusal = [qc]() -> std::optional<QString> {
    if (qc->resultsBelongToActiveConnection()) return std::nullopt;
    return QString::fromLatin1(kOtherConnectionText);
  };
  // A deleted record leaves the controller's rows by id.
  context.onDeleted = [qc](const QString& id) { qc->removeRecordById(id); };
  deleteRecordWithConfirmation(std::move(context), std::move(record));
}

void QueryScreen::_openResultLink(const std::optional<QUrl>& uri) {
  // A missing link does nothing; results from another connection get an alert instead of opening.
  if (!uri) return;
  if (!_qc.resultsBelongToActiveConnection()) {
    showAlert(this, QStringLiteral("Cannot open record"), QString::fromLatin1(kOtherConnectionText));
    return;
  }
  try {
    // With no UrlLauncher registered, nothing opens.
    if (UrlLauncher* launcher = _services.plugins().find<UrlLauncher>()) launcher->openUrl(*uri);
  } catch (...) {
    // Links fail silently, whatever the launcher does.
    qWarning().noquote() << "Opening a link failed:" << currentErrorText();
  }
}

void QueryScreen::_openRecordInSalesforce(Row record) {
  // Needs a row and signed-in tokens; without either nothing opens.
  if (!record || !_auth.tokens) return;
  _openResultLink(salesforceRecordUri(*record, *_auth.tokens));
}

void QueryScreen::_openRecordIdInSalesforce(QString id) {
  // Without tokens nothing opens.
  if (!_auth.tokens) return;
  _openResultLink(salesforceRecordIdUri(id, *_auth.tokens));
}

void QueryScreen::_openObjectFieldsInSalesforce(Row record) {
  // Needs a row and signed-in tokens.
  if (!record || !_auth.tokens) return;
  _openResultLink(salesforceObjectFieldsUri(*record, *_auth.tokens));
}

// ---- saved queries ----------------------------------------------------------

QCoro::Task<> QueryScreen::_loadQueryDialog() {
  QPointer<QueryScreen> self(this);
  // The callback holds the QPointer, so an id change reported after this screen is gone is
  // ignored; otherwise it updates the loaded id and Save's state at once.
  LoadedIdCallback onLoadedIdChanged = [self](std::optional<QString> id) {
    if (self) {
      self->_loadedQueryId = std::move(id);
      self->_updateTextDependent();
    }
  };
  const std::optional<SavedSoqlQuery> picked = co_await showSavedQueriesLoadDialog(
      this, _services.preferences(), _connections, _savedQueries, _loadedQueryId, std::move(onLoadedIdChanged));
  // A cancelled dialog or a destroyed screen leaves the editor as it was; a pick replaces the text
  // without undo and becomes the loaded query.
  if (!self || !picked) co_return;
  _qc.setSoql(picked->text);
  _replaceEditorText(picked->text, false);
  _loadedQueryId = picked->id;
  _rebuild();
}

QCoro::Task<> QueryScreen::_saveAsQueryDialog() {
  QPointer<QueryScreen> self(this);
  // The editor's text is stored before the dialog, so the saved SOQL matches the screen.
  _qc.setSoql(_editor->toPlainText());
  const std::optional<SavedSoqlQuery> saved =
      co_await showSaveQueryAsDialog(this, _services.preferences(), _connections, _connections.activeId(),
                                     _savedQueries, _loadedQueryId, _qc.soql());
  // Only a completed save changes the loaded id.
  if (!self || !saved) co_return;
  _loadedQueryId = saved->id;
  _rebuild();
}

QCoro::Task<> QueryScreen::_saveExistingQuery() {
  QPointer<QueryScreen> self(this);
  _qc.setSoql(_editor->toPlainText());
  // The rebuild runs whatever the outcome, as long as the screen still exists.
  co_await saveExistingQuery(this, _savedQueries, _loadedQueryId, _qc.soql());
  if (self) _rebuild();
}

}  // namespace tavrel
