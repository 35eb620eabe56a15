/*
 * Builds and runs the shared frame of a workspace tab: a scrollable controls column (connection
 * picker, status line, framed editor, toolbar, a "Hide …" row and the tab's own status rows) above
 * whatever the derived tab puts below. Changes to connections or sign-in queue a rebuild through
 * QueuedRebuild. A derived `_rebuild` opens with `_beginRebuild` and closes with `_finishRebuild`,
 * which sets the shared buttons and folds or shows the controls. Resizes and layout requests from
 * the controls lead to `_relayout`, which sizes the scroll area. Editor edits reach the controller
 * through `_storeText`, except while `_settingText` marks a programmatic change. The saved-item
 * coroutines re-check the tab after each await.
 */
#include "screens/workspace/workspace_tab.h"

#include "core/detached.h"
#include "platform/preferences_store.h"
#include "screens/workspace/workspace_controls.h"
#include "services/services.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "widgets/connection_picker.h"
#include "widgets/editor_clipboard.h"
#include "widgets/queued_rebuild.h"
#include "widgets/saved_item_dialogs.h"
#include "widgets/snack_bar.h"
#include "widgets/toolbar_icon.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

// Only connections and auth are listened to; `_health` is handed to the picker alone. The buttons
// are created here without a place; the derived tab's toolbar builder puts them in its layout.
WorkspaceTab::WorkspaceTab(Services& services, WorkspaceTabTexts texts, WorkspaceTabMetrics metrics,
                           QWidget* parent)
    : QWidget(parent),
      _services(services),
      _connections(services.get<ConnectionsController>()),
      _auth(services.get<AuthController>()),
      _health(services.get<ConnectionHealthController>()),
      _tabTexts(std::move(texts)),
      _metrics(metrics) {
  setObjectName(_tabTexts.namePrefix + QStringLiteral("Screen"));
  // The lambda calls the pure virtual `_rebuild`, so it must not run before the derived
  // constructor has finished.
  _rebuilder = new QueuedRebuild(this, [this] { _rebuild(); });
  _rebuilder->setObjectName(_tabTexts.namePrefix + QStringLiteral("Rebuild"));
  _rebuilder->listenTo(&_connections);
  _rebuilder->listenTo(&_auth);

  _runButton = namedToolbarIcon("runButton", QStringLiteral("play_arrow"), [this] { _run(); }, QStringLiteral("Run"));
  _copyButton = namedToolbarIcon("copyButton", QStringLiteral("content_copy"), [this] { _copySelectionOrAll(); },
                                 QStringLiteral("Copy"));
  _cutButton = namedToolbarIcon("cutButton", QStringLiteral("content_cut"), [this] { _cutSelectionOrAll(); },
                                QStringLiteral("Cut"));
  _pasteButton = namedToolbarIcon("pasteButton", QStringLiteral("content_paste"), [this] { _pasteAtSelection(); },
                                  QStringLiteral("Paste"));
  // Save and Save as run detached; a failure goes to the handler `logFailure` builds from the
  // prefix, not to the caller.
  _saveButton = namedToolbarIcon("saveButton", QStringLiteral("save"),
                                 [this] { startDetached(_saveExisting(), logFailure("Save failed:")); },
                                 QStringLiteral("Save"));
  _saveAsButton = namedToolbarIcon("saveAsButton", QStringLiteral("save_as"),
                                   [this] { startDetached(_saveAsDialog(), logFailure("Save as failed:")); },
                                   QStringLiteral("Save as"));
  _loadButton = namedToolbarIcon(_tabTexts.loadButtonName, QStringLiteral("folder_open"),
                                 [this] { startDetached(_loadDialog(), logFailure(_tabTexts.loadFailedLog)); },
                                 _tabTexts.loadTooltip);
}

WorkspaceTab::~WorkspaceTab() {
  // The rest goes with the widget tree.
  if (_editor) disconnect(_editor, nullptr, this, nullptr);
  if (_fold) _fold->stop();
}

// ---- building ---------------------------------------------------------------

void WorkspaceTab::_buildUi(const QString& text, const EditorBuilder& editor, const PartBuilder& toolbar,
                            const PartBuilder& below) {
  const QString& prefix = _tabTexts.namePrefix;
  // These margins and this spacing match the roomy case of `_relayout`, which switches them once
  // the tab has a height.
  _outer = new QVBoxLayout(this);
  _outer->setContentsMargins(16, 16, 16, 16);
  _outer->setSpacing(8);

  // "Edit …" is shown only while the controls are folded on a narrow window.
  WorkspaceTop top =
      buildWorkspaceTop(prefix, _tabTexts.title, _tabTexts.editButtonText, _metrics.gapBelowEdit, this);
  _controlsScroll = top.scroll;
  _controlsContent = top.content;
  _editRow = top.editRow;
  _editButton = top.editButton;
  _editButton->setObjectName(_tabTexts.editButtonName);
  connect(_editButton, &QPushButton::clicked, this, [this] { _setControlsExpanded(true); });
  _controlsBlock = top.block;
  QVBoxLayout* block = top.blockLayout;
  // In the tab before it is filled: each control then takes the tab's style
  // once, as it is added, instead of the whole block again as it moves in.
  _outer->addWidget(_controlsScroll);

  // `_picker` is assigned inside the lambda. The `connect` below depends on `connectionField`
  // calling the lambda before it returns.
  block->addWidget(connectionField(_controlsBlock, [this](QWidget* field) {
    _picker = new ConnectionPicker(_connections, _auth, _health, ConnectionPicker::Mode::followsActive, field);
    return _picker;
  }));
  connect(_picker, &ConnectionPicker::failed, this, [this](const QString& message) {
    // Failures reported while the tab is hidden are dropped.
    if (isVisible()) showSnackBar(this, message);
  });

  QVBoxLayout* statusRow = spacedRow(block, 8);
  _statusLine = statusLine(prefix + QStringLiteral("StatusLine"), statusRow->parentWidget());
  statusRow->addWidget(_statusLine);

  // The editor in its rounded box.
  QVBoxLayout* editorRow = spacedRow(block, 12);
  _editorBox = editorFrame(prefix + QStringLiteral("EditorBox"), _metrics.editorInset, editorRow->parentWidget());
  editorRow->addWidget(_editorBox);
  _editor = editor(_editorBox);
  _editor->installEventFilter(this);
  // The starting text is set quietly. It is not written back through `_storeText`, and it does not
  // count as a caret the user placed, so the first Paste appends.
  if (!text.isEmpty()) {
    QSignalBlocker blocker(_editor);
    _settingText = true;
    _editor->setPlainText(text);
    _settingText = false;
  }
  connect(_editor, &QPlainTextEdit::textChanged, this, &WorkspaceTab::_onEditorTextChanged);
  connect(_editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    // Every caret move counts as placed by the user, except during programmatic replacements,
    // which set `_settingText`.
    if (!_settingText) _selectionValid = true;
  });
  _editorBox->layout()->addWidget(_editor);

  QVBoxLayout* toolbarRow = spacedRow(block, 12);
  toolbarRow->addWidget(toolbar(toolbarRow->parentWidget()));

  QVBoxLayout* hideRow = spacedRow(block, 8);
  auto* hideControls = foldButton(_tabTexts.hideButtonText, _tabTexts.hideButtonName, hideRow->parentWidget());
  connect(hideControls, &QPushButton::clicked, this, [this] { _setControlsExpanded(false); });
  hideRow->addWidget(hideControls, 0, Qt::AlignLeft);
  _hideControlsRow = hideRow->parentWidget();
  _buildStatusRows(block);
  block->addSpacing(8);

  // Growth or shrinkage of the controls' content, such as the editor gaining lines or status rows
  // appearing, leads to a relayout through `eventFilter`.
  _controlsContent->installEventFilter(this);

  _fold = new ControlsFold(_controlsBlock, kFoldMs, this);
  // When the fold animation ends, the controls have a new natural height, so the scroll area is
  // sized again.
  connect(_fold, &ControlsFold::finished, this, &WorkspaceTab::_relayout);

  // Stretch 1 gives the lower part all the height the controls leave.
  _outer->addWidget(below(this), 1);
}

// ---- updating ---------------------------------------------------------------

void WorkspaceTab::rebuildNow() {
  // A pending queued rebuild is flushed first. `_rebuild` then runs once more in any case, so a
  // rebuild happens even when none was pending.
  if (_rebuilder->pending()) _rebuilder->flush();
  _rebuild();
}

bool WorkspaceTab::isFoldAnimating() const { return _fold->isAnimating(); }

WorkspaceTab::RebuildFlags WorkspaceTab::_beginRebuild() {
  QWidget* win = window();
  // Narrowness follows the window's width, not the tab's. A window of 599 px is narrow; one of 600
  // px is not.
  _isNarrow = (win ? win->width() : width()) < kNarrowWidth;
  // On a wide window the controls are always expanded, so a window that turns narrow again starts
  // with them shown.
  if (!_isNarrow) _controlsExpanded = true;

  RebuildFlags flags;
  // Being signed in needs both the authenticated status and tokens being present.
  flags.signedIn = _auth.status == AuthStatus::authenticated && _auth.tokens != nullptr;
  flags.hasConnection = _connections.active().has_value();
  _statusLine->setText(activeConnectionStatusText(_connections, _auth));
  return flags;
}

void WorkspaceTab::_finishRebuild(bool canRun, bool hasSavedItems, bool offerHide) {
  _runButton->setEnabled(canRun);
  // Paste stays enabled even with an empty clipboard; `_pasteAtSelection` then changes nothing in
  // the editor.
  _pasteButton->setEnabled(true);
  _loadButton->setEnabled(hasSavedItems);
  _updateTextDependent();
  _hideControlsRow->setVisible(_isNarrow && offerHide);
  // Animated, but `_applyFold` jumps when the tab is hidden and does nothing when the fold already
  // matches.
  _applyFold(true);
}

void WorkspaceTab::_updateTextDependent() {
  // Whitespace-only text counts as empty. Save additionally needs the loaded item to still exist.
  const bool hasText = !_editor->toPlainText().trimmed().isEmpty();
  _copyButton->setEnabled(hasText);
  _cutButton->setEnabled(hasText);
  _saveAsButton->setEnabled(hasText);
  _saveButton->setEnabled(hasText && _canSaveExisting());
}

// ---- layout -----------------------------------------------------------------

void WorkspaceTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize can change narrowness, which only a rebuild applies. Heights and margins are redone
  // at once.
  _rebuilder->schedule();
  _relayout();
}

bool WorkspaceTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _controlsContent && event->type() == QEvent::LayoutRequest) {
    // Queued so that the fixed height is set after the content has handled its own layout request,
    // not from inside it.
    QMetaObject::invokeMethod(this, &WorkspaceTab::_relayout, Qt::QueuedConnection);
  } else if (watched == _editor && event->type() == QEvent::FocusIn) {
    // Focusing the editor counts as placing the caret, so the next Paste goes to the cursor.
    _selectionValid = true;
  }
  return QWidget::eventFilter(watched, event);
}

void WorkspaceTab::_relayout() {
  // Resize events can arrive before `_buildUi` has made the widgets.
  if (!_outer) return;
  const int available = height();
  // With a tab height of 400 (below 420), margins become 12/8 and spacing 4; with 420 or more they
  // return to 16 and 8.
  if (available < kTightHeight) {
    _outer->setContentsMargins(12, 8, 12, 8);
    _outer->setSpacing(4);
  } else {
    _outer->setContentsMargins(16, 16, 16, 16);
    _outer->setSpacing(8);
  }
  // The editor's height is updated first because it changes the content height that
  // `fitControlsHeight` measures.
  _updateEditorHeight();
  // The controls take what they need, limited to a share of a short tab;
  // they never push what stands below out of the tab: on a cramped window
  // the controls scroll instead.
  const QMargins m = _outer->contentsMargins();
  const int wanted = fitControlsHeight(_controlsScroll, _controlsContent, width() - m.left() - m.right(), available,
                                       kCappedHeight, _metrics.controlsShare, m.top() + m.bottom(),
                                       _outer->spacing(), _metrics.minBelowHeight);
  // Skipped when unchanged, so a relayout that finds the same height triggers no further resize.
  if (_controlsScroll->height() != wanted || _controlsScroll->minimumHeight() != wanted)
    _controlsScroll->setFixedHeight(wanted);
}

void WorkspaceTab::_setControlsExpanded(bool expanded) {
  _controlsExpanded = expanded;
  // The new state takes effect through the rebuild's `_applyFold`. On a wide window
  // `_beginRebuild` sets it back to true.
  _rebuild();
}

// Shows or folds the controls block; the change animates its height.
void WorkspaceTab::_applyFold(bool animate) {
  // Only a narrow window with folded controls hides the block; "Edit …" shows exactly then.
  const bool show = !_isNarrow || _controlsExpanded;
  _editRow->setVisible(!show);
  if (show == _fold->shown()) return;
  // The full height is measured at the content's current width, with at least 1 px so that a tab
  // not yet laid out still gets a height.
  const int full = _controlsBlock->layout()->totalHeightForWidth(std::max(_controlsContent->width(), 1));
  // The animation runs only when asked for and the tab is visible; otherwise the block jumps to
  // its final state.
  _fold->setShown(show, animate && isVisible(), full);
}

// ---- editor -----------------------------------------------------------------

void WorkspaceTab::_onEditorTextChanged() {
  // A programmatic change stores its own text afterwards, as `_replaceEditorText` does.
  if (_settingText) return;
  _storeText(_editor->toPlainText());
  _updateTextDependent();
  _updateEditorHeight();
}

void WorkspaceTab::_replaceEditorText(const QString& text, bool keepUndo) {
  _settingText = true;
  // An edit block over the whole document makes the replacement a single undo step. `setPlainText`
  // instead clears the undo history.
  if (keepUndo) {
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
  // Stored and refreshed here because `_onEditorTextChanged` ignored the change.
  _storeText(_editor->toPlainText());
  _updateTextDependent();
  _updateEditorHeight();
}

void WorkspaceTab::_storeTextAndRebuild() {
  _storeText(_editor->toPlainText());
  _rebuild();
}

void WorkspaceTab::_copySelectionOrAll() { copySelectionOrAll(*_editor, _selectionValid); }

void WorkspaceTab::_cutSelectionOrAll() {
  // Cut on an empty editor does nothing. The text is still stored and the tab rebuilt in every
  // case.
  if (!_editor->toPlainText().isEmpty()) {
    _settingText = true;
    cutSelectionOrAll(*_editor, _selectionValid);
    _settingText = false;
    // The caret the cut or paste leaves behind counts as placed by the user.
    _selectionValid = true;
  }
  _storeTextAndRebuild();
}

void WorkspaceTab::_pasteAtSelection() {
  if (!QApplication::clipboard()->text().isEmpty()) {
    _settingText = true;
    pasteAtSelection(*_editor, _selectionValid);
    _settingText = false;
    _selectionValid = true;
  }
  _storeTextAndRebuild();
}

// ---- saved items --------------------------------------------------------------

bool WorkspaceTab::_canSaveExisting() const { return _loadedId && _savedItems().itemById(*_loadedId).has_value(); }

QCoro::Task<> WorkspaceTab::_itemLoaded(SavedItem item) {
  Q_UNUSED(item);
  co_return;
}

QCoro::Task<> WorkspaceTab::_loadDialog() {
  // The tab can be destroyed while a dialog is awaited. `self` is checked before any member is
  // used after an await.
  QPointer<WorkspaceTab> self(this);
  // The dialog can change the loaded id while it is open. The change is applied only while the tab
  // exists, and it refreshes Save's state.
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
  if (!self || !picked) co_return;
  // A loaded item replaces the text without an undo step, with the caret at the end.
  _replaceEditorText(picked->text, false);
  _loadedId = picked->id;
  _rebuild();
  // The derived hook runs after the rebuild, with the loaded item's id already set.
  co_await _itemLoaded(*picked);
}

QCoro::Task<> WorkspaceTab::_saveAsDialog() {
  QPointer<WorkspaceTab> self(this);
  const QString text = _editor->toPlainText();
  // The current text reaches the controller before the dialog opens, so it is not lost if the tab
  // goes away meanwhile.
  _storeText(text);
  const SavedItemTexts texts = _savedItemTexts();
  const SavedItemsServices services{&_services.preferences(), &_connections, &_savedItems()};
  const std::optional<QString> active = _connections.activeId();
  const std::optional<SavedItem> saved = co_await saveItemAs(this, texts, services, active, _loadedId, text);
  if (!self || !saved) co_return;
  _loadedId = saved->id;
  _rebuild();
}

QCoro::Task<> WorkspaceTab::_saveExisting() {
  QPointer<WorkspaceTab> self(this);
  const QString text = _editor->toPlainText();
  _storeText(text);
  const SavedItemTexts texts = _savedItemTexts();
  // Overwriting needs only the saved items, so the preferences and connections are passed as null.
  const SavedItemsServices services{nullptr, nullptr, &_savedItems()};
  co_await saveExistingItem(this, texts, services, _loadedId, text);
  // The tab rebuilds whenever it still exists after the await, so Save's state follows the
  // outcome.
  if (self) _rebuild();
}

}  // namespace tavrel
