#pragma once
// The skeleton of the workspace tabs (Query, Search, Apex): the title, the
// connection picker with its status line, the framed editor, the toolbar
// with Run, the clipboard buttons and the saved-item buttons, "Hide …" and
// "Edit …" on a narrow window with the 150 ms fold, and the height rules of
// the controls area above what the tab shows below them. A tab derives from
// it, hands in its editor, toolbar and lower part, and keeps its controller
// in step through the hooks below.
#include "screens/workspace/workspace_controls.h"
#include "state/saved_items_controller.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QToolButton;

namespace tavrel {

class ConnectionHealthController;
class QueuedRebuild;
class Services;
struct SavedItemTexts;

struct WorkspaceTabTexts {
  QString title;           // "Query"
  QString namePrefix;      // object names: "<prefix>Screen", "<prefix>StatusLine", …
  QString editButtonText;  // "Edit query"
  QString editButtonName;  // "editButton"
  QString hideButtonText;  // "Hide controls"
  QString hideButtonName;  // "hideControlsButton"
  QString loadTooltip;     // "Load query"
  const char* loadButtonName = "loadButton";
  const char* loadFailedLog = "Load failed:";
};

struct WorkspaceTabMetrics {
  double controlsShare = 0;  // of a short tab, what the controls may take
  int minBelowHeight = 0;    // what the controls always leave below them
  int gapBelowEdit = 0;      // under "Edit …"
  int editorInset = 0;       // between the editor's box and its text
};

class WorkspaceTab : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kNarrowWidth = 600;
  static constexpr int kCappedHeight = 520;
  static constexpr int kTightHeight = 420;
  static constexpr int kFoldMs = 150;

  ~WorkspaceTab() override;

  // View state, for tests.
  bool controlsExpanded() const { return _controlsExpanded; }
  bool isNarrow() const { return _isNarrow; }
  bool isFoldAnimating() const;
  // Runs a pending rebuild now.
  void rebuildNow();

 protected:
  WorkspaceTab(Services& services, WorkspaceTabTexts texts, WorkspaceTabMetrics metrics, QWidget* parent);

  // Makes a part of the tab as a child of `parent`, the place it goes.
  using PartBuilder = std::function<QWidget*(QWidget* parent)>;
  using EditorBuilder = std::function<QPlainTextEdit*(QWidget* parent)>;
  // Builds the controls around the editor that `editor` makes, which starts
  // with `text`, and the toolbar, and puts the part `below` makes under
  // them. Each part is made in its place, so that it takes the tab's style
  // once. Called once by the tab's constructor, which then starts listening
  // and rebuilds.
  void _buildUi(const QString& text, const EditorBuilder& editor, const PartBuilder& toolbar,
                const PartBuilder& below);

  // ---- hooks ----
  // Updates the tab from its controllers; calls _beginRebuild first and
  // _finishRebuild last.
  virtual void _rebuild() = 0;
  // Writes the editor's text to the controller (quietly).
  virtual void _storeText(const QString& text) = 0;
  virtual void _run() = 0;
  // The tab's saved items (queries, searches, scripts) and the texts of their dialogs.
  virtual SavedItemsController& _savedItems() const = 0;
  virtual SavedItemTexts _savedItemTexts() const = 0;
  // After a saved item was loaded into the editor.
  virtual QCoro::Task<> _itemLoaded(SavedItem item);
  // Rows of the controls block below "Hide …", built once.
  virtual void _buildStatusRows(QVBoxLayout* block) { Q_UNUSED(block); }
  // Follows the editor's text at once, without a rebuild of the tab.
  virtual void _updateTextDependent();
  // An editor of a fixed height keeps it.
  virtual void _updateEditorHeight() {}

  struct RebuildFlags {
    bool hasConnection = false;
    bool signedIn = false;
  };
  // Narrow window, controls expanded on a wide one, the status line.
  RebuildFlags _beginRebuild();
  // The shared buttons' states, "Hide …" (offered on a narrow window when
  // `offerHide`), and the fold.
  void _finishRebuild(bool canRun, bool hasSavedItems, bool offerHide);

  // Saved items: the load dialog (a pick fills the editor and becomes the
  // loaded item), Save as (the new item becomes the loaded one) and Save
  // (overwrites the loaded item's text).
  QCoro::Task<> _loadDialog();
  QCoro::Task<> _saveAsDialog();
  QCoro::Task<> _saveExisting();
  // The loaded item still exists.
  bool _canSaveExisting() const;

  void _relayout();
  void _setControlsExpanded(bool expanded);
  void _applyFold(bool animate);

  // Editor actions.
  void _onEditorTextChanged();
  // Replaces the whole text; with `keepUndo` as one undoable edit.
  void _replaceEditorText(const QString& text, bool keepUndo);
  void _copySelectionOrAll();
  void _cutSelectionOrAll();
  void _pasteAtSelection();
  void _storeTextAndRebuild();

  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  Services& _services;
  ConnectionsController& _connections;
  AuthController& _auth;
  ConnectionHealthController& _health;
  const WorkspaceTabTexts _tabTexts;
  const WorkspaceTabMetrics _metrics;
  QueuedRebuild* _rebuilder = nullptr;

  // View state.
  // The saved item last loaded or saved as new; Save overwrites it.
  std::optional<QString> _loadedId;
  bool _controlsExpanded = true;
  bool _isNarrow = false;
  // A caret or selection the user placed; without one Paste appends.
  bool _selectionValid = false;
  bool _settingText = false;

  // Widgets.
  QVBoxLayout* _outer = nullptr;
  QScrollArea* _controlsScroll = nullptr;
  QWidget* _controlsContent = nullptr;
  QWidget* _editRow = nullptr;
  QPushButton* _editButton = nullptr;
  QWidget* _controlsBlock = nullptr;
  ControlsFold* _fold = nullptr;
  ConnectionPicker* _picker = nullptr;
  QLabel* _statusLine = nullptr;
  QFrame* _editorBox = nullptr;
  QPlainTextEdit* _editor = nullptr;
  QWidget* _hideControlsRow = nullptr;

  // The shared toolbar buttons, made by the constructor; the tab places them.
  QToolButton* _runButton = nullptr;
  QToolButton* _copyButton = nullptr;
  QToolButton* _cutButton = nullptr;
  QToolButton* _pasteButton = nullptr;
  QToolButton* _saveButton = nullptr;
  QToolButton* _saveAsButton = nullptr;
  QToolButton* _loadButton = nullptr;
};

}  // namespace tavrel
