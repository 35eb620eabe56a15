#pragma once
// What the Import tab's "Mapping" card holds below its title: the External
// ID choice with the count of mapped columns, a row per CSV column with its
// target field, and the import toolbar (strict mapping, run, auto-map,
// clear, and the saved mappings). It edits the tab's ImportModel; the tab
// rebuilds it whenever the model changes and starts the run when Run is
// pressed.
#include "import/import_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tavrel {

class ConnectionsController;
class SavedFieldMappingsController;
class Services;

class ImportMappingCard : public QWidget {
  Q_OBJECT
 public:
  ImportMappingCard(Services& services, ImportModel* model, QWidget* parent = nullptr);

  // `runEnabled` and `reason` are the tab's verdict on whether an import may
  // run now, and why not.
  void rebuild(bool runEnabled, const std::optional<QString>& reason);

 Q_SIGNALS:
  void runPressed();

 private:
  // One row of the mapping list.
  struct MappingRow {
    QWidget* row = nullptr;
    QLabel* header = nullptr;
    QComboBox* field = nullptr;
    QToolButton* remove = nullptr;
    QStringList shownChoices;
  };

  QWidget* _buildImportToolbar();
  void _rebuildMappingList();

  QCoro::Task<> _saveExisting();
  QCoro::Task<> _saveAsDialog();
  QCoro::Task<> _loadDialog();
  bool _hasSaveContext() const;

  // Mapping actions.
  void _onFieldChosen(int row, int index);
  void _onExternalIdChosen(int index);
  void _clearMapping();

 private Q_SLOTS:
  // The saved-mapping actions; their dialogs are wired in here.
  void _onSaveMappingPressed();
  void _onSaveMappingAsPressed();
  void _onLoadMappingPressed();

 private:
  Services& _services;
  ConnectionsController& _connections;
  ImportModel* _model;
  SavedFieldMappingsController& _savedMappings;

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
};

}  // namespace tavrel
