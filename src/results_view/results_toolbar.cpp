/*
 * Builds the results toolbar controls and runs an export. The row-height button emits chosen with
 * a preset's value and shows the current height as the checked menu item. The export button
 * forwards each item to its onJson, onCsv or onXlsx callback and shows itself as enabled, disabled
 * or busy. exportResultRows makes the file bytes on a background thread while a key hold swallows
 * typing into the results, then hands the bytes to the save dialog and reports any failure in one
 * alert.
 */
#include "results_view/results_toolbar.h"

#include "core/background.h"
#include "core/errors.h"
#include "look/icons.h"
#include "platform/file_dialogs.h"
#include "results/exporters.h"
#include "results/save_file.h"
#include "widgets/alert.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <cmath>

namespace tavrel {

namespace {

QIcon menuIcon(const QString& name) { return icons::icon(name, theme::onSurfaceVariant, 18); }

}  // namespace

const QList<RowHeightPreset>& rowHeightPresets() {
  // A function-local static, built once on first use; each value is distinct, so at most one
  // action matches a height exactly.
  static const QList<RowHeightPreset> presets{
      {28, QStringLiteral("view_headline"), QStringLiteral("Row height: Compact")},
      {36, QStringLiteral("view_stream"), QStringLiteral("Row height: Default")},
      {44, QStringLiteral("view_agenda"), QStringLiteral("Row height: Comfortable")},
      {56, QStringLiteral("table_rows"), QStringLiteral("Row height: Large")},
  };
  return presets;
}

std::optional<double> saneRowHeight(std::optional<double> stored) {
  // The bounds are checked in order, so NaN and infinities are refused before the comparisons: 0
  // and 250 give nullopt, while 200 and 0.5 pass through unchanged.
  if (!stored || !std::isfinite(*stored) || *stored <= 0 || *stored > 200) return std::nullopt;
  return stored;
}

RowHeightMenuButton::RowHeightMenuButton(QWidget* parent) : QToolButton(parent), _menu(new QMenu(this)) {
  setObjectName(QStringLiteral("rowHeightButton"));
  setIcon(icons::icon(QStringLiteral("height"), theme::onSurfaceVariant, 20));
  setIconSize(QSize(20, 20));
  setToolTip(QStringLiteral("Row height"));
  setAccessibleName(QStringLiteral("Row height"));
  setAutoRaise(true);
  setPopupMode(QToolButton::InstantPopup);
  setStyleSheet(theme::menuButtonStyle());
  _menu->setObjectName(QStringLiteral("rowHeightMenu"));
  auto* group = new QActionGroup(_menu);
  // ExclusiveOptional lets at most one preset be checked but also allows none, which a height that
  // is no preset needs.
  group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const RowHeightPreset& preset : rowHeightPresets()) {
    QAction* action = _menu->addAction(menuIcon(preset.icon), preset.label);
    action->setCheckable(true);
    action->setData(preset.value);
    group->addAction(action);
    const double value = preset.value;
    // The value is captured per action, so each item emits its own preset's height.
    connect(action, &QAction::triggered, this, [this, value] { Q_EMIT chosen(value); });
  }
  setMenu(_menu);
  // The menu opens on the current height. Set only as it opens: an active
  // action makes a menu lay out every item, which a menu not shown need not.
  connect(_menu, &QMenu::aboutToShow, this, [this] {
    QAction* active = nullptr;
    for (QAction* action : _menu->actions())
      if (action->isChecked()) active = action;
    _menu->setActiveAction(active);
  });
  // Marks the Default preset from the start, so the menu never opens with nothing checked unless
  // the caller sets a height that is no preset.
  setCurrent(kDefaultRowHeight);
}

void RowHeightMenuButton::setCurrent(double height) {
  _current = height;
  // Exact comparison of doubles: 36.0 checks Default, while 36.5 checks nothing.
  for (QAction* action : _menu->actions()) action->setChecked(action->data().toDouble() == height);
}

const QList<ExportMenuItem>& exportMenuItems() {
  static const QList<ExportMenuItem> items{
      {QStringLiteral("json"), QStringLiteral("data_object"), QStringLiteral("JSON (.json)")},
      {QStringLiteral("csv"), QStringLiteral("table_chart"), QStringLiteral("CSV (.csv)")},
      {QStringLiteral("xlsx"), QStringLiteral("grid_on"), QStringLiteral("Excel (.xlsx)")},
  };
  return items;
}

ExportMenu::ExportMenu(QWidget* parent) : QToolButton(parent), _menu(new QMenu(this)) {
  setObjectName(QStringLiteral("exportMenu"));
  setIconSize(QSize(20, 20));
  setToolTip(QStringLiteral("Export"));
  setAccessibleName(QStringLiteral("Export"));
  setAutoRaise(true);
  setPopupMode(QToolButton::InstantPopup);
  setStyleSheet(theme::menuButtonStyle());
  _menu->setObjectName(QStringLiteral("exportItems"));
  for (const ExportMenuItem& item : exportMenuItems()) {
    QAction* action = _menu->addAction(menuIcon(item.icon), item.label);
    action->setData(item.value);
    const QString value = item.value;
    connect(action, &QAction::triggered, this, [this, value] { choose(value); });
  }
  setMenu(_menu);
  // The button starts disabled until the owner has rows to export.
  setExportEnabled(false);
}

void ExportMenu::setExportEnabled(bool enabled) {
  _enabled = enabled;
  _showState();
}

void ExportMenu::setBusy(bool busy) {
  // Repeated calls with the same state are ignored, so the spinner is not started or stopped
  // twice.
  if (busy == _busy) return;
  _busy = busy;
  setToolbarIconBusy(this, busy);
  _showState();
}

void ExportMenu::_showState() {
  if (_busy) return;  // the spinner stands in for the icon until the export ends
  setEnabled(_enabled);
  setIcon(icons::icon(QStringLiteral("download"), _enabled ? theme::onSurfaceVariant : theme::disabledContent, 20));
}

void ExportMenu::choose(const QString& value) {
  // A pointer to the member avoids copying the std::function; an unknown value or an unset
  // callback does nothing.
  const std::function<void()>* action = nullptr;
  if (value == QLatin1String("json")) action = &onJson;
  else if (value == QLatin1String("csv")) action = &onCsv;
  else if (value == QLatin1String("xlsx")) action = &onXlsx;
  if (action && *action) (*action)();
}

namespace {

struct ExportFile {
  QByteArray bytes;
  FileTypeGroup group;
  QString mime;
  QString extension;
};

// xlsx breaks out of the switch into the final return, so every enum value ends with bytes and
// there is no path that falls off the end of the function.
ExportFile exportFile(const ExportRequest& request) {
  switch (request.format) {
    case ExportFormat::json:
      return {exportJsonBytes(request.rows), {QStringLiteral("JSON"), {QStringLiteral("json")}},
              QStringLiteral("application/json"), QStringLiteral("json")};
    case ExportFormat::csv:
      return {exportCsvBytes(request.columns, request.rows), {QStringLiteral("CSV"), {QStringLiteral("csv")}},
              QStringLiteral("text/csv"), QStringLiteral("csv")};
    case ExportFormat::xlsx:
      break;
  }
  return {exportXlsxBytes(request.columns, request.rows, request.sheetName),
          {QStringLiteral("Excel"), {QStringLiteral("xlsx")}},
          QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
          QStringLiteral("xlsx")};
}

// Keeps typed keys from the results while an export's bytes are made: a
// user who types the file name before the save dialog is up would otherwise
// scroll or act on the grid and lose what was typed without a word. The
// first key held back says why. Shortcuts of the window still work.
class ResultsKeyHold : public QObject {
 public:
  // Filters application-wide, because key events go to whichever child has focus; without a
  // results widget nothing is installed. Destroying the filter object removes it.
  explicit ResultsKeyHold(QWidget* results) : _results(results) {
    if (_results) qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Every other event type passes through untouched.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // Only keys aimed at the results widget or one of its descendants are held; keys for other
    // widgets reach them as usual.
    if (!_results || !target || (target != _results && !_results->isAncestorOf(target))) return false;
    if (event->type() == QEvent::KeyPress && !_told) {
      _told = true;
      showSnackBar(_results, QStringLiteral("Preparing the export: the save dialog opens when it is ready."));
    }
    // Press and release are both swallowed, so no widget sees half of a key.
    return true;
  }

 private:
  QPointer<QWidget> _results;
  bool _told = false;
};

}  // namespace

QCoro::Task<> exportResultRows(QWidget* context, FileDialogs* dialogs, ExportRequest request, ExportMenu* button,
                               QWidget* results) {
  // Both pointers become null if their widget is destroyed while the export is suspended.
  QPointer<QWidget> guard(context);
  QPointer<ExportMenu> busy(button);
  if (busy) busy->setBusy(true);
  std::optional<QString> failure;
  try {
    if (!dialogs) throw PlatformError(QStringLiteral("No file dialog is available."));
    // Copied before request is moved into the background lambda below.
    const QString baseName = request.baseName;
    auto make = [request = std::move(request)] { return exportFile(request); };
    // Held in an optional so it can end right after the bytes are made, before the save dialog,
    // which must receive typing.
    std::optional<ResultsKeyHold> hold(std::in_place, results);
    ExportFile file = co_await runInBackground(std::move(make));
    // If the background work throws, the optional's destructor still removes the hold.
    hold.reset();
    QList<FileTypeGroup> groups{file.group};
    QString suggested = baseName + QLatin1Char('.') + file.extension;
    // The returned path is not used: a cancelled dialog and a saved file both end quietly.
    co_await saveBytesToUserSelectedFile(*dialogs, std::move(groups), std::move(file.bytes), std::move(file.mime),
                                         std::move(suggested));
  } catch (...) {
    failure = currentErrorText();
  }
  // Busy ends on success and failure alike, before the alert is awaited.
  if (busy) busy->setBusy(false);
  if (failure && guard) co_await showAlert(guard, QStringLiteral("Export failed"), *failure);
}

}  // namespace tavrel
