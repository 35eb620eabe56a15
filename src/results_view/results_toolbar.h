#pragma once
// The results controls that the Query and Search tabs share: the row-height
// menu with its presets, the export menu and the export itself.
#include "results/result_row.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <functional>
#include <optional>

class QMenu;

namespace tavrel {

class FileDialogs;

struct RowHeightPreset {
  double value;
  QString icon;
  QString label;
};

inline constexpr double kDefaultRowHeight = 36;

// 28 Compact, 36 Default, 44 Comfortable, 56 Large.
const QList<RowHeightPreset>& rowHeightPresets();

// A stored row height is used only when it is a finite number in (0, 200];
// anything else (a damaged or hand-edited file) would make the grid unusable.
std::optional<double> saneRowHeight(std::optional<double> stored);

// The "Row height" menu button. The current height is highlighted (checked)
// in the menu; a height that is no preset highlights nothing.
class RowHeightMenuButton : public QToolButton {
  Q_OBJECT
 public:
  explicit RowHeightMenuButton(QWidget* parent = nullptr);

  void setCurrent(double height);
  double current() const { return _current; }
  QMenu* presetMenu() const { return _menu; }

 Q_SIGNALS:
  void chosen(double height);

 private:
  QMenu* _menu;
  double _current = kDefaultRowHeight;
};

enum class ExportFormat { json, csv, xlsx };

struct ExportMenuItem {
  QString value;  // "json", "csv", "xlsx"
  QString icon;
  QString label;
};
const QList<ExportMenuItem>& exportMenuItems();

// The download-icon menu "Export" with its three items.
class ExportMenu : public QToolButton {
  Q_OBJECT
 public:
  explicit ExportMenu(QWidget* parent = nullptr);

  // Draws the icon in the disabled colour when off.
  void setExportEnabled(bool enabled);
  // While an export runs the button shows a spinner in place of its icon and
  // takes no new choice; enabling it meanwhile applies once it is idle.
  void setBusy(bool busy);
  bool isBusy() const { return _busy; }
  // Runs the action of an item value; any other value does nothing.
  void choose(const QString& value);
  QMenu* itemMenu() const { return _menu; }

  std::function<void()> onJson;
  std::function<void()> onCsv;
  std::function<void()> onXlsx;

 private:
  void _showState();

  QMenu* _menu;
  bool _enabled = false;
  bool _busy = false;
};

struct ExportRequest {
  ExportFormat format = ExportFormat::csv;
  QStringList columns;     // CSV and XLSX columns, in order
  Rows rows;               // in load order; shared, not copied
  QString baseName;        // "soql_results"
  QString sheetName;       // the XLSX data sheet, "Results"
};

// Turns the rows into the format's bytes and lets the user save them. The
// bytes are made and written off the UI thread (rows are immutable and
// shared), so the window keeps answering; `button`, when given, shows busy
// until the export is over. While the bytes are made, keys typed into
// `results` (the widget that shows the rows) and its children do not reach
// them; the first says in a snack bar that the save dialog is on its way. A
// cancelled dialog writes and shows nothing. Any failure (no file dialog,
// the writer, the write) shows the alert "Export failed" with its text while
// `context` is still there. Never throws, so it may be started unawaited.
QCoro::Task<> exportResultRows(QWidget* context, FileDialogs* dialogs, ExportRequest request,
                               ExportMenu* button = nullptr, QWidget* results = nullptr);

}  // namespace tavrel
