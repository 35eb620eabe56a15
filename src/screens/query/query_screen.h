#pragma once
// The Query tab: the connection picker and its status line, the SOQL editor,
// the toolbar (modes, Run, clipboard, Format, saved queries, row height,
// Load more, export) and the results (the grid, or the JSON viewer in the
// plan and Tooling modes). The query itself, its mode and its results live
// in the shared QueryController, so they survive tab switches; the tab keeps
// only its view state.
#include "results/result_row.h"
#include "screens/workspace/workspace_screen.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class QCheckBox;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace tavrel {

class JsonTreeViewer;
class QueryController;
class ResizableResultsGrid;
class SavedQueriesController;
class SoqlHighlightController;

class QueryScreen : public WorkspaceScreen {
  Q_OBJECT
 public:
  static constexpr const char* kRowHeightKey = "query.row_height.v1";

  explicit QueryScreen(Services& services, QWidget* parent = nullptr);
  ~QueryScreen() override;

  const std::optional<QString>& loadedQueryId() const { return _loadedId; }

 private:
  QWidget* _buildToolbar(QWidget* parent);
  QWidget* _buildResults(QWidget* parent);
  // The JSON viewer of Tooling API and Explain answers, made when first
  // shown: the first frame of the tab does not need it.
  JsonTreeViewer* _jsonViewer();
  void _rebuild() override;
  void _updateResults();
  void _updateGrid();

  void _onQueryControllerChanged();
  void seeState();

  void _storeText(const QString& text) override;
  QString _formatted(const QString& text, bool pretty) const override;
  void _run() override;
  void _showRawJson() override;
  QCoro::Task<> _showRawJsonWhenReady();
  SavedItemsController& _savedItems() const override;
  SavedItemTexts _savedItemTexts() const override;
  void _checkResultsConnection() const override;
  void _recordDeleted(const QString& id) override;

  void _loadMore();

  // Record actions only the Query tab offers.
  void _showRecordDetails(QStringList columns, Row record);
  void _openObjectFieldsInSalesforce(Row record);
  // The Tooling or plan view of a large result: the text indented and decoded
  // on the thread pool; dropped when another result is shown first.
  QCoro::Task<> _showRawPagesInBackground(QString key);

  QueryController& _qc;
  SavedQueriesController& _savedQueries;

  // View state.
  QString _shownRawKey;

  // Widgets.
  SoqlHighlightController* _controller = nullptr;
  QCheckBox* _explain = nullptr;
  QCheckBox* _tooling = nullptr;
  QToolButton* _loadMoreButton = nullptr;
  QStackedWidget* _results = nullptr;
  QWidget* _gridPage = nullptr;
  ResizableResultsGrid* _grid = nullptr;
  QLabel* _hint = nullptr;
  JsonTreeViewer* _viewer = nullptr;
};

}  // namespace tavrel
