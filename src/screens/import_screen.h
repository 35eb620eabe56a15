#pragma once
// The Import tab: the connection and target object chosen in the tab, the
// CSV file with its preview, the column mapping with the import toolbar, and
// the frame of the run's results. The state lives in an ImportModel that the
// tab shows and rebuilds from; the tab adds the object list, the describe and
// the rules that decide whether an import may run.
#include "connection/salesforce_connection.h"
#include "import/import_model.h"
#include "import/import_run.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tavrel {

class AuthController;
class ConnectionHealthController;
class ConnectionPicker;
class ConnectionsController;
class ElidedLabel;
class HttpClient;
class QueuedRebuild;
class ResizableResultsGrid;
class SavedFieldMappingsController;
class Services;
class SObjectField;
class TokenStore;

class ImportScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Import (Bulk API 2.0) - CSV";
  // From this width of the cards' area the preview and mapping cards stand
  // side by side above the results card; narrower, the three scroll in a
  // column at fixed heights.
  static constexpr int kWideCardsWidth = 980;
  static constexpr int kPreviewCardHeight = 320;
  static constexpr int kMappingCardHeight = 520;
  static constexpr int kResultsCardHeight = 420;
  // The preview shows this many first rows, and as many of the last ones.
  static constexpr int kPreviewRows = 25;

  explicit ImportScreen(Services& services, QWidget* parent = nullptr);
  ~ImportScreen() override;

  // Why an import cannot run now (the first rule that fails), or nullopt.
  static std::optional<QString> disabledReason(const ImportModel& model, bool connectionExists);
  // The data rows the preview shows: the first 25 and up to 25 last ones.
  static QList<qsizetype> previewRowIndexes(qsizetype rowCount);

  // ---- for tests ----
  ImportModel& model() { return *_model; }
  ImportRun& importRun() { return *_run; }
  bool runEnabled() const;
  bool wideLayout() const { return _wide; }
  QStringList offeredSObjectNames() const;
  void rebuildNow();

 private:
  struct Org {
    ConnectionsController& connections;
    AuthController& auth;
    TokenStore& tokenStore;
    HttpClient& client;
    ConnectionHealthController& health;
  };
  // One row of the mapping list.
  struct MappingRow {
    QWidget* row = nullptr;
    QLabel* header = nullptr;
    QComboBox* field = nullptr;
    QToolButton* remove = nullptr;
    QStringList shownChoices;
  };

  // Building the widgets once.
  QWidget* _buildPickerRow();
  QFrame* _buildFilePreviewCard();
  QFrame* _buildMappingCard();
  QWidget* _buildImportToolbar();
  QFrame* _buildResultsCard();
  QWidget* _buildCardsArea();

  // Bringing them up to date with the state.
  void _rebuild();
  void _rebuildPicker();
  void _rebuildFilePreview();
  void _rebuildMappingCard(bool runEnabled, const std::optional<QString>& reason);
  void _rebuildMappingList();
  void _arrangeCards(int width);

  // First load: adopt the active connection once and load its objects.
  void didChangeDependencies();
  std::optional<SalesforceConnection> _chosenConnection() const;

  // Choices.
  void _onConnectionPicked(const QString& id);
  void _onSObjectTextEdited(const QString& text);
  void _onSObjectChosen(const QString& name);
  void _onSObjectFieldTapped();

  // Requests.
  QCoro::Task<> _loadSObjects();
  QCoro::Task<> _loadDescribe();
  QCoro::Task<> _pickCsvFile();
  QCoro::Task<> _reloadCsvFromDisk();
  QCoro::Task<> _saveExisting();
  QCoro::Task<> _saveAsDialog();
  QCoro::Task<> _loadDialog();
  bool _hasSaveContext() const;

  // Mapping actions.
  void _onFieldChosen(int row, int index);
  void _onExternalIdChosen(int index);
  void _clearMapping();

 private Q_SLOTS:
  // The one place an import starts; the run is wired in here.
  void _onRunImportPressed();
  // The saved-mapping actions; their dialogs are wired in here.
  void _onSaveMappingPressed();
  void _onSaveMappingAsPressed();
  void _onLoadMappingPressed();

 private:
  Services& _services;
  Org _org;
  ImportModel* _model;
  ImportRun* _run;
  SavedFieldMappingsController& _savedMappings;
  // Loads are numbered: only the latest clears its loading flag, and an
  // answer for a connection or object no longer chosen is dropped.
  quint64 _sObjectsLoad = 0;
  quint64 _describeLoad = 0;

  // Widgets.
  ConnectionPicker* _picker = nullptr;
  SObjectField* _sObjectField = nullptr;
  QPushButton* _selectCsv = nullptr;
  QWidget* _pathBox = nullptr;
  ElidedLabel* _pathLabel = nullptr;
  QToolButton* _reloadCsv = nullptr;
  QLabel* _errorLabel = nullptr;

  QWidget* _cardsArea = nullptr;
  QWidget* _widePage = nullptr;
  QScrollArea* _stackedPage = nullptr;
  bool _wide = false;
  bool _arranged = false;

  QFrame* _previewCard = nullptr;
  QLabel* _previewEmpty = nullptr;
  QLabel* _previewHint = nullptr;
  QLabel* _previewCounts = nullptr;
  QVBoxLayout* _previewGridBox = nullptr;
  QPointer<ResizableResultsGrid> _previewGrid;
  QString _previewKey;

  QFrame* _mappingCard = nullptr;
  QWidget* _loadingFields = nullptr;
  QLabel* _mappingHint = nullptr;
  QWidget* _mappingBody = nullptr;
  QComboBox* _externalIdBox = nullptr;
  QLineEdit* _noExternalIds = nullptr;
  QWidget* _externalIdField = nullptr;
  QLabel* _mappedCount = nullptr;
  QScrollArea* _mappingScroll = nullptr;
  QVBoxLayout* _mappingRowsLayout = nullptr;
  QList<MappingRow> _mappingRows;
  QStringList _shownHeaders;
  QStringList _shownMappableNames;
  QStringList _shownExternalIds;
  std::shared_ptr<const SObjectDescribe> _shownDescribe;

  QCheckBox* _strict = nullptr;
  QToolButton* _runImport = nullptr;
  QToolButton* _autoMap = nullptr;
  QToolButton* _clearMappingButton = nullptr;
  QToolButton* _save = nullptr;
  QToolButton* _saveAs = nullptr;
  QToolButton* _loadMapping = nullptr;
  QLabel* _reasonLine = nullptr;

  // The run's results go inside this card, below its title.
  QFrame* _resultsCard = nullptr;

  QueuedRebuild* _rebuilder = nullptr;
};

}  // namespace tavrel
