/*
 * Builds the Apex tab as one widget: the connection picker and status line, the highlighted
 * editor, a toolbar, and an output panel that takes the remaining height. A QueuedRebuild listens
 * to connections, auth, the Apex controller and the saved scripts, and runs _rebuild. _rebuild
 * decides narrow mode from the window's width, sets the buttons, folds or unfolds the controls
 * block through ControlsFold and then calls _relayout. _relayout sizes the scrolling top area
 * against the output. The editor's text is stored in ApexController on each change. The save and
 * load coroutines keep _loadedScriptId, which decides whether Save is enabled.
 */
#include "screens/apex_screen.h"

#include "apex/apex_controller.h"
#include "apex/apex_highlighter.h"
#include "apex/saved_apex_controller.h"
#include "app/services.h"
#include "core/errors.h"
#include "core/json.h"
#include "look/icons.h"
#include "screens/apex_code_editor.h"
#include "screens/workspace_controls.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "widgets/connection_picker.h"
#include "widgets/editor_clipboard.h"
#include "widgets/queued_rebuild.h"
#include "widgets/saved_item_dialogs.h"
#include "widgets/screen_title.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

// Collects the load, rename and save-as dialog texts for scripts.
SavedItemTexts savedScriptTexts() {
  SavedItemTexts t;
  t.loadTitle = QStringLiteral("Saved scripts");
  t.emptyLine = QString();  // Load script is off while there are none
  t.renameTitle = QStringLiteral("Rename script");
  t.saveAsTitle = QStringLiteral("Save script as");
  t.itemIcon = QStringLiteral("code");
  t.sectionsKey = QString::fromLatin1(SavedApexController::kSectionsKey);
  t.subtitle = SavedItemTexts::Subtitle::connection;
  t.saveFailedTitle = QStringLiteral("Could not save the script");
  t.labelledSaveAsName = true;
  return t;
}

// ---- output panel -------------------------------------------------------------

ApexOutputPanel::ApexOutputPanel(ApexController& apex, QWidget* parent)
    : QFrame(parent), _apex(apex), _view(new QPlainTextEdit) {
  setObjectName(QStringLiteral("apexOutputPanel"));
  // The id selector keeps the border and background on this frame and off the QPlainTextEdit
  // inside it, which is also a QFrame.
  setStyleSheet(QStringLiteral("QFrame#apexOutputPanel { border: 1px solid %1; border-radius: 12px; background: %2; }")
                    .arg(theme::cssRgba(theme::outlineVariant, 0.35), theme::surface.name()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  _view->setObjectName(QStringLiteral("apexOutput"));
  // Org text shown as it came: plain, read-only, selectable.
  _view->setReadOnly(true);
  _view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _view->setFrameShape(QFrame::NoFrame);
  _view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
  // With the one-pixel layout margin the text starts 12 pixels in from the frame's edge, matching
  // the editor's kInnerSpacing.
  _view->document()->setDocumentMargin(11);
  QFont mono = _view->font();
  mono.setFamilies({QStringLiteral("monospace")});
  mono.setStyleHint(QFont::Monospace);
  _view->setFont(mono);
  layout->addWidget(_view);
  connect(&_apex, &ApexController::changed, this, &ApexOutputPanel::_update);
  // Called once now so the panel shows the controller's present state, not only its later changes.
  _update();
}

QString ApexOutputPanel::text() const { return _view->toPlainText(); }

// Example: "  {\"a\":1} " trims, decodes and comes back indented by two spaces. "Error: x" or JSON
// that fails to decode comes back exactly as given, untrimmed.
QString ApexOutputPanel::prettyJsonIfPossible(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return text;
  if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('['))) return text;
  const Json decoded = parseJsonOrDiscarded(trimmed.toUtf8());
  if (decoded.is_discarded()) return text;
  return qs(dumpJson(decoded, 2));
}

// The error status wins over any result, and a blank or missing error shows "Unknown error.". Idle
// and done both fall to the result, or to the hint when there is none.
QString ApexOutputPanel::textFor(const ApexController& apex) {
  switch (apex.status()) {
    case ApexStatus::running:
      return QStringLiteral("Running\u2026");
    case ApexStatus::error: {
      const QString error = apex.error().value_or(QString()).trimmed();
      return prettyJsonIfPossible(error.isEmpty() ? QStringLiteral("Unknown error.") : error);
    }
    case ApexStatus::idle:
    case ApexStatus::done:
      break;
  }
  if (!apex.result()) return QStringLiteral("Run anonymous Apex to see the result here.");
  return qs(dumpJson(apex.result()->raw, 2));
}

void ApexOutputPanel::_update() {
  const QString next = textFor(_apex);
  // Comparing first avoids setPlainText on every change signal, which would drop the selection and
  // the undo history.
  if (_view->toPlainText() != next) _view->setPlainText(next);
}

// ---- screen -------------------------------------------------------------------

ApexScreen::ApexScreen(Services& services, QWidget* parent)
    : QWidget(parent),
      _services(services),
      _connections(services.get<ConnectionsController>()),
      _auth(services.get<AuthController>()),
      _apex(services.get<ApexController>()),
      _savedScripts(services.get<SavedApexController>()),
      _health(services.get<ConnectionHealthController>()) {
  setObjectName(QStringLiteral("apexScreen"));
  _buildUi();
  // The rebuilder is made after _buildUi because _rebuild reads and sets the widgets _buildUi
  // creates.
  _rebuilder = new QueuedRebuild(this, [this] { _rebuild(); });
  _rebuilder->listenTo(&_connections);
  _rebuilder->listenTo(&_auth);
  _rebuilder->listenTo(&_apex);
  _rebuilder->listenTo(&_savedScripts);
  // The first rebuild runs directly so the buttons and fold state are right before any signal
  // arrives.
  _rebuild();
}

ApexScreen::~ApexScreen() {
  // Cuts the editor's signals to this tab before the child widgets are torn down, so a textChanged
  // emitted then cannot reach _onEditorTextChanged after this object's own members are gone.
  disconnect(_editor, nullptr, this, nullptr);
  // Stopping the fold keeps its finished signal from calling _relayout during teardown.
  _fold->stop();
}

void ApexScreen::_buildUi() {
  _outer = new QVBoxLayout(this);
  // These are the roomy margins and spacing that _relayout also restores when the tab is tall
  // enough.
  _outer->setContentsMargins(16, 16, 16, 16);
  _outer->setSpacing(8);
  // The top area's height is worked out from the tab's own height on every
  // relayout; as a minimum it would keep a short window from shrinking.
  _outer->setSizeConstraint(QLayout::SetNoConstraint);

  // Below "Edit script": its own gap of 12, then the 8 that end the folded area.
  WorkspaceTop top = buildWorkspaceTop(QStringLiteral("apex"), QStringLiteral("Execute Anonymous Apex"),
                                       QStringLiteral("Edit script"), 12 + 8);
  _topScroll = top.scroll;
  _topContent = top.content;
  _editScriptRow = top.editRow;
  _editScriptButton = top.editButton;
  _editScriptButton->setObjectName(QStringLiteral("editScriptButton"));
  // Expanding only sets the flag; the rebuild it triggers unfolds the controls.
  connect(_editScriptButton, &QPushButton::clicked, this, [this] { _setEditorExpanded(true); });
  _controlsBlock = top.block;
  QVBoxLayout* block = top.blockLayout;

  _picker = new ConnectionPicker(_connections, _auth, _health);
  connect(_picker, &ConnectionPicker::failed, this, [this](const QString& text) {
    // A hidden tab gets no snack bar for a picker failure.
    if (isVisible()) showSnackBar(this, text);
  });
  block->addWidget(connectionField(_picker));

  _statusLine = statusLine(QStringLiteral("apexStatusLine"));
  block->addWidget(spaced(_statusLine, 8));

  // The editor keeps its own spacing, so its gutter reaches the border.
  _editorBox = editorFrame(QStringLiteral("apexEditorBox"), 1);
  // Created without a parent; adding it to the box's layout below makes the box its parent.
  _editor = new ApexCodeEditor;
  new ApexHighlightingController(_editor->document());
  // Each edit stores the text and refreshes the text-dependent buttons at once, without a queued
  // rebuild.
  connect(_editor, &QPlainTextEdit::textChanged, this, &ApexScreen::_onEditorTextChanged);
  _editorBox->layout()->addWidget(_editor);
  // Fixed at the editor's box height plus two pixels, so exactly its kVisibleLines rows show.
  _editorBox->setFixedHeight(_editor->boxHeight() + 2);
  block->addWidget(spaced(_editorBox, 12));

  block->addWidget(spaced(_buildToolbar(), 12));

  auto* hideEditor = foldButton(QStringLiteral("Hide editor"), QStringLiteral("hideEditorButton"));
  connect(hideEditor, &QPushButton::clicked, this, [this] { _setEditorExpanded(false); });
  // The hide row is shown by _rebuild only in narrow mode with an outcome to reveal.
  _hideEditorRow = spaced(hideEditor, 8, Qt::AlignLeft);
  block->addWidget(_hideEditorRow);
  block->addSpacing(8);

  // The filter turns layout requests of the top content into a queued _relayout.
  _topContent->installEventFilter(this);
  _outer->addWidget(_topScroll);

  _fold = new ControlsFold(_controlsBlock, kFoldMs, this);
  // Once the fold ends, the controls block has its final height, so the top area is fitted again.
  connect(_fold, &ControlsFold::finished, this, &ApexScreen::_relayout);

  _output = new ApexOutputPanel(_apex);
  // Stretch 1 gives the output all height that the fixed-height top area leaves.
  _outer->addWidget(_output, 1);
}

QWidget* ApexScreen::_buildToolbar() {
  // The save, save-as and load coroutines are started and left to run, with any failure logged
  // under its prefix.
  _runButton = namedToolbarIcon("runButton", QStringLiteral("play_arrow"), [this] { _run(); }, QStringLiteral("Run"));
  _copyButton = namedToolbarIcon("copyButton", QStringLiteral("content_copy"), [this] { _copySelectionOrAll(); },
                                 QStringLiteral("Copy"));
  _cutButton = namedToolbarIcon("cutButton", QStringLiteral("content_cut"), [this] { _cutSelectionOrAll(); },
                                QStringLiteral("Cut"));
  _pasteButton = namedToolbarIcon("pasteButton", QStringLiteral("content_paste"), [this] { _pasteAtSelection(); },
                                  QStringLiteral("Paste"));
  _saveButton = namedToolbarIcon("saveButton", QStringLiteral("save"),
                                 [this] { logFailures(_saveExisting(), "Save failed:"); }, QStringLiteral("Save"));
  _saveAsButton = namedToolbarIcon("saveAsButton", QStringLiteral("save_as"),
                                   [this] { logFailures(_saveAsDialog(), "Save as failed:"); },
                                   QStringLiteral("Save as"));
  _loadScriptButton = namedToolbarIcon("loadScriptButton", QStringLiteral("folder_open"),
                                       [this] { logFailures(_loadDialog(), "Load script failed:"); },
                                       QStringLiteral("Load script"));
  QFrame* strip = toolbarStrip({
      _runButton,
      toolbarGroup({_copyButton, _cutButton, _pasteButton}),
      toolbarGroup({_saveButton, _saveAsButton, _loadScriptButton}),
  });
  strip->setObjectName(QStringLiteral("apexToolbar"));
  return strip;
}

// ---- updating -------------------------------------------------------------------

void ApexScreen::rebuildNow() {
  // Settles any pending queued rebuild before rebuilding synchronously.
  if (_rebuilder->pending()) _rebuilder->flush();
  _rebuild();
}

bool ApexScreen::isFoldAnimating() const { return _fold->isAnimating(); }

void ApexScreen::_rebuild() {
  QWidget* win = window();
  // The window's width decides, falling back to the tab's own width when there is no window. A
  // wide layout forces the editor expanded, so a later switch to narrow starts with the editor
  // shown.
  _isNarrow = (win ? win->width() : width()) < kNarrowWidth;
  if (!_isNarrow) _editorExpanded = true;

  // Signing in counts only with the authenticated status and tokens present.
  const bool signedIn = _auth.status == AuthStatus::authenticated && _auth.tokens != nullptr;
  const bool hasConnection = _connections.active().has_value();
  _statusLine->setText(activeConnectionStatusText(_connections, _auth));
  _runButton->setEnabled(hasConnection && signedIn && _apex.status() != ApexStatus::running);
  // Paste stays enabled whatever the editor holds.
  _pasteButton->setEnabled(true);
  _loadScriptButton->setEnabled(!_savedScripts.scripts().isEmpty());
  _updateTextDependent();
  _hideEditorRow->setVisible(_isNarrow && (_apex.result().has_value() || _apex.error().has_value()));
  // Called with animate set, but _applyFold animates only while the tab is visible.
  _applyFold(true);
  _relayout();
}

// Follows the editor's text at once, without a rebuild of the tab.
void ApexScreen::_updateTextDependent() {
  // Whitespace-only text counts as empty, so "  \n" disables Copy, Cut and Save as.
  const bool hasText = !_editor->toPlainText().trimmed().isEmpty();
  _copyButton->setEnabled(hasText);
  _cutButton->setEnabled(hasText);
  _saveAsButton->setEnabled(hasText);
  // Save needs a loaded id that the store still holds, so a script deleted elsewhere disables it.
  _saveButton->setEnabled(hasText && _loadedScriptId && _savedScripts.itemById(*_loadedScriptId).has_value());
}

void ApexScreen::_setEditorExpanded(bool expanded) {
  _editorExpanded = expanded;
  _rebuild();
}

void ApexScreen::_applyFold(bool animate) {
  // The controls show when the tab is wide or the editor is expanded; the "Edit script" row is
  // their opposite.
  const bool show = !_isNarrow || _editorExpanded;
  _editScriptRow->setVisible(!show);
  // The row's visibility is set before this return, so it stays right even when the fold is
  // already in place.
  if (show == _fold->shown()) return;
  // The block's natural height at the content's width, at least 1 so a not-yet-shown, zero-width
  // content still gives a valid measure.
  const int full = _controlsBlock->layout()->totalHeightForWidth(std::max(_topContent->width(), 1));
  // A hidden tab jumps to the new state instead of animating.
  _fold->setShown(show, animate && isVisible(), full);
}

void ApexScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A width change can flip narrow mode, so a rebuild is queued, while the heights are fitted
  // again at once.
  _rebuilder->schedule();
  _relayout();
}

bool ApexScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _topContent && event->type() == QEvent::LayoutRequest)
    QMetaObject::invokeMethod(this, &ApexScreen::_relayout, Qt::QueuedConnection);
  return QWidget::eventFilter(watched, event);
}

void ApexScreen::_relayout() {
  const int available = height();
  // A tab lower than kTightHeight gets tighter margins and spacing, leaving more room for the
  // editor and output.
  if (available < kTightHeight) {
    _outer->setContentsMargins(12, 8, 12, 8);
    _outer->setSpacing(4);
  } else {
    _outer->setContentsMargins(16, 16, 16, 16);
    _outer->setSpacing(8);
  }
  // Natural height, limited to a share of a short tab; it never pushes the
  // output out of the tab: on a cramped window the top scrolls instead.
  const QMargins m = _outer->contentsMargins();
  // The width passed is the tab's inner width, and the outer margins and spacing are subtracted
  // from the available height before the top is fitted.
  const int wanted = fitControlsHeight(_topScroll, _topContent, width() - m.left() - m.right(), available,
                                       kCappedHeight, kTopShare, m.top() + m.bottom(), _outer->spacing(),
                                       kMinOutputHeight);
  // Checks the minimum too, so a scroll area whose height matches but was never fixed is still
  // pinned.
  if (_topScroll->height() != wanted || _topScroll->minimumHeight() != wanted) _topScroll->setFixedHeight(wanted);
}

// ---- editor ---------------------------------------------------------------------

void ApexScreen::_onEditorTextChanged() {
  // The controller holds the script so it survives tab switches; the buttons follow the text right
  // away.
  _apex.setApex(_editor->toPlainText());
  _updateTextDependent();
}

void ApexScreen::_copySelectionOrAll() { copySelectionOrAll(*_editor); }

void ApexScreen::_cutSelectionOrAll() {
  // After the cut the text is stored and the tab rebuilt so the button states follow the emptier
  // editor.
  cutSelectionOrAll(*_editor);
  _apex.setApex(_editor->toPlainText());
  _rebuild();
}

void ApexScreen::_pasteAtSelection() {
  // Stored and rebuilt after the paste for the same reason as a cut.
  pasteAtSelection(*_editor);
  _apex.setApex(_editor->toPlainText());
  _rebuild();
}

void ApexScreen::_run() {
  // The editor's text is stored first so the run uses exactly what is shown.
  _apex.setApex(_editor->toPlainText());
  // The run task is not awaited here; a failure is only logged with this prefix.
  logFailures(_apex.run(), "Run failed:");
}

// ---- saved scripts --------------------------------------------------------------

QCoro::Task<> ApexScreen::_loadDialog() {
  QPointer<ApexScreen> self(this);
  // While the dialog is open, renames or deletions can change which script counts as loaded; the
  // callback follows them only while the tab still exists.
  LoadedIdCallback onLoadedIdChanged = [self](std::optional<QString> id) {
    if (self) {
      self->_loadedScriptId = std::move(id);
      self->_updateTextDependent();
    }
  };
  const SavedItemsServices services{&_services.preferences(), &_connections, &_savedScripts};
  const SavedItemTexts texts = savedScriptTexts();
  // Copied before the await so the dialog gets a fixed value.
  const std::optional<QString> loaded = _loadedScriptId;
  const std::optional<SavedApexScript> picked =
      co_await showSavedItemsLoadDialog(this, texts, services, loaded, std::move(onLoadedIdChanged));
  // Nothing changes when the tab is gone or the dialog was closed without a pick.
  if (!self || !picked) co_return;
  _loadedScriptId = picked->id;
  _editor->replaceText(picked->text);
  _apex.setApex(picked->text);
  _rebuild();
  // A script of a connection that is gone keeps the active one.
  const QString connectionId = picked->connectionId.value_or(QString()).trimmed();
  // A script with no connection, or with one that no longer exists, keeps the active connection.
  if (!connectionId.isEmpty() && _connections.connectionById(connectionId)) co_await _makeActive(connectionId);
}

// Switch failures become a snack bar on a tab that still exists instead of escaping to the caller.
QCoro::Task<> ApexScreen::_makeActive(QString connectionId) {
  QPointer<ApexScreen> self(this);
  QString failure;
  try {
    co_await _connections.setActive(std::move(connectionId));
  } catch (...) {
    failure = currentErrorText();
  }
  if (self && !failure.isEmpty()) showSnackBar(this, failure);
}

QCoro::Task<> ApexScreen::_saveAsDialog() {
  QPointer<ApexScreen> self(this);
  // Stored first so the dialog saves the editor's current text, which is then copied into locals
  // before the await.
  _apex.setApex(_editor->toPlainText());
  const SavedItemsServices services{&_services.preferences(), &_connections, &_savedScripts};
  const SavedItemTexts texts = savedScriptTexts();
  const std::optional<QString> active = _connections.activeId();
  const std::optional<QString> loaded = _loadedScriptId;
  const QString apex = _apex.apex();
  const std::optional<SavedApexScript> saved = co_await saveItemAs(this, texts, services, active, loaded, apex);
  // Only a completed save makes the new item the loaded one, which enables Save.
  if (!self || !saved) co_return;
  _loadedScriptId = saved->id;
  _rebuild();
}

QCoro::Task<> ApexScreen::_saveExisting() {
  QPointer<ApexScreen> self(this);
  _apex.setApex(_editor->toPlainText());
  // Saving over a known item needs only the saved-script store, so preferences and connections are
  // left null.
  const SavedItemsServices services{nullptr, nullptr, &_savedScripts};
  const SavedItemTexts texts = savedScriptTexts();
  const std::optional<QString> loaded = _loadedScriptId;
  const QString apex = _apex.apex();
  co_await saveExistingItem(this, texts, services, loaded, apex);
  // The rebuild refreshes Save and Load after the write, but only while the tab still exists.
  if (self) _rebuild();
}

}  // namespace tavrel
