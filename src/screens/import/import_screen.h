#pragma once
// The Import tab: the connection and target object chosen in the tab, the
// CSV file, and the cards below them: the file's preview, the column mapping
// with the import toolbar, and the run's results (each card's content is a
// widget of its own). The state lives in an ImportModel that the
// tab shows and rebuilds from; the tab adds the object list, the describe and
// the rules that decide whether an import may run.
#include "connection/salesforce_connection.h"
#include "import/import_model.h"
#include "import/import_run.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace tavrel {

class AuthController;
class ConnectionHealthController;
class ConnectionPicker;
class ConnectionsController;
class ElidedLabel;
class HttpClient;
class ImportMappingCard;
class ImportPreviewCard;
class QueuedRebuild;
class SavedFieldMappingsController;
class Services;
class SObjectNameField;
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

  explicit ImportScreen(Services& services, QWidget* parent = nullptr);
  ~ImportScreen() override;

  // Why an import cannot run now (the first rule that fails), or nullopt.
  static std::optional<QString> disabledReason(const ImportModel& model, bool connectionExists);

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

  // Building the widgets once.
  QWidget* _buildPickerRow();
  QFrame* _buildFilePreviewCard();
  QFrame* _buildMappingCard();
  QFrame* _buildResultsCard();
  QWidget* _buildCardsArea();

  // Bringing them up to date with the state.
  void _rebuild();
  void _rebuildPicker();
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

 private Q_SLOTS:
  // The one place an import starts; the run is wired in here.
  void _onRunImportPressed();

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
  SObjectNameField* _sObjectField = nullptr;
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
  ImportPreviewCard* _preview = nullptr;
  QFrame* _mappingCard = nullptr;
  ImportMappingCard* _mapping = nullptr;
  // The run's results go inside this card, below its title.
  QFrame* _resultsCard = nullptr;

  QueuedRebuild* _rebuilder = nullptr;
};

}  // namespace tavrel
