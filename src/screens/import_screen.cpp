/*
 * Builds and drives the Import tab: a connection picker, a row with the sObject field and the CSV
 * path, an error line, and three cards (file preview, mapping, results). ImportModel holds every
 * value the tab shows. User actions write to it, often several setters grouped in one
 * ImportModel::Batch, and a QueuedRebuild listening to the model, connections, auth and saved
 * mappings calls _rebuild, which reads the model and refreshes every widget. The rebuild compares
 * cached keys and lists so that grids, combos and mapping rows are recreated only when their
 * inputs change. The sObject list and describe loads are coroutines guarded by a QPointer and a
 * load counter, so answers for superseded choices are dropped. Saving, saving-as and loading
 * mappings go through SavedFieldMappingsController, and ImportRun performs the import itself.
 */
#include "screens/import_screen.h"

#include "app/services.h"
#include "app/tavrel_app.h"
#include "auth/token_store.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "core/json.h"
#include "grid/results_grid.h"
#include "import/csv_reader.h"
#include "import/saved_field_mappings.h"
#include "import/saved_mapping_dialogs.h"
#include "platform/file_dialogs.h"
#include "platform/plugin_registry.h"
#include "screens/import_results_card.h"
#include "screens/workspace_controls.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "state/org_access.h"
#include "widgets/alert.h"
#include "widgets/connection_picker.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/page_pieces.h"
#include "widgets/queued_rebuild.h"
#include "widgets/screen_title.h"
#include "widgets/snack_bar.h"
#include "widgets/sobject_field.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace tavrel {

namespace {

constexpr int kSmallTextPx = 12;
constexpr int kTitleTextPx = 16;
// Upper bound on the CSV path label's width; the label gets narrower when the flow row has less
// room.
constexpr int kPathMaxWidth = 520;
// Used both as the sObject field's preferred width and as its labelled box's maximum width.
constexpr int kSObjectFieldWidth = 280;
// Width bounds of the External ID box; between them it expands with the mapping card.
constexpr int kExternalIdMinWidth = 220;
constexpr int kExternalIdMaxWidth = 360;

// The cards' area: tells its owner its width on every resize.
class CardsArea : public QWidget {
 public:
  // Set by _buildCardsArea to _arrangeCards; while it is unset, resizes report nothing.
  std::function<void(int)> onWidth;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The base handler runs first, so the widget's own resize work is done before the cards are
    // rearranged.
    if (onWidth) onWidth(event->size().width());
  }
};

void setPixelSize(QWidget* widget, int pixels, QFont::Weight weight = QFont::Normal) {
  // Changes a copy of the widget's current font, so family and other attributes are kept and only
  // the size and weight change.
  QFont font = widget->font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  widget->setFont(font);
}

QLabel* plainText(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* smallText(const QString& text, const QString& objectName) {
  // Plain text at the small size with word wrap; the disabled-reason line uses it so that long
  // reasons wrap.
  QLabel* label = plainText(text, objectName);
  setPixelSize(label, kSmallTextPx);
  label->setWordWrap(true);
  return label;
}

// A card of the tab: a rounded panel whose layout starts with its title.
QFrame* card(const QString& title, const QString& objectName) {
  auto* frame = new QFrame;
  frame->setObjectName(objectName);
  // The property feeds the attribute selector below, which limits the rounded border and
  // background to this frame; child QFrames such as the rules are not restyled by it.
  frame->setProperty("importRole", QStringLiteral("card"));
  frame->setStyleSheet(QStringLiteral("QFrame[importRole=\"card\"] { background-color: %1; border: 1px solid %2;"
                                      " border-radius: 12px; }")
                           .arg(theme::surfaceContainerLow.name(), theme::outlineVariant.name()));
  // An ignored vertical policy lets the layout give the card any height regardless of its content,
  // so the wide page's stretch factors and the stacked page's fixed heights decide it.
  frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(12, 10, 12, 12);
  column->setSpacing(8);
  QLabel* heading = plainText(title, objectName + QStringLiteral("Title"));
  setPixelSize(heading, kTitleTextPx, QFont::Bold);
  column->addWidget(heading, 0, Qt::AlignTop);
  return frame;
}

// A scroll area that shows the card behind it.
void seeThrough(QScrollArea* area) {
  // Precondition: the area already has its widget, because widget() is dereferenced below.
  area->setFrameShape(QFrame::NoFrame);
  area->viewport()->setAutoFillBackground(false);
  area->widget()->setAutoFillBackground(false);
  area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
}

QFrame* verticalRule() {
  auto* rule = new QFrame;
  // A 1 by 22 divider placed between toolbar buttons of one group.
  rule->setFixedSize(1, 22);
  rule->setStyleSheet(QStringLiteral("background-color: %1;").arg(theme::outlineVariant.name()));
  return rule;
}

QFrame* horizontalRule() {
  auto* rule = new QFrame;
  rule->setFixedHeight(1);
  rule->setStyleSheet(QStringLiteral("background-color: %1;").arg(theme::outlineVariant.name()));
  return rule;
}

QComboBox* outlinedCombo(const QString& objectName) {
  auto* combo = new QComboBox;
  combo->setObjectName(objectName);
  combo->setFrame(false);
  // Long names are cut instead of widening the row.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(6);
  // The ignored horizontal policy lets the row's layout alone decide the combo's width.
  combo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return combo;
}

bool hasNonBlankTarget(const ColumnMapping& mapping) {
  // Needs a target with non-blank text; Save and Save as use this test, so an entry whose target
  // is an empty string does not enable them.
  return std::any_of(mapping.entries().cbegin(), mapping.entries().cend(),
                     [](const ColumnMapping::Entry& e) { return e.target && !isBlankText(*e.target); });
}

bool hasAnyTarget(const ColumnMapping& mapping) {
  // Any target at all counts, even an empty string, so Clear mapping stays enabled for such
  // entries although Save does not.
  return std::any_of(mapping.entries().cbegin(), mapping.entries().cend(),
                     [](const ColumnMapping::Entry& e) { return e.target.has_value(); });
}

// True when the text is absent or only white space, the same rule as isMissingOrBlankText.
bool isBlank(const std::optional<QString>& text) { return !text || isBlankText(*text); }

}  // namespace

ImportScreen::ImportScreen(Services& services, QWidget* parent)
    : QWidget(parent),
      _services(services),
      _org{services.get<ConnectionsController>(), services.get<AuthController>(), services.get<TokenStore>(),
           services.get<HttpClient>(), services.get<ConnectionHealthController>()},
      _model(new ImportModel(this)),
      _run(new ImportRun(_model, {&_org.auth, &_org.connections, &_org.tokenStore, &_org.client}, this)),
      _savedMappings(services.get<SavedFieldMappingsController>()) {
  setObjectName(QStringLiteral("importScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(new ScreenTitle(QString::fromUtf8(kTitle)));

  // The combo is restyled like outlinedCombo so that a long connection name is cut rather than
  // widening the field.
  _picker = new ConnectionPicker(_org.connections, _org.auth, _org.health, ConnectionPicker::Mode::explicitChoice);
  _picker->setObjectName(QStringLiteral("importConnectionPicker"));
  _picker->comboBox()->setFrame(false);
  _picker->comboBox()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  _picker->comboBox()->setMinimumContentsLength(8);
  _picker->comboBox()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // activated is emitted only for the user's choice, so the setSelectedId call in _rebuildPicker
  // does not come back here; items whose data holds no id are ignored.
  connect(_picker->comboBox(), &QComboBox::activated, this, [this](int index) {
    const QString id = _picker->comboBox()->itemData(index).toString();
    if (!id.isEmpty()) _onConnectionPicked(id);
  });
  auto* connectionField = new LabelledField(QStringLiteral("Connection"), _picker);
  connectionField->setObjectName(QStringLiteral("importConnectionField"));
  column->addWidget(connectionField);

  // Builds the sObject field, the CSV button and the path row, and assigns their members.
  column->addWidget(_buildPickerRow());

  // Shows the model's error; _rebuild sets its text and hides it when the model has no error.
  _errorLabel = plainText(QString(), QStringLiteral("importError"));
  _errorLabel->setWordWrap(true);
  _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::error.name()));
  _errorLabel->hide();
  column->addWidget(_errorLabel);

  // Stretch 1 gives the cards all the height left under the rows above.
  column->addWidget(_buildCardsArea(), 1);

  // Each signal from the four sources below leads to _rebuild, which redraws everything from the
  // model.
  _rebuilder = new QueuedRebuild(this, [this] { _rebuild(); });
  _rebuilder->listenTo(_model);
  _rebuilder->listenTo(&_org.connections);
  _rebuilder->listenTo(&_org.auth);
  _rebuilder->listenTo(&_savedMappings);
  // Connection and auth changes also run didChangeDependencies, so the tab adopts the active
  // connection once there is one and schedules the sObject list.
  connect(&_org.connections, &ConnectionsController::changed, this, &ImportScreen::didChangeDependencies);
  connect(&_org.auth, &AuthController::changed, this, &ImportScreen::didChangeDependencies);
  // Runs once at construction, then _rebuild makes the widgets match the model without waiting for
  // a first signal.
  didChangeDependencies();
  _rebuild();
}

ImportScreen::~ImportScreen() = default;

void ImportScreen::rebuildNow() {
  // Flushes the rebuilder and then rebuilds at once, for callers that need the widgets current
  // immediately.
  _rebuilder->flush();
  _rebuild();
}

// ---- rules ------------------------------------------------------------------

std::optional<QString> ImportScreen::disabledReason(const ImportModel& model, bool connectionExists) {
  // The checks run in a fixed order and the first one that fails gives the reason; for example, a
  // chosen connection and a CSV with headers but no rows give "Select a CSV file with at least 1
  // row." even when no object is chosen.
  if (!connectionExists) return QStringLiteral("Select a connection.");
  if (model.loadingCsv()) return QStringLiteral("Reading CSV file…");
  const bool hasCsv = model.csvBytes() && !model.headers().isEmpty();
  // A file counts only when its bytes are loaded, it has headers and at least one row.
  if (!hasCsv || model.rows().isEmpty()) return QStringLiteral("Select a CSV file with at least 1 row.");
  if (isBlank(model.selectedSObject())) return QStringLiteral("Select a target sObject.");
  if (!model.describe()) return QStringLiteral("Load fields by selecting a target sObject.");
  // An object whose describe has no External ID fields is reported before the External ID choice,
  // because that choice would be impossible.
  if (externalIdFields(*model.describe()).isEmpty()) return QStringLiteral("Selected sObject has no External ID fields.");
  if (isBlank(model.externalIdField())) return QStringLiteral("Select an External ID field.");
  if (!model.isValidMapping())
    return QStringLiteral("Map at least one CSV column, and make sure External ID is mapped.");
  return std::nullopt;
}

bool ImportScreen::runEnabled() const {
  const ImportModel& m = *_model;
  // Unlike disabledReason this also needs no run in progress; while running, the button is
  // disabled and the reason line can stay hidden because disabledReason may return nullopt.
  return !m.running() && !m.loadingCsv() && m.csvBytes() && !m.headers().isEmpty() && !m.rows().isEmpty() &&
         m.describe() && m.isValidMapping() && _chosenConnection().has_value();
}

QList<qsizetype> ImportScreen::previewRowIndexes(qsizetype rowCount) {
  // Takes up to kPreviewRows rows from the start and up to kPreviewRows from the end, never one
  // index twice; if kPreviewRows were 3 and rowCount 5, first=3 gives 0,1,2 and last=min(2,3)=2
  // gives 3,4.
  QList<qsizetype> indexes;
  const qsizetype first = std::min<qsizetype>(rowCount, kPreviewRows);
  for (qsizetype i = 0; i < first; ++i) indexes.append(i);
  // rowCount - first is the number of rows not yet taken, so a short file gets 0 here and adds no
  // tail.
  const qsizetype last = std::min<qsizetype>(rowCount - first, kPreviewRows);
  for (qsizetype i = rowCount - last; i < rowCount; ++i) indexes.append(i);
  return indexes;
}

// The object names the sObject field currently offers.
QStringList ImportScreen::offeredSObjectNames() const { return _sObjectField->options(); }

std::optional<SalesforceConnection> ImportScreen::_chosenConnection() const {
  // Nullopt when the model has no connection id or that id is not found among the controller's
  // connections.
  return _connectionById(_org.connections, _model->connectionId());
}

// ---- building -----------------------------------------------------------------

QWidget* ImportScreen::_buildPickerRow() {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("importPickerRow"));
  // A flow layout with 10 spacing, so the sObject box, the CSV button and the path row wrap onto
  // new lines on narrow windows.
  auto* flow = new FlowLayout(row, 10, 10);
  flow->setContentsMargins(0, 0, 0, 0);

  _sObjectField = new SObjectField;
  _sObjectField->lineEdit()->setObjectName(QStringLiteral("importSObjectField"));
  _sObjectField->completer()->setObjectName(QStringLiteral("importSObjectCompleter"));
  // As wide as the row allows, up to the most an object name needs.
  _sObjectField->setPreferredWidth(kSObjectFieldWidth);
  // Editing, tapping and choosing map to three handlers: typing can drop the selection, a tap can
  // retry the list load, and a choice loads the describe.
  connect(_sObjectField, &SObjectField::edited, this, &ImportScreen::_onSObjectTextEdited);
  connect(_sObjectField, &SObjectField::tapped, this, &ImportScreen::_onSObjectFieldTapped);
  connect(_sObjectField, &SObjectField::chosen, this, &ImportScreen::_onSObjectChosen);
  auto* sObjectBox = new LabelledField(QStringLiteral("Target sObject"), _sObjectField);
  sObjectBox->setObjectName(QStringLiteral("importSObjectBox"));
  // The box is capped at the same width the field prefers, so the label does not stretch past it.
  sObjectBox->setMaximumWidth(kSObjectFieldWidth);
  flow->addWidget(sObjectBox);

  _selectCsv = new QPushButton(QStringLiteral("Select CSV file"));
  _selectCsv->setObjectName(QStringLiteral("importSelectCsv"));
  _selectCsv->setIcon(icons::icon(QStringLiteral("upload_file"), theme::primary, 18));
  _selectCsv->setAutoDefault(false);
  // Starts the file pick; the coroutine's task result is not kept.
  connect(_selectCsv, &QPushButton::clicked, this, [this] { _pickCsvFile(); });
  flow->addWidget(_selectCsv);

  _pathBox = new QWidget;
  _pathBox->setObjectName(QStringLiteral("importPathBox"));
  auto* pathRow = new QHBoxLayout(_pathBox);
  pathRow->setContentsMargins(0, 0, 0, 0);
  pathRow->setSpacing(4);
  // At most 520 wide, and narrower when the row has less room left.
  _pathLabel = new ElidedLabel(QStringLiteral("importCsvPath"), kPathMaxWidth);
  _pathLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // asks for its text's width
  // Stretch 1 lets the path label take the row's spare width before the reload icon.
  pathRow->addWidget(_pathLabel, 1);
  _reloadCsv = toolbarIcon(QStringLiteral("refresh"), [this] { _reloadCsvFromDisk(); },
                           QStringLiteral("Reload CSV from disk"));
  _reloadCsv->setObjectName(QStringLiteral("importReloadCsv"));
  pathRow->addWidget(_reloadCsv);
  // Hidden until the model has a CSV path; _rebuild shows it.
  _pathBox->hide();
  flow->addWidget(_pathBox);
  return row;
}

QFrame* ImportScreen::_buildFilePreviewCard() {
  QFrame* frame = card(QStringLiteral("File preview"), QStringLiteral("importPreviewCard"));
  // card() set a QVBoxLayout on the frame, which makes this cast valid.
  auto* column = static_cast<QVBoxLayout*>(frame->layout());
  _previewEmpty = plainText(QStringLiteral("No file selected."), QStringLiteral("importPreviewEmpty"));
  column->addWidget(_previewEmpty);
  _previewHint = plainText(QStringLiteral("Select a CSV file to preview."), QStringLiteral("importPreviewHint"));
  _previewHint->setAlignment(Qt::AlignCenter);
  // Stretch 1 keeps the hint centred in the empty card.
  column->addWidget(_previewHint, 1);
  _previewCounts = plainText(QString(), QStringLiteral("importPreviewCounts"));
  column->addWidget(_previewCounts);
  auto* gridHolder = new QWidget;
  gridHolder->setObjectName(QStringLiteral("importPreviewGridBox"));
  // Holds at most the one preview grid; _rebuildFilePreview replaces it.
  _previewGridBox = new QVBoxLayout(gridHolder);
  _previewGridBox->setContentsMargins(0, 0, 0, 0);
  column->addWidget(gridHolder, 1);
  return frame;
}

QFrame* ImportScreen::_buildMappingCard() {
  QFrame* frame = card(QStringLiteral("Mapping"), QStringLiteral("importMappingCard"));
  auto* column = static_cast<QVBoxLayout*>(frame->layout());

  // A spinner row, shown while the model loads the object's describe.
  _loadingFields = new QWidget;
  _loadingFields->setObjectName(QStringLiteral("importLoadingFields"));
  auto* loadingRow = new QHBoxLayout(_loadingFields);
  loadingRow->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new Spinner;
  spinner->setFixedSize(18, 18);
  loadingRow->addWidget(spinner);
  loadingRow->addWidget(plainText(QStringLiteral("Loading fields…"), QStringLiteral("importLoadingFieldsText")), 1);
  _loadingFields->hide();
  column->addWidget(_loadingFields);

  // Its text and visibility are set in _rebuildMappingCard.
  _mappingHint = plainText(QString(), QStringLiteral("importMappingHint"));
  column->addWidget(_mappingHint);

  _mappingBody = new QWidget;
  _mappingBody->setObjectName(QStringLiteral("importMappingBody"));
  auto* body = new QVBoxLayout(_mappingBody);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(8);

  // The External ID row: the box, and the counter to its right.
  auto* idRow = new QHBoxLayout;
  idRow->setSpacing(12);
  // Holds two labelled inputs stacked, of which one is shown: the combo when the object has
  // External ID fields, and a read-only notice otherwise.
  _externalIdField = new QWidget;
  _externalIdField->setObjectName(QStringLiteral("importExternalIdBox"));
  _externalIdField->setMinimumWidth(kExternalIdMinWidth);
  _externalIdField->setMaximumWidth(kExternalIdMaxWidth);
  // Expanding between the min and max widths set above; the stretch of 10 against the counter's 1
  // below gives the box most of the row.
  _externalIdField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* idStack = new QVBoxLayout(_externalIdField);
  idStack->setContentsMargins(0, 0, 0, 0);
  const QString idLabel = QStringLiteral("External ID field (required for Upsert)");
  _externalIdBox = outlinedCombo(QStringLiteral("importExternalIdCombo"));
  connect(_externalIdBox, &QComboBox::activated, this, &ImportScreen::_onExternalIdChosen);
  auto* idChoice = new LabelledField(idLabel, _externalIdBox);
  idChoice->setObjectName(QStringLiteral("importExternalIdChoice"));
  idStack->addWidget(idChoice);
  // A read-only line edit rather than a label, so it looks like an empty input under the same
  // field label.
  _noExternalIds = new QLineEdit(QStringLiteral("No External ID fields available for this sObject."));
  _noExternalIds->setObjectName(QStringLiteral("importNoExternalIds"));
  _noExternalIds->setReadOnly(true);
  _noExternalIds->setFrame(false);
  setPixelSize(_noExternalIds, kSmallTextPx);
  auto* idNone = new LabelledField(idLabel, _noExternalIds);
  idNone->setObjectName(QStringLiteral("importExternalIdNone"));
  idStack->addWidget(idNone);
  idRow->addWidget(_externalIdField, 10);
  auto* mapped = new ElidedLabel(QStringLiteral("importMappedCount"));
  setPixelSize(mapped, kSmallTextPx);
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
  // The layout ends with a stretch, and rows are inserted before it at their index, so they stay
  // packed at the top.
  _mappingRowsLayout = new QVBoxLayout(rows);
  _mappingRowsLayout->setContentsMargins(0, 0, 4, 0);
  _mappingRowsLayout->setSpacing(0);
  _mappingRowsLayout->addStretch(1);
  _mappingScroll->setWidget(rows);
  // Must come after setWidget, because seeThrough reads the area's widget.
  seeThrough(_mappingScroll);
  body->addWidget(_mappingScroll, 1);

  body->addWidget(_buildImportToolbar());
  // Shown only once the CSV has headers and the describe is loaded.
  _mappingBody->hide();
  column->addWidget(_mappingBody, 1);
  column->addStretch(0);
  return frame;
}

QWidget* ImportScreen::_buildImportToolbar() {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("importToolbar"));
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  _strict = new QCheckBox(QStringLiteral("Strict mapping"));
  _strict->setObjectName(QStringLiteral("importStrictMapping"));
  // clicked comes only from the user, so the programmatic setChecked in _rebuildMappingCard never
  // writes back to the model.
  connect(_strict, &QCheckBox::clicked, this, [this](bool checked) { _model->setStrictMapping(checked); });
  _runImport = toolbarIcon(QStringLiteral("play_arrow"), [this] { _onRunImportPressed(); }, QStringLiteral("Run import"));
  _runImport->setObjectName(QStringLiteral("importRun"));
  // Asks the model to auto-map; the model decides whether that is possible.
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

  // One strip: strict flag, run, the auto-map and clear pair, and the save, save-as and load trio,
  // with rules between grouped buttons.
  column->addWidget(toolbarStrip({
      toolbarGroup({_strict}, 8, 10),
      _runImport,
      toolbarGroup({_autoMap, verticalRule(), _clearMappingButton}),
      toolbarGroup({_save, verticalRule(), _saveAs, verticalRule(), _loadMapping}),
  }));
  // Repeats the run button's disabled reason under the toolbar; hidden until there is a reason.
  _reasonLine = smallText(QString(), QStringLiteral("importDisabledReason"));
  _reasonLine->hide();
  column->addWidget(_reasonLine);
  return holder;
}

QFrame* ImportScreen::_buildResultsCard() {
  QFrame* frame = card(QStringLiteral("Results"), QStringLiteral("importResultsCard"));
  // find may return null, as the check in _pickCsvFile shows; the results card receives that
  // pointer as it is.
  frame->layout()->addWidget(new ImportResultsCard(_model, _services.plugins().find<FileDialogs>()));
  return frame;
}

QWidget* ImportScreen::_buildCardsArea() {
  // The three cards are built before any page exists; _arrangeCards places them on one page or the
  // other.
  _previewCard = _buildFilePreviewCard();
  _mappingCard = _buildMappingCard();
  _resultsCard = _buildResultsCard();

  auto* area = new CardsArea;
  area->setObjectName(QStringLiteral("importCards"));
  // Each resize of the area may move the cards between the two pages.
  area->onWidth = [this](int width) { _arrangeCards(width); };
  _cardsArea = area;
  // A stacked layout shows one page at a time: the wide page or the scrolling stacked page.
  auto* pages = new QStackedLayout(area);
  pages->setContentsMargins(0, 0, 0, 0);

  _widePage = new QWidget;
  _widePage->setObjectName(QStringLiteral("importCardsWide"));
  auto* wide = new QVBoxLayout(_widePage);
  wide->setContentsMargins(0, 0, 0, 0);
  wide->setSpacing(12);
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  // The top row of preview and mapping takes three fifths of the height.
  wide->addLayout(top, 3);
  wide->addStretch(2);  // holds the results card's place while it is on the other page
  pages->addWidget(_widePage);

  _stackedPage = new QScrollArea;
  _stackedPage->setObjectName(QStringLiteral("importCardsStacked"));
  _stackedPage->setWidgetResizable(true);
  _stackedPage->setFrameShape(QFrame::NoFrame);
  auto* stackedBody = new QWidget;
  auto* stacked = new QVBoxLayout(stackedBody);
  stacked->setContentsMargins(0, 0, 0, 0);
  stacked->setSpacing(12);
  // The cards are inserted at indexes 0 to 2, above this stretch, so spare height collects below
  // them.
  stacked->addStretch(1);
  _stackedPage->setWidget(stackedBody);
  pages->addWidget(_stackedPage);
  // Width 0 is below the threshold, so the cards start on the stacked page; it also sets
  // _arranged, after which only a crossing of kWideCardsWidth does any work.
  _arrangeCards(0);
  return area;
}

void ImportScreen::_arrangeCards(int width) {
  const bool wide = width >= kWideCardsWidth;
  // Once arranged, a resize that stays on the same side of the threshold returns here; only a
  // crossing moves widgets.
  if (_arranged && wide == _wide) return;
  _arranged = true;
  _wide = wide;
  auto* pages = static_cast<QStackedLayout*>(_cardsArea->layout());
  auto* wideColumn = static_cast<QVBoxLayout*>(_widePage->layout());
  // Item 0 of the wide column is the top row layout that _buildCardsArea added first.
  auto* top = static_cast<QHBoxLayout*>(wideColumn->itemAt(0)->layout());
  auto* stacked = static_cast<QVBoxLayout*>(_stackedPage->widget()->layout());
  const QList<std::pair<QFrame*, int>> cards{
      {_previewCard, kPreviewCardHeight}, {_mappingCard, kMappingCardHeight}, {_resultsCard, kResultsCardHeight}};
  if (wide) {
    for (const auto& entry : cards) {
      QFrame* frame = entry.first;
      // Clears the fixed heights from the stacked arrangement, so the stretch factors decide the
      // heights again.
      frame->setMinimumHeight(0);
      frame->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    for (const auto& entry : cards) stacked->removeWidget(entry.first);
    // Adding a widget to a layout on another page reparents it to that page, which is how cards
    // move between pages.
    top->addWidget(_previewCard, 1);
    top->addWidget(_mappingCard, 1);
    // The results card takes the stretch's place: two fifths under three.
    delete wideColumn->takeAt(1);
    wideColumn->addWidget(_resultsCard, 2);
    pages->setCurrentWidget(_widePage);
  } else {
    // Puts the stretch back at index 1 when the results card holds that place or nothing does; on
    // the first call index 1 is already the stretch and nothing changes.
    if (wideColumn->count() == 1 || wideColumn->itemAt(1)->widget() == _resultsCard) {
      wideColumn->removeWidget(_resultsCard);
      wideColumn->addStretch(2);
    }
    top->removeWidget(_previewCard);
    top->removeWidget(_mappingCard);
    for (int i = 0; i < cards.size(); ++i) {
      // On the stacked page each card gets its fixed height and keeps the order preview, mapping,
      // results above the closing stretch.
      cards[i].first->setFixedHeight(cards[i].second);
      stacked->insertWidget(i, cards[i].first);
    }
    pages->setCurrentWidget(_stackedPage);
  }
}

// ---- showing the state -----------------------------------------------------------

void ImportScreen::_rebuild() {
  const ImportModel& m = *_model;
  // Refreshes the picker and sObject field first, then the path row and error, then the two cards.
  _rebuildPicker();

  // The path row shows only when the model has a CSV path, and the label then takes that full
  // path.
  _pathBox->setVisible(m.csvPath().has_value());
  if (m.csvPath()) {
    _pathLabel->setFullText(*m.csvPath());
  }
  // The file cannot be changed or reloaded while an import runs.
  _selectCsv->setEnabled(!m.running());
  _reloadCsv->setEnabled(!m.running());

  _errorLabel->setVisible(m.error().has_value());
  _errorLabel->setText(m.error().value_or(QString()));

  _rebuildFilePreview();
  const bool enabled = runEnabled();
  // The run state is computed once and passed with its reason, so the button, tooltip and reason
  // line agree.
  _rebuildMappingCard(enabled, disabledReason(m, _chosenConnection().has_value()));
}

void ImportScreen::_rebuildPicker() {
  const ImportModel& m = *_model;
  const std::optional<QString>& id = m.connectionId();
  // The id is pushed into the picker only when it differs and still names an existing connection,
  // so a removed connection is not selected.
  if (id && _picker->selectedId() != id && _org.connections.connectionById(*id)) _picker->setSelectedId(*id);
  _picker->setEnabled(!m.running());

  _sObjectField->setLoading(m.loadingSObjects());
  // The names are set on every rebuild; the field receives the model's current list.
  _sObjectField->setNames(m.sObjectNames());
}

void ImportScreen::_rebuildFilePreview() {
  const ImportModel& m = *_model;
  const QStringList& headers = m.headers();
  const bool hasHeaders = !headers.isEmpty();
  _previewEmpty->setVisible(!hasHeaders);
  _previewHint->setVisible(!hasHeaders);
  _previewCounts->setVisible(hasHeaders);
  _previewGridBox->parentWidget()->setVisible(hasHeaders);
  // Without headers the grid is dropped and the key cleared, so the next file always gets a new
  // grid.
  if (!hasHeaders) {
    if (_previewGrid) _previewGrid->deleteLater();
    _previewKey.clear();
    return;
  }
  const CsvRows& rows = m.rows();
  _previewCounts->setText(QStringLiteral("Rows: %1  Columns: %2").arg(rows.size()).arg(headers.size()));

  // The key changes with the CSV generation, the reload count or the byte size; for example,
  // generation 2, one reload and 1048 bytes give "csvPreview:v2:r1:1048".
  const QString key = QStringLiteral("csvPreview:v%1:r%2:%3")
                          .arg(m.csvGeneration())
                          .arg(m.reloadCount())
                          .arg(m.csvBytes() ? m.csvBytes()->size() : 0);
  // An unchanged key with a grid present keeps the grid as it is, along with the user's widths,
  // sorting and filters.
  if (key == _previewKey && _previewGrid) return;
  _previewKey = key;

  // The row number, then one column per header.
  QStringList columns{QStringLiteral("#")};
  // Column order follows the rows' own key order, and the same order is used for each row's cells
  // below.
  for (const QString& header : rows.keys()) columns.append(header);
  Rows shown;
  RowBuilder builder;
  for (const qsizetype index : previewRowIndexes(rows.size())) {
    const CsvRow row = rows[index];
    builder.beginRow();
    // Shows the row's position in the file, counting from 1, so the tail rows show their real
    // numbers rather than preview positions.
    builder.add("#", Cell::integer(index + 1));
    // A header with no value in this row shows an empty cell.
    for (const QString& header : rows.keys()) builder.addText(ss(header), ss(row.value(header).value_or(QString())));
    shown.push_back(builder.endRow());
  }
  ResultsGridParams params;
  params.columns = columns;
  // The total is the number of preview rows, not the file's row count, which the counts line above
  // shows instead.
  params.totalSize = static_cast<qint64>(shown.size());
  params.rows = std::move(shown);
  params.resultsVersion = m.csvGeneration();
  params.autoFitOnNewResults = true;
  params.booleanIcons = true;
  params.rowHeight = 36;
  params.inlineIdLinks = false;
  // A fresh grid for every applied or reloaded file: widths, sorting and
  // filters start over.
  if (_previewGrid) _previewGrid->deleteLater();
  auto* grid = new ResizableResultsGrid(std::move(params));
  grid->setObjectName(QStringLiteral("importPreviewGrid"));
  grid->setProperty("previewKey", key);
  grid->setTrailing(new QWidget);
  _previewGridBox->addWidget(grid);
  _previewGrid = grid;
}

void ImportScreen::_rebuildMappingCard(bool runEnabled, const std::optional<QString>& reason) {
  const ImportModel& m = *_model;
  const bool hasHeaders = !m.headers().isEmpty();
  const std::shared_ptr<const SObjectDescribe>& describe = m.describe();
  _loadingFields->setVisible(m.loadingDescribe());
  // The hint shows while either the CSV or the describe is missing; without a CSV it asks for the
  // file first, even if an object is chosen.
  _mappingHint->setVisible(!hasHeaders || !describe);
  _mappingHint->setText(!hasHeaders ? QStringLiteral("Select a CSV file first.")
                                    : QStringLiteral("Select a target sObject to load fields."));
  _mappingBody->setVisible(hasHeaders && describe);
  const bool running = m.running();

  // The toolbar.
  const bool hasSaveContext = _hasSaveContext();
  // Save and Save as need no run in progress, a connection, an object and a describe, and at least
  // one non-blank target.
  const bool hasAnyMapping = !running && hasSaveContext && hasNonBlankTarget(m.mappingBySourceColumn());
  {
    // The blocker keeps the programmatic setChecked from emitting to listeners.
    const QSignalBlocker block(_strict);
    _strict->setChecked(m.strictMapping());
  }
  _strict->setEnabled(!running);
  setToolbarIconBusy(_runImport, running);
  _runImport->setEnabled(runEnabled);
  // While the run is blocked the tooltip gives the reason; otherwise it names the action.
  const QString runTip = !runEnabled && reason ? *reason : QStringLiteral("Run import");
  _runImport->setToolTip(runTip);
  _autoMap->setEnabled(!running && hasHeaders && describe != nullptr);
  _clearMappingButton->setEnabled(!running && hasAnyTarget(m.mappingBySourceColumn()));
  // Save also needs an active saved mapping, which it overwrites; Save as has no such need.
  _save->setEnabled(hasAnyMapping && m.activeSavedMappingId().has_value());
  _saveAs->setEnabled(hasAnyMapping);
  // The object is trimmed as _loadDialog trims it, so Load is enabled exactly when
  // SavedMappingCandidates will list at least one mapping.
  const QString object = m.selectedSObject() ? trimText(*m.selectedSObject()) : QString();
  const QList<SavedFieldMapping> saved = _savedMappings.mappings();
  const bool anySaved = std::any_of(saved.cbegin(), saved.cend(),
                                    [&object](const SavedFieldMapping& s) { return s.sobject == object; });
  _loadMapping->setEnabled(!running && hasSaveContext && anySaved);
  _reasonLine->setVisible(!runEnabled && reason.has_value());
  _reasonLine->setText(!runEnabled && reason ? *reason : QString());

  // The External ID box, the counter and the rows below need both the CSV headers and the
  // describe.
  if (!hasHeaders || !describe) return;

  // The External ID box and the counter.
  const QList<SObjectFieldDescribe> candidates = externalIdFields(*describe);
  QStringList candidateNames;
  for (const SObjectFieldDescribe& field : candidates) candidateNames.append(field.name);
  _externalIdBox->parentWidget()->setVisible(!candidates.isEmpty());
  _noExternalIds->parentWidget()->setVisible(candidates.isEmpty());
  // The combo is refilled only when the candidate list changes, not on every rebuild.
  if (candidateNames != _shownExternalIds) {
    const QSignalBlocker block(_externalIdBox);
    _externalIdBox->clear();
    _externalIdBox->addItems(candidateNames);
    _shownExternalIds = candidateNames;
  }
  {
    const QSignalBlocker block(_externalIdBox);
    // indexOf gives -1 when the model's field is not among the candidates, and -1 leaves the combo
    // showing no choice.
    _externalIdBox->setCurrentIndex(m.externalIdField() ? candidateNames.indexOf(*m.externalIdField()) : -1);
  }
  _externalIdBox->setEnabled(!m.running());
  // _mappedCount was created as an ElidedLabel; for example, 3 mapped of 5 headers shows "Mapped:
  // 3 / 5".
  static_cast<ElidedLabel*>(_mappedCount)
      ->setFullText(QStringLiteral("Mapped: %1 / %2").arg(m.mappedCount()).arg(m.headers().size()));

  _rebuildMappingList();
}

void ImportScreen::_rebuildMappingList() {
  const ImportModel& m = *_model;
  const QStringList& headers = m.headers();
  const std::shared_ptr<const SObjectDescribe>& describe = m.describe();
  // The mappable names are recomputed only when the describe pointer changes.
  if (describe != _shownDescribe) {
    _shownMappableNames = mappableFieldNames(*describe);
    _shownDescribe = describe;
  }
  // Rows are rebuilt only when the header list changes; old rows are taken out of the layout,
  // hidden and deleted later.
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
      // A rule above every row except the first separates the rows.
      if (i > 0) lines->addWidget(horizontalRule());
      auto* line = new QHBoxLayout;
      line->setContentsMargins(0, 4, 0, 4);
      line->setSpacing(8);
      auto* header = new ElidedLabel(QStringLiteral("importMappingHeader"));
      setPixelSize(header, 14, QFont::DemiBold);
      header->setFullText(headers[i]);
      row.header = header;
      line->addWidget(header, 1);
      row.field = outlinedCombo(QStringLiteral("importMappingField"));
      // The row's index is captured; _onFieldChosen checks it against the current rows and headers
      // before use.
      connect(row.field, &QComboBox::activated, this, [this, i](int index) { _onFieldChosen(i, index); });
      auto* fieldBox = new LabelledField(QStringLiteral("Field"), row.field);
      fieldBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      line->addWidget(fieldBox, 1);
      // The header is looked up in _shownHeaders when clicked, and an index past its end does
      // nothing.
      row.remove = toolbarIcon(QStringLiteral("close"), [this, i] {
        if (i < _shownHeaders.size()) _model->removeMapping(_shownHeaders[i]);
      }, QStringLiteral("Remove mapping"));
      row.remove->setObjectName(QStringLiteral("importRemoveMapping"));
      line->addWidget(row.remove);
      lines->addLayout(line);
      _mappingRowsLayout->insertWidget(i, row.row);
      _mappingRows.append(row);
    }
    _shownHeaders = headers;
  }

  // After the block above, _mappingRows has one row per header, so headers[i] exists for each row.
  for (int i = 0; i < _mappingRows.size(); ++i) {
    MappingRow& row = _mappingRows[i];
    const QString& header = headers[i];
    const QStringList choices = m.fieldChoices(header, _shownMappableNames);
    // The combo is refilled when the model's choices for this header change, or while it is still
    // empty.
    if (choices != row.shownChoices || row.field->count() == 0) {
      const QSignalBlocker block(row.field);
      row.field->clear();
      // Entry 0 is the dash with empty data and means no field, so the choices start at index 1.
      row.field->addItem(QStringLiteral("—"), QString());
      for (const QString& name : choices) row.field->addItem(name, name);
      row.shownChoices = choices;
    }
    const std::optional<QString> target = m.mappingBySourceColumn().target(header);
    int index = -1;
    // Only a target among the mappable names is shown; for example, with choices Name and Email, a
    // target of Email is found at 1 and gives index 2, while an unknown target gives -1.
    if (target && !target->isEmpty() && _shownMappableNames.contains(*target)) {
      const qsizetype at = choices.indexOf(*target);
      if (at >= 0) index = static_cast<int>(at) + 1;
    }
    {
      const QSignalBlocker block(row.field);
      row.field->setCurrentIndex(index);
    }
    row.field->setEnabled(!m.running());
    // Remove is enabled only for a non-blank target and while no import runs.
    row.remove->setEnabled(!m.running() && target && !isBlankText(*target));
  }
}

// ---- first load ------------------------------------------------------------------

void ImportScreen::didChangeDependencies() {
  // With no connection in the model the active connection is adopted; if there is none, nothing
  // happens until a later change.
  if (!_model->connectionId()) {
    const std::optional<QString> active = _org.connections.activeId();
    if (!active) return;
    _model->setConnectionId(*active);
  }
  // The flag lets the sObject list be scheduled only once, and nothing is scheduled while a load
  // runs or the id is blank.
  if (_model->sObjectsLoadScheduled() || isBlank(_model->connectionId()) || _model->loadingSObjects()) return;
  _model->setSObjectsLoadScheduled(true);
  // The flag is set even when names already exist, so no later call schedules a load.
  if (_model->sObjectNames().isEmpty()) {
    QPointer<ImportScreen> self(this);
    // Deferred to the event loop; the QPointer stops the load if the screen is gone by then.
    QTimer::singleShot(0, this, [self] {
      if (self) self->_loadSObjects();
    });
  }
}

// ---- choices ---------------------------------------------------------------------

void ImportScreen::_onConnectionPicked(const QString& id) {
  {
    // Everything tied to the old connection is reset in one batch: object list, object, describe,
    // External ID, job, results, active saved mapping and error. The CSV and its mapping stay.
    ImportModel::Batch batch(*_model);
    _model->setConnectionId(id);
    _model->setSObjectNames({});
    _model->setSelectedSObject(std::nullopt);
    _model->setDescribe(nullptr);
    _model->setExternalIdField(std::nullopt);
    _model->setJob(nullptr);
    _model->setResults(nullptr);
    _model->setActiveSavedMappingId(std::nullopt);
    _model->setError(std::nullopt);
  }
  // Empties the sObject field's text to match the cleared selection.
  _sObjectField->showText(QString());
  _loadSObjects();
}

void ImportScreen::_onSObjectTextEdited(const QString& text) {
  const std::optional<QString>& selected = _model->selectedSObject();
  // Typing clears the selection only when the trimmed text differs from it; "Account " with
  // Account selected keeps Account.
  if (selected && trimText(text) != *selected) {
    ImportModel::Batch batch(*_model);
    _model->setSelectedSObject(std::nullopt);
    _model->setDescribe(nullptr);
    _model->setExternalIdField(std::nullopt);
    _model->setActiveSavedMappingId(std::nullopt);
  }
}

void ImportScreen::_onSObjectChosen(const QString& name) {
  // Choices made during a run are ignored, so the object cannot change under a running import.
  if (_model->running()) return;
  _sObjectField->showText(name);
  {
    ImportModel::Batch batch(*_model);
    _model->setSelectedSObject(name);
    _model->setDescribe(nullptr);
    _model->setExternalIdField(std::nullopt);
    _model->setActiveSavedMappingId(std::nullopt);
  }
  // The describe load starts after the batch has closed, so it sees the new object.
  _loadDescribe();
}

void ImportScreen::_onSObjectFieldTapped() {
  // A tap on the field retries the list when it is empty and no load or run is under way.
  if (_model->sObjectNames().isEmpty() && !_model->running() && !_model->loadingSObjects()) _loadSObjects();
}

// ---- requests --------------------------------------------------------------------

QCoro::Task<> ImportScreen::_loadSObjects() {
  const std::optional<QString> chosen = _model->connectionId();
  // A blank connection shows an error and starts nothing.
  if (isBlank(chosen)) {
    _model->setError(QStringLiteral("Select a connection first."));
    co_return;
  }
  const QString connectionId = *chosen;
  // Each load takes a new number; only the load whose number is still current may set the list or
  // clear the loading flag.
  const quint64 load = ++_sObjectsLoad;
  {
    ImportModel::Batch batch(*_model);
    _model->setLoadingSObjects(true);
    _model->setError(std::nullopt);
    // The old list is cleared before the fetch, so names from another connection are never
    // offered.
    _model->setSObjectNames({});
  }
  QPointer<ImportScreen> self(this);
  std::optional<QStringList> names;
  QString failure;
  try {
    names = co_await _fetchSObjects(_org.auth, connectionId, _org.connections, _org.client, _org.tokenStore);
  } catch (...) {
    // The error text is kept and applied only if this load is still current.
    failure = currentErrorText();
  }
  // The screen may have been destroyed during the fetch; the QPointer then stops all access to
  // members.
  if (!self) co_return;
  const bool latest = load == _sObjectsLoad;
  ImportModel::Batch batch(*_model);
  // A list for a connection no longer chosen is dropped.
  if (latest && _model->connectionId() == connectionId) {
    if (names) {
      _model->setSObjectNames(std::move(*names));
    } else {
      _model->setError(failure);
    }
  }
  // Only the latest load clears the flag; if loads 1 and 2 overlap and load 1 finishes first, the
  // flag stays set for load 2.
  if (latest) _model->setLoadingSObjects(false);
}

QCoro::Task<> ImportScreen::_loadDescribe() {
  const std::optional<QString> selected = _model->selectedSObject();
  // With no object chosen the call does nothing and shows no error.
  if (isBlank(selected)) co_return;
  const std::optional<QString> chosen = _model->connectionId();
  if (isBlank(chosen)) {
    _model->setError(QStringLiteral("Select a connection first."));
    co_return;
  }
  // The connection record supplies the API version for the describe request.
  const std::optional<SalesforceConnection> connection = _chosenConnection();
  if (!connection) {
    _model->setError(QStringLiteral("Connection not found."));
    co_return;
  }
  const QString connectionId = *chosen;
  const QString objectName = *selected;
  const quint64 load = ++_describeLoad;
  {
    // Results of the previous object are cleared before the request: describe, External ID, job,
    // results, active saved mapping and phase.
    ImportModel::Batch batch(*_model);
    _model->setLoadingDescribe(true);
    _model->setError(std::nullopt);
    _model->setDescribe(nullptr);
    _model->setExternalIdField(std::nullopt);
    _model->setJob(nullptr);
    _model->setResults(nullptr);
    _model->setActiveSavedMappingId(std::nullopt);
    _model->setPhase(ImportPhase::idle);
  }
  QPointer<ImportScreen> self(this);
  // Only an answer for the load that is still the latest, for the same
  // connection and object, is used; any other is dropped silently.
  const auto stillChosen = [&] {
    return load == _describeLoad && _model->connectionId() == connectionId && _model->selectedSObject() == objectName;
  };
  try {
    // Tokens come first; failures here and in the describe reach the same catch.
    const SalesforceTokens tokens = co_await _requireTokens(_org.auth, connectionId, _org.tokenStore);
    if (!self) co_return;
    SObjectDescribe describe =
        co_await SalesforceQueryService::describe(connection->apiVersion, _org.client, objectName, tokens);
    // Checked after each await, because the screen may be gone.
    if (!self) co_return;
    if (stillChosen()) {
      ImportModel::Batch batch(*_model);
      _model->setDescribe(std::make_shared<const SObjectDescribe>(std::move(describe)));
      // Auto-mapping runs only once the new describe is in the model, inside the same batch.
      _model->autoMapIfPossible();
    }
  } catch (...) {
    if (!self) co_return;
    // Errors are shown only for a load that is still current, so a stale failure cannot cover a
    // newer success.
    if (stillChosen()) _model->setError(currentErrorText());
  }
  if (!self) co_return;
  // As in _loadSObjects, only the latest load clears the loading flag.
  if (load == _describeLoad) _model->setLoadingDescribe(false);
}

QCoro::Task<> ImportScreen::_pickCsvFile() {
  // The file cannot be changed while an import runs.
  if (_model->running()) co_return;
  QPointer<ImportScreen> self(this);
  std::optional<QString> path;
  try {
    FileDialogs* dialogs = _services.plugins().find<FileDialogs>();
    // A missing file dialog plugin throws into the catch below, which reports it as the model's
    // error.
    if (!dialogs) throw MissingPluginError(FileDialogs::pluginName);
    QList<FileTypeGroup> groups{FileTypeGroup{QStringLiteral("CSV"), {QStringLiteral("csv")}}};
    path = co_await dialogs->getOpenPath(std::move(groups));
  } catch (...) {
    if (self) _model->setError(currentErrorText());
    co_return;
  }
  // A cancelled dialog gives no path and changes nothing.
  if (!self || !path) co_return;
  co_await _model->openCsvFile(*path);
}

QCoro::Task<> ImportScreen::_reloadCsvFromDisk() {
  QPointer<ImportScreen> self(this);
  // The model reloads the file and reports how it went; the snack bar tells the user which case
  // occurred.
  const ReloadOutcome outcome = co_await _model->reloadCsvFromDisk();
  if (!self) co_return;
  switch (outcome) {
    case ReloadOutcome::changed:
      showSnackBar(this, QStringLiteral("CSV reloaded (content changed)."), 2000);
      break;
    case ReloadOutcome::unchanged:
      showSnackBar(this, QStringLiteral("CSV reloaded (content unchanged)."), 2000);
      break;
    case ReloadOutcome::failed:
      // Failure shows the model's error text and stays up longer than the other messages.
      showSnackBar(this, QStringLiteral("Reload failed: ") + _model->error().value_or(QString()), 3000);
      break;
    case ReloadOutcome::skipped:
      // A skipped reload shows no message.
      break;
  }
}

// ---- mapping actions ------------------------------------------------------------

void ImportScreen::_onFieldChosen(int row, int index) {
  // Stale row indexes and the -1 index are ignored.
  if (row >= _mappingRows.size() || row >= _shownHeaders.size() || index < 0) return;
  // The item's data holds the field name, and the dash entry holds an empty string that the model
  // receives as is.
  _model->chooseField(_shownHeaders[row], _mappingRows[row].field->itemData(index).toString());
}

void ImportScreen::_onExternalIdChosen(int index) {
  if (index < 0) return;
  // Candidates are added as plain text, so the item text is the field name.
  _model->setExternalIdField(_externalIdBox->itemText(index));
}

// Every header stays in the mapping, without a target.
void ImportScreen::_clearMapping() {
  QStringList headers;
  // The headers are collected first, because removeMapping changes the mapping this loop reads.
  for (const ColumnMapping::Entry& entry : _model->mappingBySourceColumn().entries()) headers.append(entry.header);
  // One batch groups all the removals together.
  ImportModel::Batch batch(*_model);
  for (const QString& header : std::as_const(headers)) _model->removeMapping(header);
}

void ImportScreen::_onRunImportPressed() {
  // The import run starts here, and only here; it takes its inputs at the
  // press and never throws.
  logFailures(_run->_runImport(), "Import failed:");
}

bool ImportScreen::_hasSaveContext() const {
  // A connection, an object and a loaded describe must all be present; the toolbar and _loadDialog
  // both use this test.
  return !isBlank(_model->connectionId()) && !isBlank(_model->selectedSObject()) && _model->describe() != nullptr;
}

void ImportScreen::_onSaveMappingPressed() { logFailures(_saveExisting(), "Save failed:"); }

// Overwrites the active saved mapping with the tab's mapping, External ID
// field and strict flag; its name, connection and object stay.
QCoro::Task<> ImportScreen::_saveExisting() {
  const std::optional<QString> activeId = _model->activeSavedMappingId();
  // The button's enabled state serves as the guard, so the call does nothing when Save is disabled
  // or nothing is active.
  if (!_save->isEnabled() || !activeId) co_return;
  const QList<SavedFieldMapping> saved = _savedMappings.mappings();
  const auto it = std::find_if(saved.cbegin(), saved.cend(),
                               [&activeId](const SavedFieldMapping& s) { return s.id == *activeId; });
  // An active id that no longer names a saved mapping does nothing.
  if (it == saved.cend()) co_return;
  const SavedFieldMapping record = *it;
  // The record's name, connection and object are kept; only the mapping, External ID and strict
  // flag come from the tab.
  QCoro::Task<> write =
      _savedMappings.update(record.id, record.name, record.connectionId, record.sobject,
                            _model->mappingBySourceColumn(), _model->externalIdField(), _model->strictMapping());
  const QString failedTitle = savedMappingTexts().saveFailedTitle;
  // The write is awaited here, with the save-failed title from the shared texts for its alert.
  co_await writeSavedItemsOrAlert(this, failedTitle, std::move(write));
}

void ImportScreen::_onSaveMappingAsPressed() { logFailures(_saveAsDialog(), "Save as failed:"); }

// Saves the tab's mapping under a new name for a connection of the user's
// choice, and makes it the active one. The connection only labels the saved
// mapping: the tab keeps its own.
QCoro::Task<> ImportScreen::_saveAsDialog() {
  // Does nothing while Save as is disabled.
  if (!_saveAs->isEnabled()) co_return;
  QPointer<ImportScreen> self(this);
  QString initialName;
  // The dialog starts with the active mapping's name, or empty when none is active or its id is
  // gone.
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
    // The chosen connection id is trimmed, and it is empty when the answer has none.
    return idOfSaved(self->_savedMappings.saveNew(answer.name, trimText(answer.connectionId.value_or(QString())),
                                                  trimText(m.selectedSObject().value_or(QString())),
                                                  m.mappingBySourceColumn(), m.externalIdField(), m.strictMapping()));
  };
  // The dialog starts on the tab's own connection and returns the new id, or nullopt when
  // cancelled.
  const std::optional<QString> id =
      co_await saveAnswerAs(this, texts, &_org.connections, _model->connectionId(), initialName, detailLine,
                            std::move(save));
  if (!self || !id) co_return;
  // The new mapping becomes active, which enables Save for later overwrites.
  _model->setActiveSavedMappingId(*id);
}

void ImportScreen::_onLoadMappingPressed() { logFailures(_loadDialog(), "Load mapping failed:"); }

// Offers the saved mappings of the chosen object from every connection and
// applies the one picked; the tab's connection and object stay.
QCoro::Task<> ImportScreen::_loadDialog() {
  // The guard ensures the object is set, so the dereference below is valid.
  if (!_hasSaveContext()) co_return;
  QPointer<ImportScreen> self(this);
  // The candidates are kept in a shared_ptr so the picked id can still be looked up after the
  // dialog closes.
  auto candidates = std::make_shared<SavedMappingCandidates>(_savedMappings, trimText(*_model->selectedSObject()));
  std::shared_ptr<SavedItemLibrary> library = candidates;
  // Lets the dialog change the active id while it is open, as long as the screen still exists.
  LoadedIdCallback onActiveChanged = [self](std::optional<QString> id) {
    if (self) self->_model->setActiveSavedMappingId(std::move(id));
  };
  const SavedItemTexts texts = savedMappingTexts();
  const std::optional<QString> picked =
      co_await pickFromSavedItemLibrary(this, texts, &_services.preferences(), &_org.connections,
                                        std::move(library), _model->activeSavedMappingId(), std::move(onActiveChanged));
  if (!self || !picked) co_return;
  // The id is looked up again after the dialog; if it no longer names one of this object's
  // mappings, nothing is applied.
  if (const std::optional<SavedFieldMapping> chosen = candidates->candidate(*picked))
    _model->applySavedMapping(*chosen);
}

}  // namespace tavrel
