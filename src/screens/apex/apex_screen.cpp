/*
 * Builds the Apex tab on the shared WorkspaceTab base. The constructor hands the base three
 * factories: one for the highlighted code editor, one for the toolbar and one for the output
 * panel. ApexOutputPanel follows ApexController's changed signal and rewrites its read-only view
 * only when the text it derives differs. The base's rebuilder listens to the Apex controller and
 * the saved-script store. Each queued _rebuild tells the base whether Run is possible, whether any
 * saved script exists and whether there is an outcome to show. Loading a saved script can also
 * switch the active connection.
 */
#include "screens/apex/apex_screen.h"

#include "apex/apex_controller.h"
#include "apex/apex_highlighter.h"
#include "apex/saved_apex_controller.h"
#include "core/detached.h"
#include "core/errors.h"
#include "core/json.h"
#include "look/icons.h"
#include "screens/apex/apex_code_editor.h"
#include "screens/workspace/workspace_controls.h"
#include "services/services.h"
#include "state/connections_controller.h"
#include "widgets/connection_picker.h"
#include "widgets/editor_clipboard.h"
#include "widgets/queued_rebuild.h"
#include "widgets/saved_item_dialogs.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

// Collects the load, rename and save-as dialog texts that the base's saved-item dialogs show for
// scripts.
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
  // The object name matches the selector given to cardStyle, so the card's border and background
  // apply to this frame and not to the QPlainTextEdit inside it, which is a QFrame too.
  setObjectName(QStringLiteral("apexOutputPanel"));
  setStyleSheet(theme::cardStyle(QStringLiteral("QFrame#apexOutputPanel"), theme::surface.name(),
                                 theme::cssRgba(theme::outlineVariant, 0.35)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  _view->setObjectName(QStringLiteral("apexOutput"));
  // Org text shown as it came: plain, read-only, selectable.
  _view->setReadOnly(true);
  _view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  theme::makeBareEditor(_view);
  // With the layout's one-pixel margin this puts the text 12 pixels in from the frame's edge, the
  // same as the editor's kInnerSpacing.
  _view->document()->setDocumentMargin(11);
  QFont mono = _view->font();
  mono.setFamilies({QStringLiteral("monospace")});
  mono.setStyleHint(QFont::Monospace);
  _view->setFont(mono);
  layout->addWidget(_view);
  // The direct _update after connecting shows the controller's present state at once instead of
  // waiting for its next change.
  connect(&_apex, &ApexController::changed, this, &ApexOutputPanel::_update);
  _update();
}

QString ApexOutputPanel::text() const { return _view->toPlainText(); }

// Example: "  [1,2] " trims to "[1,2]", decodes and comes back indented. "Error: {x}" starts with
// 'E' and is returned as it was. A blank text or one that fails to decode is returned untrimmed.
QString ApexOutputPanel::prettyJsonIfPossible(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return text;
  if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('['))) return text;
  const Json decoded = parseJsonOrDiscarded(trimmed.toUtf8());
  if (decoded.is_discarded()) return text;
  return qs(dumpJson(decoded, 2));
}

// The error status is checked before any result, and a missing or blank error becomes "Unknown
// error.". Idle and done both fall through to the result, so a finished run with no result still
// shows the hint.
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
  // Comparing first leaves the view alone when nothing changed, since setPlainText clears the
  // selection and the undo history.
  const QString next = textFor(_apex);
  if (_view->toPlainText() != next) _view->setPlainText(next);
}

// ---- screen -------------------------------------------------------------------

namespace {

WorkspaceTabTexts apexTexts() {
  WorkspaceTabTexts t;
  t.title = QStringLiteral("Execute Anonymous Apex");
  t.namePrefix = QStringLiteral("apex");
  t.editButtonText = QStringLiteral("Edit script");
  t.editButtonName = QStringLiteral("editScriptButton");
  t.hideButtonText = QStringLiteral("Hide editor");
  t.hideButtonName = QStringLiteral("hideEditorButton");
  t.loadTooltip = QStringLiteral("Load script");
  t.loadButtonName = "loadScriptButton";
  t.loadFailedLog = "Load script failed:";
  return t;
}

}  // namespace

// The metrics give the top area 65% of a short tab and keep at least 120 pixels for the output.
ApexScreen::ApexScreen(Services& services, QWidget* parent)
    : WorkspaceTab(services, apexTexts(),
                   // Below "Edit script": its own gap of 12, then the 8 that
                   // end the folded area. The editor keeps its own spacing,
                   // so its gutter reaches the border.
                   WorkspaceTabMetrics{.controlsShare = kTopShare,
                                       .minBelowHeight = kMinOutputHeight,
                                       .gapBelowEdit = 12 + 8,
                                       .editorInset = 1},
                   parent),
      _apex(services.get<ApexController>()),
      _savedScripts(services.get<SavedApexController>()) {
  // Empty at first, whatever the controller holds.
  ApexCodeEditor* editor = nullptr;
  // The lambda captures the local pointer by reference, so once _buildUi has called it, editor
  // points at the new widget used below.
  const auto makeEditor = [&editor](QWidget* parent) {
    editor = new ApexCodeEditor(parent);
    // The highlighter is attached to the editor's document, so it colours the text whatever sets
    // it.
    new ApexHighlightingController(editor->document());
    return editor;
  };
  _buildUi(
      QString(), makeEditor, [this](QWidget* parent) { return _buildToolbar(parent); },
      [this](QWidget* parent) { return _output = new ApexOutputPanel(_apex, parent); });
  // The frame is fixed at the editor's box height plus two pixels, so the kVisibleLines rows fit
  // whatever the window's size.
  _editorBox->setFixedHeight(editor->boxHeight() + 2);
  // The top area's height is worked out from the tab's own height on every
  // relayout; as a minimum it would keep a short window from shrinking.
  _outer->setSizeConstraint(QLayout::SetNoConstraint);

  // Runs and changes to the saved-script list both queue a rebuild. The direct call below sets the
  // first state without waiting for one.
  _rebuilder->listenTo(&_apex);
  _rebuilder->listenTo(&_savedScripts);
  _rebuild();
}

ApexScreen::~ApexScreen() = default;

QWidget* ApexScreen::_buildToolbar(QWidget* parent) {
  QFrame* strip = toolbarStrip(
      {
      _runButton,
      toolbarGroup({_copyButton, _cutButton, _pasteButton}),
      toolbarGroup({_saveButton, _saveAsButton, _loadButton}),
      },
      parent);
  strip->setObjectName(QStringLiteral("apexToolbar"));
  return strip;
}

// ---- updating -------------------------------------------------------------------

void ApexScreen::_rebuild() {
  const RebuildFlags flags = _beginRebuild();
  // A running script disables Run until its outcome arrives, even with a connection and a sign-in.
  const bool canRun = flags.hasConnection && flags.signedIn && _apex.status() != ApexStatus::running;
  const bool hasOutcome = _apex.result().has_value() || _apex.error().has_value();
  _finishRebuild(canRun, !_savedScripts.scripts().isEmpty(), hasOutcome);
  _relayout();
}

// ---- editor and saved scripts ---------------------------------------------------

void ApexScreen::_storeText(const QString& text) { _apex.setApex(text); }

void ApexScreen::_run() {
  _apex.setApex(_editor->toPlainText());
  // The run is started without being awaited, and a failure is logged with this prefix instead of
  // reaching the caller.
  startDetached(_apex.run(), logFailure("Run failed:"));
}

SavedItemsController& ApexScreen::_savedItems() const { return _savedScripts; }

SavedItemTexts ApexScreen::_savedItemTexts() const { return savedScriptTexts(); }

QCoro::Task<> ApexScreen::_itemLoaded(SavedItem script) {
  // A script of a connection that is gone keeps the active one.
  const QString connectionId = script.connectionId.value_or(QString()).trimmed();
  // A blank or unknown connection id returns at once and leaves the active connection as it is.
  if (connectionId.isEmpty() || !_connections.connectionById(connectionId)) co_return;
  // The guard notes whether the tab outlives the await, so the snack bar is shown only on a tab
  // that still exists.
  QPointer<ApexScreen> self(this);
  QString failure;
  try {
    co_await _connections.setActive(connectionId);
  } catch (...) {
    failure = currentErrorText();
  }
  if (self && !failure.isEmpty()) showSnackBar(this, failure);
}

}  // namespace tavrel
