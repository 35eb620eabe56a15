#pragma once
// The Query tab: the connection picker and its status line, the SOQL editor,
// the toolbar (modes, Run, clipboard, Format, saved queries, row height,
// Load more, export) and the results (the grid, or the JSON viewer in the
// plan and Tooling modes). The query itself, its mode and its results live
// in the shared QueryController, so they survive tab switches; the tab keeps
// only its view state.
#include "results/result_row.h"
#include "results/results_toolbar.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QueryScreenTests;

namespace tavrel {

class AuthController;
class ConnectionHealthController;
class ConnectionPicker;
class ConnectionsController;
class ControlsFold;
class JsonTreeViewer;
class QueryController;
class QueuedRebuild;
class ResizableResultsGrid;
class SavedQueriesController;
class Services;
class SoqlHighlightController;

class QueryScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kNarrowWidth = 600;
  static constexpr int kCappedHeight = 520;
  static constexpr int kTightHeight = 420;
  static constexpr double kControlsShare = 0.45;
  static constexpr int kEditorMaxLines = 6;
  static constexpr int kMinResultsHeight = 160;
  static constexpr int kFoldMs = 150;
  static constexpr const char* kRowHeightKey = "query.row_height.v1";

  explicit QueryScreen(Services& services, QWidget* parent = nullptr);
  ~QueryScreen() override;

  // View state, for tests.
  bool controlsExpanded() const { return _controlsExpanded; }
  bool isNarrow() const { return _isNarrow; }
  double rowHeight() const { return _rowHeight; }
  const std::optional<QString>& loadedQueryId() const { return _loadedQueryId; }
  bool isFoldAnimating() const;
  // Runs a pending rebuild now.
  void rebuildNow();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ::QueryScreenTests;

  void _buildUi();
  QWidget* _buildToolbar();
  void _rebuild();
  void _relayout();
  void _updateTextDependent();
  void _updateEditorHeight();
  void _updateResults();
  void _updateGrid();
  void _setControlsExpanded(bool expanded);
  void _applyFold(bool animate);

  void _onQueryControllerChanged();
  void seeState();
  void _loadRowHeight();
  void _saveRowHeight(double height);
  void _chooseRowHeight(double height);

  // Editor actions.
  void _onEditorTextChanged();
  void _replaceEditorText(const QString& text, bool keepUndo);
  void _copySelectionOrAll();
  void _cutSelectionOrAll();
  void _pasteAtSelection();
  void _format(bool pretty);
  void _storeTextAndRebuild();

  void _run();
  void _loadMore();
  void _export(ExportFormat format);

  // Record actions offered by the grid and the toolbar.
  void _showRecordDetails(QStringList columns, Row record);
  void _showRawJson();
  void _deleteRecord(Row record);
  void _openRecordInSalesforce(Row record);
  void _openRecordIdInSalesforce(QString id);
  void _openObjectFieldsInSalesforce(Row record);
  // Opens a link for the rows on screen; refused with an alert when they came
  // from another connection.
  void _openResultLink(const std::optional<QUrl>& uri);

  // Saved queries.
  QCoro::Task<> _loadQueryDialog();
  QCoro::Task<> _saveAsQueryDialog();
  QCoro::Task<> _saveExistingQuery();

  Services& _services;
  ConnectionsController& _connections;
  AuthController& _auth;
  QueryController& _qc;
  SavedQueriesController& _savedQueries;
  ConnectionHealthController& _health;
  QueuedRebuild* _rebuilder = nullptr;

  // View state.
  std::optional<QString> _loadedQueryId;
  bool _controlsExpanded = true;
  bool _isNarrow = false;
  double _rowHeight = kDefaultRowHeight;
  // A caret or selection the user placed; without one Paste appends.
  bool _selectionValid = false;
  bool _settingText = false;
  QString _shownRawKey;

  // Widgets.
  QVBoxLayout* _outer = nullptr;
  QScrollArea* _controlsScroll = nullptr;
  QWidget* _controlsContent = nullptr;
  QWidget* _editQueryRow = nullptr;
  QPushButton* _editQueryButton = nullptr;
  QWidget* _controlsBlock = nullptr;
  ControlsFold* _fold = nullptr;
  ConnectionPicker* _picker = nullptr;
  QLabel* _statusLine = nullptr;
  QFrame* _editorBox = nullptr;
  QPlainTextEdit* _editor = nullptr;
  SoqlHighlightController* _controller = nullptr;
  QCheckBox* _explain = nullptr;
  QCheckBox* _tooling = nullptr;
  QToolButton* _runButton = nullptr;
  QToolButton* _rawJsonButton = nullptr;
  QToolButton* _copyButton = nullptr;
  QToolButton* _cutButton = nullptr;
  QToolButton* _pasteButton = nullptr;
  QToolButton* _formatButton = nullptr;
  QToolButton* _unformatButton = nullptr;
  QToolButton* _saveButton = nullptr;
  QToolButton* _saveAsButton = nullptr;
  QToolButton* _loadQueryButton = nullptr;
  RowHeightMenuButton* _rowHeightButton = nullptr;
  QToolButton* _loadMoreButton = nullptr;
  ExportMenu* _exportMenu = nullptr;
  QWidget* _hideControlsRow = nullptr;
  QWidget* _spinnerRow = nullptr;
  QPointer<QWidget> _spinner;
  QWidget* _errorRow = nullptr;
  QLabel* _errorLabel = nullptr;
  QStackedWidget* _results = nullptr;
  QWidget* _gridPage = nullptr;
  ResizableResultsGrid* _grid = nullptr;
  QLabel* _hint = nullptr;
  JsonTreeViewer* _viewer = nullptr;
};

}  // namespace tavrel
