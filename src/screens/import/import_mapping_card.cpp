/*
 * Shows the field-mapping part of the import tab: a loading row, a hint, the External ID chooser
 * with a mapped counter, a scrolling list with one row per CSV header, and a toolbar for strict
 * mapping, run, auto-map, clear, save, save as and load. The constructor builds every widget
 * hidden or empty, and rebuild() then reads the ImportModel to set visibility, enabled states and
 * the current choices. Mapping rows are recreated only when the header list changes, and combos
 * are refilled only when their choices change. User picks are written straight to the model, while
 * save and load run as detached coroutines that open dialogs and hold a QPointer to the card
 * across each await.
 */
#include "screens/import/import_mapping_card.h"

#include "core/detached.h"
#include "import/csv_reader.h"
#include "import/saved_field_mappings.h"
#include "screens/import/saved_mapping_dialogs.h"
#include "screens/workspace/workspace_controls.h"
#include "services/services.h"
#include "state/connections_controller.h"
#include "widgets/elided_label.h"
#include "widgets/page_pieces.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrel {

namespace {

// Width range of the External ID box; the counter beside it takes the space that is left.
constexpr int kExternalIdMinWidth = 220;
constexpr int kExternalIdMaxWidth = 360;

// Small wrapped text in the app's own wording, used for the line that says why Run is disabled.
QLabel* smallText(const QString& text, const QString& objectName) {
  QLabel* label = plainLabel(text, objectName, LabelText::appOwn);
  theme::setFontRole(label, theme::FontRole::bodySmall);
  label->setWordWrap(true);
  return label;
}

// Thin 1×22 divider placed between icons inside a toolbar group.
QFrame* verticalRule() {
  auto* rule = new QFrame;
  rule->setFixedSize(1, 22);
  rule->setStyleSheet(theme::dividerStyle(theme::outlineVariant.name()));
  return rule;
}

QFrame* horizontalRule() {
  auto* rule = new QFrame;
  rule->setFixedHeight(1);
  rule->setStyleSheet(theme::dividerStyle(theme::outlineVariant.name()));
  return rule;
}

// A frameless combo whose content never widens its row: with the Ignored horizontal policy the
// layout decides its width.
QComboBox* outlinedCombo(const QString& objectName) {
  auto* combo = new QComboBox;
  combo->setObjectName(objectName);
  combo->setFrame(false);
  // Long names are cut instead of widening the row.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Keeps room for at least six characters before the text is cut.
  combo->setMinimumContentsLength(6);
  combo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return combo;
}

// True when at least one entry has a target that is present and not blank; this gates saving.
bool hasNonBlankTarget(const ColumnMapping& mapping) {
  return std::any_of(mapping.entries().cbegin(), mapping.entries().cend(),
                     [](const ColumnMapping::Entry& e) { return !isMissingOrBlankText(e.target); });
}

// Counts any target that is present, even a blank one, so Clear stays enabled for blank targets
// too.
bool hasAnyTarget(const ColumnMapping& mapping) {
  return std::any_of(mapping.entries().cbegin(), mapping.entries().cend(),
                     [](const ColumnMapping::Entry& e) { return e.target.has_value(); });
}

}  // namespace

// Everything is built here once; the loading row and the mapping body start hidden until rebuild()
// finds a reason to show them.
ImportMappingCard::ImportMappingCard(Services& services, ImportModel* model, QWidget* parent)
    : QWidget(parent),
      _services(services),
      _connections(services.get<ConnectionsController>()),
      _model(model),
      _savedMappings(services.get<SavedFieldMappingsController>()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  _loadingFields = new QWidget;
  _loadingFields->setObjectName(QStringLiteral("importLoadingFields"));
  auto* loadingRow = new QHBoxLayout(_loadingFields);
  loadingRow->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new Spinner;
  spinner->setFixedSize(18, 18);
  loadingRow->addWidget(spinner);
  loadingRow->addWidget(
      plainLabel(QStringLiteral("Loading fields…"), QStringLiteral("importLoadingFieldsText"), LabelText::appOwn), 1);
  // Shown only while the model reports that the describe is loading.
  _loadingFields->hide();
  column->addWidget(_loadingFields);

  _mappingHint = plainLabel(QString(), QStringLiteral("importMappingHint"), LabelText::appOwn);
  column->addWidget(_mappingHint);

  _mappingBody = new QWidget;
  _mappingBody->setObjectName(QStringLiteral("importMappingBody"));
  auto* body = new QVBoxLayout(_mappingBody);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(8);

  // The External ID row: the box, and the counter to its right.
  auto* idRow = new QHBoxLayout;
  idRow->setSpacing(12);
  _externalIdField = new QWidget;
  _externalIdField->setObjectName(QStringLiteral("importExternalIdBox"));
  _externalIdField->setMinimumWidth(kExternalIdMinWidth);
  _externalIdField->setMaximumWidth(kExternalIdMaxWidth);
  _externalIdField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* idStack = new QVBoxLayout(_externalIdField);
  idStack->setContentsMargins(0, 0, 0, 0);
  const QString idLabel = QStringLiteral("External ID field (required for Upsert)");
  _externalIdBox = outlinedCombo(QStringLiteral("importExternalIdCombo"));
  // activated fires only on a user pick, so the programmatic index changes in rebuild() do not
  // write back to the model.
  connect(_externalIdBox, &QComboBox::activated, this, &ImportMappingCard::_onExternalIdChosen);
  auto* idChoice = new LabelledField(idLabel, _externalIdBox);
  idChoice->setObjectName(QStringLiteral("importExternalIdChoice"));
  idStack->addWidget(idChoice);
  _noExternalIds = new QLineEdit(QStringLiteral("No External ID fields available for this sObject."));
  _noExternalIds->setObjectName(QStringLiteral("importNoExternalIds"));
  _noExternalIds->setReadOnly(true);
  _noExternalIds->setFrame(false);
  theme::setFontRole(_noExternalIds, theme::FontRole::bodySmall);
  auto* idNone = new LabelledField(idLabel, _noExternalIds);
  idNone->setObjectName(QStringLiteral("importExternalIdNone"));
  idStack->addWidget(idNone);
  // With stretch 10 against 1, the box takes most of the row up to its maximum width and the
  // counter gets the rest.
  idRow->addWidget(_externalIdField, 10);
  auto* mapped = new ElidedLabel(QStringLiteral("importMappedCount"));
  theme::setFontRole(mapped, theme::FontRole::bodySmall);
  mapped->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  mapped->setStyleSheet(QStringLiteral("color: %1;").arg(theme::cssRgba(theme::onSurface, 0.7)));
  _mappedCount = mapped;
  idRow->addWidget(_mappedCount, 1);
  body->addLayout(idRow);

  _mappingScroll = new QScrollArea;
  _mappingScroll->setObjectName(QStringLiteral("importMappingList"));
  _mappingScroll->setWidgetResizable(true);
  _mappingScroll->setFrameShape(QFrame::NoFrame);
  auto* rows = new QWidget;
  _mappingRowsLayout = new QVBoxLayout(rows);
  _mappingRowsLayout->setContentsMargins(0, 0, 4, 0);
  _mappingRowsLayout->setSpacing(0);
  // This trailing stretch keeps the rows packed at the top; rows are inserted before it by index.
  _mappingRowsLayout->addStretch(1);
  _mappingScroll->setWidget(rows);
  theme::makeBareScrollArea(_mappingScroll);
  body->addWidget(_mappingScroll, 1);

  body->addWidget(_buildImportToolbar());
  _mappingBody->hide();
  column->addWidget(_mappingBody, 1);
  column->addStretch(0);
}

QWidget* ImportMappingCard::_buildImportToolbar() {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("importToolbar"));
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  _strict = new QCheckBox(QStringLiteral("Strict mapping"));
  _strict->setObjectName(QStringLiteral("importStrictMapping"));
  // clicked comes only from the user, so setChecked() in rebuild() does not reach the model.
  connect(_strict, &QCheckBox::clicked, this, [this](bool checked) { _model->setStrictMapping(checked); });
  _runImport = toolbarIcon(QStringLiteral("play_arrow"), [this] { Q_EMIT runPressed(); }, QStringLiteral("Run import"));
  _runImport->setObjectName(QStringLiteral("importRun"));
  _autoMap = toolbarIcon(QStringLiteral("auto_fix_high"), [this] { _model->autoMapIfPossible(); },
                         QStringLiteral("Auto-map fields"));
  _autoMap->setObjectName(QStringLiteral("importAutoMap"));
  _clearMappingButton = toolbarIcon(QStringLiteral("clear_all"), [this] { _clearMapping(); }, QStringLiteral("Clear mapping"));
  _clearMappingButton->setObjectName(QStringLiteral("importClearMapping"));
  _save = toolbarIcon(QStringLiteral("save"), [this] { _onSaveMappingPressed(); }, QStringLiteral("Save"));
  _save->setObjectName(QStringLiteral("importSaveMapping"));
  _saveAs = toolbarIcon(QStringLiteral("save_as"), [this] { _onSaveMappingAsPressed(); }, QStringLiteral("Save as"));
  _saveAs->setObjectName(QStringLiteral("importSaveMappingAs"));
  _loadMapping = toolbarIcon(QStringLiteral("folder_open"), [this] { _onLoadMappingPressed(); },
                             QStringLiteral("Load mapping"));
  _loadMapping->setObjectName(QStringLiteral("importLoadMapping"));

  // The strict box, Run, the auto-map and clear pair, and the save, save as and load trio become
  // separate groups in one strip.
  column->addWidget(toolbarStrip({
      toolbarGroup({_strict}, 8, 10),
      _runImport,
      toolbarGroup({_autoMap, verticalRule(), _clearMappingButton}),
      toolbarGroup({_save, verticalRule(), _saveAs, verticalRule(), _loadMapping}),
  }));
  // Stays hidden unless Run is disabled and a reason was given.
  _reasonLine = smallText(QString(), QStringLiteral("importDisabledReason"));
  _reasonLine->hide();
  column->addWidget(_reasonLine);
  return holder;
}

// Sets the hint and body from two facts. With no headers the hint says "Select a CSV file first.";
// with headers but no describe it asks for an sObject; with both, the hint hides and the body
// shows.
void ImportMappingCard::rebuild(bool runEnabled, const std::optional<QString>& reason) {
  const ImportModel& m = *_model;
  const bool hasHeaders = !m.headers().isEmpty();
  const std::shared_ptr<const SObjectDescribe>& describe = m.describe();
  _loadingFields->setVisible(m.loadingDescribe());
  _mappingHint->setVisible(!hasHeaders || !describe);
  _mappingHint->setText(!hasHeaders ? QStringLiteral("Select a CSV file first.")
                                    : QStringLiteral("Select a target sObject to load fields."));
  _mappingBody->setVisible(hasHeaders && describe);
  const bool running = m.running();

  // The toolbar.
  const bool hasSaveContext = _hasSaveContext();
  // Saving needs an idle model, a connection, object and describe, and at least one non-blank
  // target.
  const bool hasAnyMapping = !running && hasSaveContext && hasNonBlankTarget(m.mappingBySourceColumn());
  {
    const QSignalBlocker block(_strict);
    _strict->setChecked(m.strictMapping());
  }
  _strict->setEnabled(!running);
  setToolbarIconBusy(_runImport, running);
  _runImport->setEnabled(runEnabled);
  // The reason replaces the tooltip only when Run is disabled and a reason exists.
  const QString runTip = !runEnabled && reason ? *reason : QStringLiteral("Run import");
  _runImport->setToolTip(runTip);
  _autoMap->setEnabled(!running && hasHeaders && describe != nullptr);
  _clearMappingButton->setEnabled(!running && hasAnyTarget(m.mappingBySourceColumn()));
  // Save overwrites the active saved mapping, so it also needs an active id; Save as does not.
  _save->setEnabled(hasAnyMapping && m.activeSavedMappingId().has_value());
  _saveAs->setEnabled(hasAnyMapping);
  // The trimmed object is matched exactly against each saved mapping's sobject, so Load is enabled
  // only if one was saved for this object.
  const QString object = m.selectedSObject() ? trimText(*m.selectedSObject()) : QString();
  const QList<SavedFieldMapping> saved = _savedMappings.mappings();
  const bool anySaved = std::any_of(saved.cbegin(), saved.cend(),
                                    [&object](const SavedFieldMapping& s) { return s.sobject == object; });
  _loadMapping->setEnabled(!running && hasSaveContext && anySaved);
  _reasonLine->setVisible(!runEnabled && reason.has_value());
  _reasonLine->setText(!runEnabled && reason ? *reason : QString());

  // The toolbar above is always updated; the External ID box and the rows are touched only when
  // the body is visible, which also ensures a describe before it is dereferenced.
  if (!hasHeaders || !describe) return;

  // The External ID box and the counter.
  const QList<SObjectFieldDescribe> candidates = externalIdFields(*describe);
  QStringList candidateNames;
  for (const SObjectFieldDescribe& field : candidates) candidateNames.append(field.name);
  // Hides or shows the widget holding each control, so only one of the two labelled boxes appears.
  _externalIdBox->parentWidget()->setVisible(!candidates.isEmpty());
  _noExternalIds->parentWidget()->setVisible(candidates.isEmpty());
  // Refilling only on change keeps the combo from being cleared on every rebuild.
  if (candidateNames != _shownExternalIds) {
    const QSignalBlocker block(_externalIdBox);
    _externalIdBox->clear();
    _externalIdBox->addItems(candidateNames);
    _shownExternalIds = candidateNames;
  }
  {
    const QSignalBlocker block(_externalIdBox);
    // If there is no External ID field, or it is not among the candidates, indexOf gives −1 and
    // the combo shows no selection.
    _externalIdBox->setCurrentIndex(m.externalIdField() ? candidateNames.indexOf(*m.externalIdField()) : -1);
  }
  _externalIdBox->setEnabled(!m.running());
  // The cast holds because _mappedCount was created as an ElidedLabel in the constructor.
  static_cast<ElidedLabel*>(_mappedCount)
      ->setFullText(QStringLiteral("Mapped: %1 / %2").arg(m.mappedCount()).arg(m.headers().size()));

  _rebuildMappingList();
}

// Called only from rebuild() after headers and a describe were confirmed, so *describe is valid
// here.
void ImportMappingCard::_rebuildMappingList() {
  const ImportModel& m = *_model;
  const QStringList& headers = m.headers();
  const std::shared_ptr<const SObjectDescribe>& describe = m.describe();
  // Mappable names are cached per describe pointer and recomputed only when a different describe
  // arrives.
  if (describe != _shownDescribe) {
    _shownMappableNames = mappableFieldNames(*describe);
    _shownDescribe = describe;
  }
  // Any change to the header list discards all rows. Each old row leaves the layout and hides at
  // once but is deleted later, so a row whose own button started this rebuild is not destroyed
  // mid-event.
  if (headers != _shownHeaders) {
    for (const MappingRow& row : std::as_const(_mappingRows)) {
      _mappingRowsLayout->removeWidget(row.row);
      row.row->hide();
      row.row->deleteLater();
    }
    _mappingRows.clear();
    for (int i = 0; i < headers.size(); ++i) {
      MappingRow row;
      row.row = new QWidget;
      row.row->setObjectName(QStringLiteral("importMappingRow%1").arg(i));
      auto* lines = new QVBoxLayout(row.row);
      lines->setContentsMargins(0, 0, 0, 0);
      lines->setSpacing(0);
      // A rule separates each row from the one above it; the first row has none.
      if (i > 0) lines->addWidget(horizontalRule());
      auto* line = new QHBoxLayout;
      line->setContentsMargins(0, 4, 0, 4);
      line->setSpacing(8);
      auto* header = new ElidedLabel(QStringLiteral("importMappingHeader"));
      theme::setFontRole(header, theme::FontRole::titleSmall, QFont::DemiBold);
      header->setFullText(headers[i]);
      row.header = header;
      line->addWidget(header, 1);
      row.field = outlinedCombo(QStringLiteral("importMappingField"));
      // The lambda keeps only the row index; the header is looked up in _shownHeaders when the
      // pick arrives.
      connect(row.field, &QComboBox::activated, this, [this, i](int index) { _onFieldChosen(i, index); });
      auto* fieldBox = new LabelledField(QStringLiteral("Field"), row.field);
      fieldBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      line->addWidget(fieldBox, 1);
      row.remove = toolbarIcon(QStringLiteral("close"), [this, i] {
        // The index is checked because a discarded row can still deliver a click before it is
        // deleted.
        if (i < _shownHeaders.size()) _model->removeMapping(_shownHeaders[i]);
      }, QStringLiteral("Remove mapping"));
      row.remove->setObjectName(QStringLiteral("importRemoveMapping"));
      line->addWidget(row.remove);
      lines->addLayout(line);
      // Inserting at i places row i before the trailing stretch.
      _mappingRowsLayout->insertWidget(i, row.row);
      _mappingRows.append(row);
    }
    _shownHeaders = headers;
  }

  // Item 0 of each combo is "—" with empty data, so a choice at position p sits at index p + 1.
  // With choices [Name, Email] and target Email, at is 1 and the index is 2. A blank target, or
  // one that is no longer mappable, gives −1.
  for (int i = 0; i < _mappingRows.size(); ++i) {
    MappingRow& row = _mappingRows[i];
    const QString& header = headers[i];
    const QStringList choices = m.fieldChoices(header, _shownMappableNames);
    // The count check forces the first fill of a new row even when its choices are empty, so "—"
    // is always present.
    if (choices != row.shownChoices || row.field->count() == 0) {
      const QSignalBlocker block(row.field);
      row.field->clear();
      row.field->addItem(QStringLiteral("—"), QString());
      for (const QString& name : choices) row.field->addItem(name, name);
      row.shownChoices = choices;
    }
    const std::optional<QString> target = m.mappingBySourceColumn().target(header);
    int index = -1;
    if (target && !target->isEmpty() && _shownMappableNames.contains(*target)) {
      const qsizetype at = choices.indexOf(*target);
      if (at >= 0) index = static_cast<int>(at) + 1;
    }
    {
      const QSignalBlocker block(row.field);
      row.field->setCurrentIndex(index);
    }
    row.field->setEnabled(!m.running());
    // Remove is offered only for a row whose target is present and not blank.
    row.remove->setEnabled(!m.running() && !isMissingOrBlankText(target));
  }
}

// ---- mapping actions ------------------------------------------------------------

void ImportMappingCard::_onFieldChosen(int row, int index) {
  // Ignores stale row numbers and a cleared selection; choosing "—" passes an empty string to
  // chooseField.
  if (row >= _mappingRows.size() || row >= _shownHeaders.size() || index < 0) return;
  _model->chooseField(_shownHeaders[row], _mappingRows[row].field->itemData(index).toString());
}

void ImportMappingCard::_onExternalIdChosen(int index) {
  if (index < 0) return;
  _model->setExternalIdField(_externalIdBox->itemText(index));
}

// Every header stays in the mapping, without a target.
void ImportMappingCard::_clearMapping() {
  // Headers are collected first because removeMapping changes the entries being iterated; the
  // Batch object lives until the function returns, spanning every removal.
  QStringList headers;
  for (const ColumnMapping::Entry& entry : _model->mappingBySourceColumn().entries()) headers.append(entry.header);
  ImportModel::Batch batch(*_model);
  for (const QString& header : std::as_const(headers)) _model->removeMapping(header);
}

bool ImportMappingCard::_hasSaveContext() const {
  // All three parts are needed: a non-blank connection id, a non-blank selected sObject and a
  // loaded describe.
  return !isMissingOrBlankText(_model->connectionId()) && !isMissingOrBlankText(_model->selectedSObject()) &&
         _model->describe() != nullptr;
}

// The save runs detached; an exception is logged with the given prefix instead of reaching the
// caller.
void ImportMappingCard::_onSaveMappingPressed() { startDetached(_saveExisting(), logFailure("Save failed:")); }

// Overwrites the active saved mapping with the tab's mapping, External ID
// field and strict flag; its name, connection and object stay.
QCoro::Task<> ImportMappingCard::_saveExisting() {
  const std::optional<QString> activeId = _model->activeSavedMappingId();
  // Rechecked here because the button state and the active id may have changed since the click.
  if (!_save->isEnabled() || !activeId) co_return;
  const QList<SavedFieldMapping> saved = _savedMappings.mappings();
  const auto it = std::find_if(saved.cbegin(), saved.cend(),
                               [&activeId](const SavedFieldMapping& s) { return s.id == *activeId; });
  // If the active id is no longer among the saved mappings, nothing is written.
  if (it == saved.cend()) co_return;
  // The record is copied so its name, connection and object survive while the write is awaited.
  const SavedFieldMapping record = *it;
  QCoro::Task<> write =
      _savedMappings.update(record.id, record.name, record.connectionId, record.sobject,
                            _model->mappingBySourceColumn(), _model->externalIdField(), _model->strictMapping());
  const QString failedTitle = savedMappingTexts().saveFailedTitle;
  // A failed write is reported in an alert titled with the saved-mapping texts.
  co_await writeSavedItemsOrAlert(this, failedTitle, std::move(write));
}

void ImportMappingCard::_onSaveMappingAsPressed() { startDetached(_saveAsDialog(), logFailure("Save as failed:")); }

// Saves the tab's mapping under a new name for a connection of the user's
// choice, and makes it the active one. The connection only labels the saved
// mapping: the tab keeps its own.
QCoro::Task<> ImportMappingCard::_saveAsDialog() {
  // Nothing opens if Save as was disabled by the time the task started.
  if (!_saveAs->isEnabled()) co_return;
  // Checked after each await, since the card can be destroyed while a dialog is open.
  QPointer<ImportMappingCard> self(this);
  QString initialName;
  // The dialog is prefilled with the active saved mapping's name, or left empty if none is active
  // or its id is gone.
  if (const std::optional<QString> activeId = _model->activeSavedMappingId()) {
    for (const SavedFieldMapping& m : _savedMappings.mappings())
      if (m.id == *activeId) {
        initialName = m.name;
        break;
      }
  }
  const QString detailLine = QStringLiteral("sObject: ") + _model->selectedSObject().value_or(QString());
  const SavedItemTexts texts = savedMappingTexts();
  // What is saved is read when the answer comes, as the tab then stands.
  SaveAnswer save = [self](SaveAsResult answer) -> QCoro::Task<QString> {
    ImportModel& m = *self->_model;
    // Connection and object are trimmed before saving, and the id of the new record is the
    // answer's result.
    return idOfSaved(self->_savedMappings.saveNew(answer.name, trimText(answer.connectionId.value_or(QString())),
                                                  trimText(m.selectedSObject().value_or(QString())),
                                                  m.mappingBySourceColumn(), m.externalIdField(), m.strictMapping()));
  };
  const std::optional<QString> id =
      co_await saveAnswerAs(this, texts, &_connections, _model->connectionId(), initialName, detailLine,
                            std::move(save));
  // Stops if the card is gone or the dialog returned no id; otherwise the new record becomes the
  // active mapping.
  if (!self || !id) co_return;
  _model->setActiveSavedMappingId(*id);
}

void ImportMappingCard::_onLoadMappingPressed() { startDetached(_loadDialog(), logFailure("Load mapping failed:")); }

// Offers the saved mappings of the chosen object from every connection and
// applies the one picked; the tab's connection and object stay.
QCoro::Task<> ImportMappingCard::_loadDialog() {
  // Loading needs the same context as saving, which also makes the dereference of selectedSObject
  // below valid.
  if (!_hasSaveContext()) co_return;
  QPointer<ImportMappingCard> self(this);
  // One shared object serves two roles: the dialog browses it as the library, and afterwards it
  // maps the picked id back to a full mapping.
  auto candidates = std::make_shared<SavedMappingCandidates>(_savedMappings, trimText(*_model->selectedSObject()));
  std::shared_ptr<SavedItemLibrary> library = candidates;
  // The dialog can change which mapping is active while it is open; the QPointer check drops that
  // change if the card is gone.
  LoadedIdCallback onActiveChanged = [self](std::optional<QString> id) {
    if (self) self->_model->setActiveSavedMappingId(std::move(id));
  };
  const SavedItemTexts texts = savedMappingTexts();
  const std::optional<QString> picked =
      co_await pickFromSavedItemLibrary(this, texts, &_services.preferences(), &_connections,
                                        std::move(library), _model->activeSavedMappingId(), std::move(onActiveChanged));
  if (!self || !picked) co_return;
  // A picked id that is not among the candidates applies nothing.
  if (const std::optional<SavedFieldMapping> chosen = candidates->candidate(*picked))
    _model->applySavedMapping(*chosen);
}

}  // namespace tavrel
