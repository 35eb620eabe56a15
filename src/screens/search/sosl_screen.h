#pragma once
// The Search tab: the connection picker and its status line, the SOSL
// editor, the toolbar (Run, Raw JSON, clipboard, Format, saved searches, row
// height, export) and the results grid. The search, its text and its rows
// live in the shared SoslController, so they survive tab switches; the tab
// keeps only its view state.
#include "screens/workspace/workspace_screen.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace tavrel {

class ResizableResultsGrid;
class SavedSoslController;
class SoslController;
class SoslHighlightController;

class SoslScreen : public WorkspaceScreen {
  Q_OBJECT
 public:
  static constexpr const char* kRowHeightKey = "sosl.row_height.v1";

  explicit SoslScreen(Services& services, QWidget* parent = nullptr);
  ~SoslScreen() override;

  const std::optional<QString>& loadedSearchId() const { return _loadedId; }

 private:
  QWidget* _buildToolbar(QWidget* parent);
  QWidget* _buildResults(QWidget* parent);
  void _rebuild() override;
  void _updateGrid();

  void _storeText(const QString& text) override;
  QString _formatted(const QString& text, bool pretty) const override;
  void _run() override;
  void _showRawJson() override;
  SavedItemsController& _savedItems() const override;
  SavedItemTexts _savedItemTexts() const override;
  void _checkResultsConnection() const override;

  SoslController& _sc;
  SavedSoslController& _savedSearches;

  // Widgets.
  SoslHighlightController* _controller = nullptr;
  ResizableResultsGrid* _grid = nullptr;
};

}  // namespace tavrel
