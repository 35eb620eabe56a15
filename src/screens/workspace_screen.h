#pragma once
// What the Query and Search tabs have in common: the title, the connection
// picker with its status line, the framed text editor that grows to six
// lines, the toolbar's shared buttons (Run, Raw JSON, clipboard, Format,
// saved items, row height, export), "Hide controls" and "Edit …" on a narrow
// window with the 150 ms fold, the progress indicator, the error line, the
// height rules of the controls area, and the record actions of the grid.
// A tab derives from it, builds its toolbar from the shared buttons, hands in
// its results widget and keeps its controller's state in step through the
// hooks below.
#include "results/result_row.h"
#include "results_view/results_toolbar.h"
#include "screens/workspace_controls.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tavrel {

class AuthController;
class ConnectionHealthController;
class ConnectionPicker;
class ConnectionsController;
class QueuedRebuild;
class SavedItemsController;
class Services;
struct SavedItemTexts;

struct WorkspaceScreenTexts {
  QString title;           // "Query"
  QString namePrefix;      // object names: "<prefix>Editor", "<prefix>Error", …
  QString editButtonText;  // "Edit query"
  QString editorHint;      // shown while the editor is empty
  QString loadTooltip;     // "Load query"
  QString rowHeightKey;    // "query.row_height.v1"
  bool monospaceError = false;
};

class WorkspaceScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kNarrowWidth = 600;
  static constexpr int kCappedHeight = 520;
  static constexpr int kTightHeight = 420;
  static constexpr double kControlsShare = 0.45;
  static constexpr int kEditorMaxLines = 6;
  static constexpr int kMinResultsHeight = 160;
  static constexpr int kFoldMs = 150;

  ~WorkspaceScreen() override;

  // View state, for tests.
  bool controlsExpanded() const { return _controlsExpanded; }
  bool isNarrow() const { return _isNarrow; }
  double rowHeight() const { return _rowHeight; }
  bool isFoldAnimating() const;
  // Runs a pending rebuild now.
  void rebuildNow();

 protected:
  WorkspaceScreen(Services& services, WorkspaceScreenTexts texts, QWidget* parent);

  // Builds the controls around `toolbar` and puts `results` below them;
  // the editor starts with `text`. Called once by the tab's constructor,
  // which then starts listening and calls _startUp().
  void _buildUi(const QString& text, QWidget* toolbar, QWidget* results);
  // Reads the stored row height and rebuilds; the end of construction.
  void _startUp();

  // ---- hooks ----
  // Updates the tab from its controllers; calls _beginRebuild first and
  // _finishRebuild last.
  virtual void _rebuild() = 0;
  // Writes the editor's text to the controller (quietly).
  virtual void _storeText(const QString& text) = 0;
  virtual QString _formatted(const QString& text, bool pretty) const = 0;
  virtual void _run() = 0;
  virtual void _showRawJson() = 0;
  // The tab's saved items (queries, searches) and the texts of their dialogs.
  virtual SavedItemsController& _savedItems() const = 0;
  virtual SavedItemTexts _savedItemTexts() const = 0;
  // Throws StateError, with the refusal text, unless the rows on screen came
  // from the active connection (with the same instance).
  virtual void _checkResultsConnection() const = 0;
  // The org deleted the record with this id.
  virtual void _recordDeleted(const QString& id) { Q_UNUSED(id); }

  struct RebuildFlags {
    bool hasConnection = false;
    bool signedIn = false;
  };
  // Narrow window, controls expanded on a wide one, the status line.
  RebuildFlags _beginRebuild();
  // The shared buttons' states, "Hide controls", the progress indicator,
  // the error line (shown when `error` holds a value), the fold and the
  // controls' height.
  void _finishRebuild(const RebuildFlags& flags, bool canRun, bool hasRows, bool running,
                      bool hasRawJson, bool hasSavedItems, const std::optional<QString>& error);

  // Saved items: the load dialog (a pick fills the editor and becomes the
  // loaded item; the active connection stays), Save as (the new item becomes
  // the loaded one) and Save (overwrites the loaded item's text).
  QCoro::Task<> _loadDialog();
  QCoro::Task<> _saveAsDialog();
  QCoro::Task<> _saveExisting();
  // The loaded item still exists.
  bool _canSaveExisting() const;

  // Follows the editor's text at once, without a rebuild of the tab.
  void _updateTextDependent();
  void _updateEditorHeight();
  void _relayout();
  void _setControlsExpanded(bool expanded);
  void _applyFold(bool animate);

  void _loadRowHeight();
  void _saveRowHeight(double height);
  void _chooseRowHeight(double height);

  // Editor actions.
  void _onEditorTextChanged();
  // Replaces the whole text; with `keepUndo` as one undoable edit.
  void _replaceEditorText(const QString& text, bool keepUndo);
  void _copySelectionOrAll();
  void _cutSelectionOrAll();
  void _pasteAtSelection();
  void _format(bool pretty);
  void _storeTextAndRebuild();

  void _export(ExportFormat format, QStringList columns, Rows rows, const QString& baseName,
               const QString& sheetName);

  // Record actions offered by the grid.
  void _deleteRecord(Row record);
  void _openRecordInSalesforce(Row record);
  void _openRecordIdInSalesforce(QString id);
  // The refusal text of record actions, or none while the rows belong to the
  // active connection.
  std::optional<QString> _resultsRefusal() const;
  // Opens a link for the rows on screen; refused with an alert when they came
  // from another connection.
  void _openResultLink(const std::optional<QUrl>& uri);

  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  Services& _services;
  ConnectionsController& _connections;
  AuthController& _auth;
  ConnectionHealthController& _health;
  const WorkspaceScreenTexts _texts;
  QueuedRebuild* _rebuilder = nullptr;

  // View state.
  // The saved item last loaded or saved as new; Save overwrites it.
  std::optional<QString> _loadedId;
  bool _controlsExpanded = true;
  bool _isNarrow = false;
  double _rowHeight = kDefaultRowHeight;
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
  QWidget* _spinnerRow = nullptr;
  QPointer<QWidget> _spinner;
  QWidget* _errorRow = nullptr;
  QLabel* _errorLabel = nullptr;

  // The shared toolbar buttons, made by the constructor; the tab places them.
  QToolButton* _runButton = nullptr;
  QToolButton* _rawJsonButton = nullptr;
  QToolButton* _copyButton = nullptr;
  QToolButton* _cutButton = nullptr;
  QToolButton* _pasteButton = nullptr;
  QToolButton* _formatButton = nullptr;
  QToolButton* _unformatButton = nullptr;
  QToolButton* _saveButton = nullptr;
  QToolButton* _saveAsButton = nullptr;
  QToolButton* _loadButton = nullptr;
  RowHeightMenuButton* _rowHeightButton = nullptr;
  ExportMenu* _exportMenu = nullptr;
};

}  // namespace tavrel
