#pragma once
// What the Query and Search tabs add to the workspace skeleton: the editor
// that grows to six lines, the toolbar's further buttons (Raw JSON, Format,
// Unformat, row height, export), the progress indicator, the error line, the
// results below the controls and the record actions of the grid. A tab
// derives from it, builds its toolbar from the shared buttons, hands in its
// results widget and keeps its controller's state in step through the hooks
// below.
#include "results/result_row.h"
#include "results_view/results_toolbar.h"
#include "screens/workspace/workspace_tab.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

namespace tavrel {

struct WorkspaceScreenTexts {
  QString title;           // "Query"
  QString namePrefix;      // object names: "<prefix>Editor", "<prefix>Error", …
  QString editButtonText;  // "Edit query"
  QString editorHint;      // shown while the editor is empty
  QString loadTooltip;     // "Load query"
  QString rowHeightKey;    // "query.row_height.v1"
  bool monospaceError = false;
};

class WorkspaceScreen : public WorkspaceTab {
  Q_OBJECT
 public:
  static constexpr double kControlsShare = 0.45;
  static constexpr int kEditorMaxLines = 6;
  static constexpr int kMinResultsHeight = 160;

  ~WorkspaceScreen() override;

  // View state, for tests.
  double rowHeight() const { return _rowHeight; }

 protected:
  WorkspaceScreen(Services& services, WorkspaceScreenTexts texts, QWidget* parent);

  // Builds the controls around `toolbar` and puts `results` below them;
  // the editor starts with `text`. Called once by the tab's constructor,
  // which then starts listening and calls _startUp().
  void _buildUi(const QString& text, const PartBuilder& toolbar, const PartBuilder& results);
  // Reads the stored row height and rebuilds; the end of construction.
  void _startUp();

  // ---- hooks ----
  virtual QString _formatted(const QString& text, bool pretty) const = 0;
  virtual void _showRawJson() = 0;
  // Throws StateError, with the refusal text, unless the rows on screen came
  // from the active connection (with the same instance).
  virtual void _checkResultsConnection() const = 0;
  // The org deleted the record with this id.
  virtual void _recordDeleted(const QString& id) { Q_UNUSED(id); }

  // The shared buttons' states, "Hide controls", the progress indicator,
  // the error line (shown when `error` holds a value), the fold and the
  // controls' height.
  void _finishRebuild(const RebuildFlags& flags, bool canRun, bool hasRows, bool running,
                      bool hasRawJson, bool hasSavedItems, const std::optional<QString>& error);

  void _buildStatusRows(QVBoxLayout* block) override;
  void _updateTextDependent() override;
  void _updateEditorHeight() override;

  void _loadRowHeight();
  void _saveRowHeight(double height);
  void _chooseRowHeight(double height);

  void _format(bool pretty);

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

  const WorkspaceScreenTexts _texts;

  // View state.
  double _rowHeight = kDefaultRowHeight;

  // Widgets.
  QWidget* _spinnerRow = nullptr;
  QPointer<QWidget> _spinner;
  QWidget* _errorRow = nullptr;
  QLabel* _errorLabel = nullptr;

  // The further toolbar buttons, made by the constructor; the tab places them.
  QToolButton* _rawJsonButton = nullptr;
  QToolButton* _formatButton = nullptr;
  QToolButton* _unformatButton = nullptr;
  RowHeightMenuButton* _rowHeightButton = nullptr;
  ExportMenu* _exportMenu = nullptr;
  // What _buildUi put below the controls: the rows an export is made of.
  QWidget* _resultsArea = nullptr;
};

}  // namespace tavrel
