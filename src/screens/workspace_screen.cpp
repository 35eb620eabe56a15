/*
 * Implements the shared base of a tab that puts a connection picker, status line, auto-sizing text
 * editor, toolbar, fold buttons, spinner and error line above a results widget. The constructor
 * makes the toolbar buttons; the derived tab places them in its toolbar, then calls _buildUi and
 * _startUp in that order. Changes in the connections and auth controllers reach the tab's _rebuild
 * through _rebuilder, and each rebuild is bracketed by _beginRebuild and _finishRebuild. Editor
 * edits go back to the controller through _storeText, except while _settingText marks text set by
 * this code. _selectionValid records whether clipboard actions should use the user's caret. Layout
 * is recomputed on resizes and on layout requests from the controls, so the editor shows at most
 * kEditorMaxLines rows and the results keep room.
 */
#include "screens/workspace_screen.h"

#include "app/services.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "platform/file_dialogs.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/url_launcher.h"
#include "results/record_links.h"
#include "results_view/record_deletion.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "widgets/alert.h"
#include "widgets/connection_picker.h"
#include "widgets/editor_clipboard.h"
#include "widgets/queued_rebuild.h"
#include "widgets/saved_item_dialogs.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>
#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Several families are listed so Qt uses the first one installed; the Monospace style hint covers
// systems that have none of them.
QFont monospaceFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Menlo"), QStringLiteral("Monaco"),
                    QStringLiteral("Courier New"), QStringLiteral("Courier"), QStringLiteral("monospace")});
  font.setStyleHint(QFont::Monospace);
  return font;
}

// The height of the first `maxRows` rows as the document laid them out. A row
// with glyphs from a fallback font (Japanese beside Latin text) stands taller
// than the editor font's spacing, so rows are measured, not counted.
qreal laidOutRowsHeight(const QPlainTextEdit& editor, int maxRows) {
  const QTextDocument* document = editor.document();
  const QAbstractTextDocumentLayout* layout = document->documentLayout();
  qreal height = 0;
  int rows = 0;
  // Hidden blocks add neither rows nor height. A block whose wrapped lines all fit within maxRows
  // adds its whole bounding height.
  for (QTextBlock block = document->begin(); block.isValid() && rows < maxRows; block = block.next()) {
    if (!block.isVisible()) continue;
    // Asking for the block's rectangle lays the block out if it is not yet.
    const qreal blockHeight = layout->blockBoundingRect(block).height();
    const QTextLayout* lines = block.layout();
    const int count = lines->lineCount();
    if (rows + count <= maxRows) {
      height += blockHeight;
      rows += count;
    } else {
      // Only the block that crosses the limit is cut short. For example, with maxRows 6, 4 rows
      // counted and a 3-line block, lineAt(1) is taken, and its bottom (y plus height) is added,
      // for exactly 6 rows.
      const QTextLine last = lines->lineAt(maxRows - rows - 1);
      height += last.y() + last.height();
      rows = maxRows;
    }
  }
  // When no row was counted, one line spacing of the editor font is returned, so the editor never
  // collapses to zero height.
  return rows > 0 ? height : QFontMetricsF(editor.font()).lineSpacing();
}

}  // namespace

// Only the toolbar buttons and menus are made here. The rest of the UI waits for _buildUi, so the
// derived tab can lay these buttons out in its own toolbar before handing that toolbar in.
WorkspaceScreen::WorkspaceScreen(Services& services, WorkspaceScreenTexts texts, QWidget* parent)
    : QWidget(parent),
      _services(services),
      _connections(services.get<ConnectionsController>()),
      _auth(services.get<AuthController>()),
      _health(services.get<ConnectionHealthController>()),
      _texts(std::move(texts)) {
  setObjectName(_texts.namePrefix + QStringLiteral("Screen"));
  // Controller changes reach _rebuild only through _rebuilder, never through a direct connection.
  // The lambda calls the derived tab's override when it runs.
  _rebuilder = new QueuedRebuild(this, [this] { _rebuild(); });
  _rebuilder->listenTo(&_connections);
  _rebuilder->listenTo(&_auth);

  _runButton = namedToolbarIcon("runButton", QStringLiteral("play_arrow"), [this] { _run(); }, QStringLiteral("Run"));
  _rawJsonButton = namedToolbarIcon("rawJsonButton", QStringLiteral("data_object"), [this] { _showRawJson(); },
                                    QStringLiteral("Raw JSON"));
  _copyButton = namedToolbarIcon("copyButton", QStringLiteral("content_copy"), [this] { _copySelectionOrAll(); },
                                 QStringLiteral("Copy"));
  _cutButton = namedToolbarIcon("cutButton", QStringLiteral("content_cut"), [this] { _cutSelectionOrAll(); },
                                QStringLiteral("Cut"));
  _pasteButton = namedToolbarIcon("pasteButton", QStringLiteral("content_paste"), [this] { _pasteAtSelection(); },
                                  QStringLiteral("Paste"));
  _formatButton = namedToolbarIcon("formatButton", QStringLiteral("auto_fix_high"), [this] { _format(true); },
                                   QStringLiteral("Format"));
  _unformatButton = namedToolbarIcon("unformatButton", QStringLiteral("format_clear"), [this] { _format(false); },
                                     QStringLiteral("Unformat"));
  // The saved-item actions are coroutines; each returned task goes to logFailures together with
  // its message prefix.
  _saveButton = namedToolbarIcon("saveButton", QStringLiteral("save"),
                                 [this] { logFailures(_saveExisting(), "Save failed:"); }, QStringLiteral("Save"));
  _saveAsButton = namedToolbarIcon("saveAsButton", QStringLiteral("save_as"),
                                   [this] { logFailures(_saveAsDialog(), "Save as failed:"); },
                                   QStringLiteral("Save as"));
  _loadButton = namedToolbarIcon("loadButton", QStringLiteral("folder_open"),
                                 [this] { logFailures(_loadDialog(), "Load failed:"); }, _texts.loadTooltip);
  // A chosen height is applied, rebuilt and persisted by _chooseRowHeight.
  _rowHeightButton = new RowHeightMenuButton;
  connect(_rowHeightButton, &RowHeightMenuButton::chosen, this, &WorkspaceScreen::_chooseRowHeight);
  _exportMenu = new ExportMenu;
}

WorkspaceScreen::~WorkspaceScreen() {
  // The rest goes with the widget tree.
  if (_editor) disconnect(_editor, nullptr, this, nullptr);
  // Stopping the fold keeps its finished signal from calling _relayout during destruction.
  if (_fold) _fold->stop();
}

// ---- building ---------------------------------------------------------------

void WorkspaceScreen::_buildUi(const QString& text, QWidget* toolbar, QWidget* results) {
  const QString& prefix = _texts.namePrefix;
  // These margins match the non-tight values in _relayout, which sets them again on every pass.
  _outer = new QVBoxLayout(this);
  _outer->setContentsMargins(16, 16, 16, 16);
  _outer->setSpacing(8);

  // "Edit …" is shown only while the controls are folded on a narrow window.
  WorkspaceTop top = buildWorkspaceTop(prefix, _texts.title, _texts.editButtonText, 12);
  _controlsScroll = top.scroll;
  _controlsContent = top.content;
  _editRow = top.editRow;
  _editButton = top.editButton;
  _editButton->setObjectName(QStringLiteral("editButton"));
  connect(_editButton, &QPushButton::clicked, this, [this] { _setControlsExpanded(true); });
  _controlsBlock = top.block;
  QVBoxLayout* block = top.blockLayout;

  _picker = new ConnectionPicker(_connections, _auth, _health);
  // Picker failures appear as a snack bar only while this screen is visible; a hidden tab stays
  // silent.
  connect(_picker, &ConnectionPicker::failed, this, [this](const QString& message) {
    if (isVisible()) showSnackBar(this, message);
  });
  block->addWidget(connectionField(_picker));

  _statusLine = statusLine(prefix + QStringLiteral("StatusLine"));
  block->addWidget(spaced(_statusLine, 8));

  // The editor in its rounded box.
  _editorBox = editorFrame(prefix + QStringLiteral("EditorBox"), 12);
  auto* editorLayout = static_cast<QVBoxLayout*>(_editorBox->layout());
  _editor = new QPlainTextEdit;
  _editor->setObjectName(prefix + QStringLiteral("Editor"));
  _editor->setFrameShape(QFrame::NoFrame);
  _editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
  _editor->setPlaceholderText(_texts.editorHint);
  // Lines wrap at the widget width and horizontal scrolling is off, so a long line becomes extra
  // rows, which laidOutRowsHeight counts.
  _editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  _editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With no document margin, the measured row height is the whole content height, apart from the
  // slack added in _updateEditorHeight.
  _editor->document()->setDocumentMargin(0);
  _editor->setTabChangesFocus(false);
  QPalette editorPalette = _editor->palette();
  QColor hint = theme::onSurface;
  hint.setAlphaF(0.38);
  editorPalette.setColor(QPalette::PlaceholderText, hint);
  _editor->setPalette(editorPalette);
  _editor->installEventFilter(this);
  {
    // The initial text is set with signals blocked and _settingText raised. It is therefore not
    // written back to the controller and does not mark the selection valid, so a first Paste
    // appends.
    QSignalBlocker blocker(_editor);
    _settingText = true;
    _editor->setPlainText(text);
    _settingText = false;
  }
  connect(_editor, &QPlainTextEdit::textChanged, this, &WorkspaceScreen::_onEditorTextChanged);
  // Only caret moves the user makes count; moves caused while this code sets the text are ignored.
  connect(_editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    if (!_settingText) _selectionValid = true;
  });
  editorLayout->addWidget(_editor);
  block->addWidget(spaced(_editorBox, 12));

  block->addWidget(spaced(toolbar, 12));

  auto* hideControls = foldButton(QStringLiteral("Hide controls"), QStringLiteral("hideControlsButton"));
  connect(hideControls, &QPushButton::clicked, this, [this] { _setControlsExpanded(false); });
  _hideControlsRow = spaced(hideControls, 8, Qt::AlignLeft);
  block->addWidget(_hideControlsRow);

  block->addSpacing(12);
  _spinnerRow = new QWidget;
  _spinnerRow->setObjectName(prefix + QStringLiteral("SpinnerRow"));
  auto* spinnerLayout = new QHBoxLayout(_spinnerRow);
  spinnerLayout->setContentsMargins(0, 0, 0, 0);
  block->addWidget(_spinnerRow);

  _errorLabel = new QLabel;
  _errorLabel->setObjectName(prefix + QStringLiteral("Error"));
  _errorLabel->setTextFormat(Qt::PlainText);
  _errorLabel->setWordWrap(true);
  _errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (_texts.monospaceError) _errorLabel->setFont(monospaceFont());
  _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::error.name()));
  _errorRow = spaced(_errorLabel, 8);
  block->addWidget(_errorRow);
  block->addSpacing(8);

  // A layout request from the controls' content triggers a queued _relayout (see eventFilter).
  _controlsContent->installEventFilter(this);
  _outer->addWidget(_controlsScroll);

  // The fold animates _controlsBlock over kFoldMs. When it finishes, _relayout recomputes the
  // heights for the new size.
  _fold = new ControlsFold(_controlsBlock, kFoldMs, this);
  connect(_fold, &ControlsFold::finished, this, &WorkspaceScreen::_relayout);

  // Stretch 1 gives the results all the height left over after the controls' fixed-height scroll
  // area.
  _outer->addWidget(results, 1);
}

void WorkspaceScreen::_startUp() {
  // The stored row height is read before the first rebuild, so that rebuild already shows it.
  _loadRowHeight();
  _rebuild();
}

// ---- updating ---------------------------------------------------------------

void WorkspaceScreen::rebuildNow() {
  // _rebuild runs here even when nothing was pending.
  if (_rebuilder->pending()) _rebuilder->flush();
  _rebuild();
}

bool WorkspaceScreen::isFoldAnimating() const { return _fold->isAnimating(); }

WorkspaceScreen::RebuildFlags WorkspaceScreen::_beginRebuild() {
  QWidget* win = window();
  // Narrowness is measured on the top-level window if there is one, else on this widget. A window
  // 580 px wide is narrow (below 600).
  _isNarrow = (win ? win->width() : width()) < kNarrowWidth;
  // On a wide window the controls are always expanded, so a later narrowing starts with them
  // shown.
  if (!_isNarrow) _controlsExpanded = true;

  RebuildFlags flags;
  // Being signed in needs both an authenticated status and tokens present.
  flags.signedIn = _auth.status == AuthStatus::authenticated && _auth.tokens != nullptr;
  flags.hasConnection = _connections.active().has_value();
  _statusLine->setText(activeConnectionStatusText(_connections, _auth));
  return flags;
}

void WorkspaceScreen::_finishRebuild(const RebuildFlags& flags, bool canRun, bool hasRows, bool running,
                                     bool hasRawJson, bool hasSavedItems, const std::optional<QString>& error) {
  _runButton->setEnabled(canRun);
  _rawJsonButton->setEnabled(hasRawJson);
  // Paste stays enabled because the clipboard is only read when the button is pressed.
  _pasteButton->setEnabled(true);
  _loadButton->setEnabled(hasSavedItems);
  _rowHeightButton->setCurrent(_rowHeight);
  _exportMenu->setExportEnabled(flags.hasConnection && hasRows);
  _updateTextDependent();

  // "Hide controls" is offered only on a narrow window when there are rows to make room for.
  _hideControlsRow->setVisible(_isNarrow && hasRows);
  // The spinner animates on a timer: it exists only while a request runs.
  if (running && !_spinner) {
    _spinner = new Spinner;
    _spinner->setObjectName(_texts.namePrefix + QStringLiteral("Spinner"));
    _spinnerRow->layout()->addWidget(_spinner);
    _spinnerRow->layout()->setAlignment(_spinner, Qt::AlignHCenter);
  } else if (!running && _spinner) {
    // The spinner is hidden at once, and the pointer is cleared so the next run creates a new one.
    _spinner->hide();
    _spinner->deleteLater();
    _spinner = nullptr;
  }
  _spinnerRow->setVisible(running);
  // With no error the label keeps its old text, but its row is hidden.
  if (error) _errorLabel->setText(*error);
  _errorRow->setVisible(error.has_value());

  // Animation is requested here, but _applyFold animates only while the screen is visible.
  _applyFold(true);
}

void WorkspaceScreen::_updateTextDependent() {
  // Text that is only whitespace counts as empty for these buttons.
  const bool hasText = !_editor->toPlainText().trimmed().isEmpty();
  _copyButton->setEnabled(hasText);
  _cutButton->setEnabled(hasText);
  _formatButton->setEnabled(hasText);
  _unformatButton->setEnabled(hasText);
  _saveAsButton->setEnabled(hasText);
  // Save also needs a loaded item that still exists among the saved items.
  _saveButton->setEnabled(hasText && _canSaveExisting());
}

void WorkspaceScreen::_updateEditorHeight() {
  // Wrapped rows count as lines; the slack keeps the editor from scrolling
  // by a rounding.
  const int height = static_cast<int>(std::ceil(laidOutRowsHeight(*_editor, kEditorMaxLines))) + 4;
  // Six rows of 17.5 px give ceil(105) + 4 = 109. The height is set only when the height or the
  // minimum differs.
  if (_editor->height() != height || _editor->minimumHeight() != height) _editor->setFixedHeight(height);
}

// ---- layout -----------------------------------------------------------------

void WorkspaceScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A rebuild is scheduled because narrow or wide depends on the width. The relayout runs now
  // because the heights depend on the new size.
  _rebuilder->schedule();
  _relayout();
}

bool WorkspaceScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _controlsContent && event->type() == QEvent::LayoutRequest) {
    // The relayout is queued, so it runs after this layout request is handled rather than inside
    // it.
    QMetaObject::invokeMethod(this, &WorkspaceScreen::_relayout, Qt::QueuedConnection);
  } else if (watched == _editor && event->type() == QEvent::FocusIn) {
    _selectionValid = true;
  }
  // Events are never consumed here; they still reach the watched widgets.
  return QWidget::eventFilter(watched, event);
}

void WorkspaceScreen::_relayout() {
  // Resize events can arrive before _buildUi has made the layout.
  if (!_outer) return;
  const int available = height();
  // Below 420 px of height, margins and spacing shrink to give the content more room.
  const bool tight = available < kTightHeight;
  if (tight) {
    _outer->setContentsMargins(12, 8, 12, 8);
    _outer->setSpacing(4);
  } else {
    _outer->setContentsMargins(16, 16, 16, 16);
    _outer->setSpacing(8);
  }
  // The editor height is updated first because the controls' wanted height includes it.
  _updateEditorHeight();
  // The controls take what they need, limited to a share of a short tab;
  // they never push the results out of the tab: on a cramped window the
  // controls scroll instead.
  const QMargins m = _outer->contentsMargins();
  // fitControlsHeight gets the inner width, the full height, the vertical margins and spacing, and
  // the limits kCappedHeight, kControlsShare and kMinResultsHeight.
  const int wanted = fitControlsHeight(_controlsScroll, _controlsContent, width() - m.left() - m.right(), available,
                                       kCappedHeight, kControlsShare, m.top() + m.bottom(), _outer->spacing(),
                                       kMinResultsHeight);
  if (_controlsScroll->height() != wanted || _controlsScroll->minimumHeight() != wanted)
    _controlsScroll->setFixedHeight(wanted);
}

void WorkspaceScreen::_setControlsExpanded(bool expanded) {
  _controlsExpanded = expanded;
  _rebuild();
}

// Shows or folds the controls block; the change animates its height.
void WorkspaceScreen::_applyFold(bool animate) {
  // A wide window always shows the block. A narrow one shows it only when expanded, and the Edit
  // row appears exactly when it is narrow and folded.
  const bool show = !_isNarrow || _controlsExpanded;
  _editRow->setVisible(_isNarrow && !_controlsExpanded);
  // With no change, it returns early, so repeated rebuilds do not restart the animation.
  if (show == _fold->shown()) return;
  // The full height is taken at the content's current width. The width is at least 1 so that a
  // widget not yet sized still gives a usable height.
  const int full = _controlsBlock->layout()->totalHeightForWidth(std::max(_controlsContent->width(), 1));
  _fold->setShown(show, animate && isVisible(), full);
}

// ---- row height -------------------------------------------------------------

void WorkspaceScreen::_loadRowHeight() {
  std::optional<double> stored;
  try {
    // If reading fails, stored stays empty and the default height is kept.
    stored = _services.preferences().getDouble(_texts.rowHeightKey);
  } catch (...) {
    qWarning().noquote() << "Reading the row height failed:" << currentErrorText();
  }
  // Only a value that saneRowHeight accepts replaces the current height and schedules a rebuild.
  if (const auto height = saneRowHeight(stored)) {
    _rowHeight = *height;
    _rebuilder->schedule();
  }
}

void WorkspaceScreen::_saveRowHeight(double height) {
  try {
    _services.preferences().setDouble(_texts.rowHeightKey, height);
  } catch (...) {
    // The choice still applies for this run; it is only not remembered.
    qWarning().noquote() << "Saving the row height failed:" << currentErrorText();
  }
}

void WorkspaceScreen::_chooseRowHeight(double height) {
  // The height is applied and rebuilt before saving, so a failed save does not undo the choice.
  _rowHeight = height;
  _rebuild();
  _saveRowHeight(height);
}

// ---- editor -----------------------------------------------------------------

void WorkspaceScreen::_onEditorTextChanged() {
  // Text changes made by this code are handled by their callers.
  if (_settingText) return;
  _storeText(_editor->toPlainText());
  _updateTextDependent();
  _updateEditorHeight();
}

void WorkspaceScreen::_replaceEditorText(const QString& text, bool keepUndo) {
  // The flag silences _onEditorTextChanged and the cursor slot; their work is done explicitly
  // after the replacement.
  _settingText = true;
  if (keepUndo) {
    // Replacing a whole-document selection inside one edit block makes a single undo step. The
    // setPlainText branch clears the undo history instead.
    QTextCursor cursor(_editor->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    _editor->setTextCursor(cursor);
  } else {
    _editor->setPlainText(text);
    _editor->moveCursor(QTextCursor::End);
  }
  _settingText = false;
  // Like a text set from outside: the next Paste appends until the user
  // places the caret.
  _selectionValid = false;
  _storeText(_editor->toPlainText());
  _updateTextDependent();
  _updateEditorHeight();
}

void WorkspaceScreen::_storeTextAndRebuild() {
  _storeText(_editor->toPlainText());
  _rebuild();
}

void WorkspaceScreen::_copySelectionOrAll() { copySelectionOrAll(*_editor, _selectionValid); }

// Cutting happens only when there is text. Afterwards the selection counts as placed, so a
// following Paste goes at the caret; the store and rebuild run either way.
void WorkspaceScreen::_cutSelectionOrAll() {
  if (!_editor->toPlainText().isEmpty()) {
    _settingText = true;
    cutSelectionOrAll(*_editor, _selectionValid);
    _settingText = false;
    _selectionValid = true;
  }
  _storeTextAndRebuild();
}

void WorkspaceScreen::_pasteAtSelection() {
  // Pasting happens only when the clipboard holds text; the store and rebuild run either way.
  if (!QApplication::clipboard()->text().isEmpty()) {
    _settingText = true;
    pasteAtSelection(*_editor, _selectionValid);
    _settingText = false;
    _selectionValid = true;
  }
  _storeTextAndRebuild();
}

void WorkspaceScreen::_format(bool pretty) {
  // Keeping undo lets the user reverse Format or Unformat as one step.
  _replaceEditorText(_formatted(_editor->toPlainText(), pretty), true);
  _rebuild();
}

// ---- exporting and record actions -------------------------------------------

void WorkspaceScreen::_export(ExportFormat format, QStringList columns, Rows rows, const QString& baseName,
                              const QString& sheetName) {
  ExportRequest request;
  request.format = format;
  request.columns = std::move(columns);
  request.rows = std::move(rows);
  request.baseName = baseName;
  request.sheetName = sheetName;
  // The file dialogs plug-in is looked up on each export and passed, with the export menu, to
  // exportResultRows.
  exportResultRows(this, _services.plugins().find<FileDialogs>(), std::move(request), _exportMenu);
}

void WorkspaceScreen::_deleteRecord(Row record) {
  RecordDeletionContext context;
  context.view = this;
  context.client = &_services.get<HttpClient>();
  AuthController* auth = &_auth;
  ConnectionsController* connections = &_connections;
  // The deletion callbacks can run after the screen is destroyed; self is null then.
  QPointer<WorkspaceScreen> self(this);
  // Tokens and the active API version are read when the callbacks are called, not when deletion
  // starts.
  context.tokens = [auth] { return auth->tokens; };
  context.activeApiVersion = [connections]() -> std::optional<QString> {
    const auto active = connections->active();
    // With no active connection there is no API version.
    if (!active) return std::nullopt;
    return active->apiVersion.trimmed();
  };
  // A tab that is gone cannot vouch for its rows: refuse (it shows nothing).
  context.refusal = [self]() -> std::optional<QString> {
    if (!self) return QString();
    return self->_resultsRefusal();
  };
  context.onDeleted = [self](const QString& id) {
    // A deletion that finishes after the screen is gone reports to nobody.
    if (self) self->_recordDeleted(id);
  };
  deleteRecordWithConfirmation(std::move(context), std::move(record));
}

// The throwing check becomes a value: no refusal, or the StateError's message.
std::optional<QString> WorkspaceScreen::_resultsRefusal() const {
  try {
    _checkResultsConnection();
    return std::nullopt;
  } catch (const StateError& refused) {
    return refused.message();
  }
}

void WorkspaceScreen::_openResultLink(const std::optional<QUrl>& uri) {
  // A record without a link does nothing.
  if (!uri) return;
  if (const auto refused = _resultsRefusal()) {
    showAlert(this, QStringLiteral("Cannot open record"), *refused);
    return;
  }
  try {
    // With no launcher plug-in registered, nothing opens.
    if (UrlLauncher* launcher = _services.plugins().find<UrlLauncher>()) launcher->openUrl(*uri);
  } catch (...) {
    // Links fail silently, whatever the launcher does.
    qWarning().noquote() << "Opening a link failed:" << currentErrorText();
  }
}

void WorkspaceScreen::_openRecordInSalesforce(Row record) {
  // A link needs both a record and signed-in tokens.
  if (!record || !_auth.tokens) return;
  _openResultLink(salesforceRecordUri(*record, *_auth.tokens));
}

void WorkspaceScreen::_openRecordIdInSalesforce(QString id) {
  if (!_auth.tokens) return;
  _openResultLink(salesforceRecordIdUri(id, *_auth.tokens));
}

// ---- saved items --------------------------------------------------------------

bool WorkspaceScreen::_canSaveExisting() const { return _loadedId && _savedItems().itemById(*_loadedId).has_value(); }

QCoro::Task<> WorkspaceScreen::_loadDialog() {
  QPointer<WorkspaceScreen> self(this);
  // The dialog can change the loaded id while it is open. The callback applies it only while the
  // screen exists and refreshes the Save button.
  LoadedIdCallback onLoadedIdChanged = [self](std::optional<QString> id) {
    if (self) {
      self->_loadedId = std::move(id);
      self->_updateTextDependent();
    }
  };
  const SavedItemTexts texts = _savedItemTexts();
  const SavedItemsServices services{&_services.preferences(), &_connections, &_savedItems()};
  const std::optional<SavedItem> picked =
      co_await showSavedItemsLoadDialog(this, texts, services, _loadedId, std::move(onLoadedIdChanged));
  // The screen may be destroyed while the dialog is open, so it is checked after the await.
  if (!self || !picked) co_return;
  // A loaded item replaces the text without keeping undo history and becomes the loaded item.
  _replaceEditorText(picked->text, false);
  _loadedId = picked->id;
  _rebuild();
}

QCoro::Task<> WorkspaceScreen::_saveAsDialog() {
  QPointer<WorkspaceScreen> self(this);
  const QString text = _editor->toPlainText();
  // The controller is given the exact text being saved before the dialog opens.
  _storeText(text);
  const SavedItemTexts texts = _savedItemTexts();
  const SavedItemsServices services{&_services.preferences(), &_connections, &_savedItems()};
  const std::optional<QString> active = _connections.activeId();
  const std::optional<SavedItem> saved = co_await saveItemAs(this, texts, services, active, _loadedId, text);
  // A cancelled dialog or a destroyed screen leaves the loaded id as it was.
  if (!self || !saved) co_return;
  _loadedId = saved->id;
  _rebuild();
}

QCoro::Task<> WorkspaceScreen::_saveExisting() {
  QPointer<WorkspaceScreen> self(this);
  const QString text = _editor->toPlainText();
  _storeText(text);
  const SavedItemTexts texts = _savedItemTexts();
  // Overwriting needs only the saved items, so preferences and connections are passed as null.
  const SavedItemsServices services{nullptr, nullptr, &_savedItems()};
  co_await saveExistingItem(this, texts, services, _loadedId, text);
  // The rebuild runs only if the screen still exists after the save.
  if (self) _rebuild();
}

}  // namespace tavrel
