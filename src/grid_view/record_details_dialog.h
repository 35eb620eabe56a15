#pragma once
// The "Record details" dialog of a result row: every field with its value,
// subquery results as collapsible tiles holding a small results grid, Copy
// and Close. A row tapped in a tile's grid opens a further details dialog
// over this one.
//
// Callers: the Query tab's row tap (with the grid's columns) and its "View
// record" menu entry (with the controller's columns):
//
//   co_await showRecordDetails(this, columns, row);
//   if (!self) co_return;
#include "results/result_row.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tavrel {

class ResizableResultsGrid;

// Shows the dialog over the window of `context` and completes when it has
// closed. `columns` come first, in their order, listed even where the record
// has no value; then the record's other keys, hidden "__" keys left out.
QCoro::Task<> showRecordDetails(QWidget* context, QStringList columns, Row record);

// The keys the dialog lists, in order.
QStringList recordDetailsKeys(const QStringList& columns, const RecordRow& record);
// What "Copy" puts on the clipboard: "key: value" per listed key, joined by
// line feeds, none at the end.
QString recordDetailsCopyText(const QStringList& columns, const RecordRow& record);

// A subquery result inside the dialog: its count as the title, and when
// opened a grid of the child records, 260 px high.
class SubqueryTile : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGridHeight = 260;

  SubqueryTile(Row record, const SubqueryTable& result, QWidget* parent = nullptr);

  bool isExpanded() const { return _expanded; }
  void setExpanded(bool expanded);
  QToolButton* header() const { return _header; }
  // Made on first opening.
  ResizableResultsGrid* grid() const { return _grid; }

 Q_SIGNALS:
  void expandedChanged(bool expanded);

 private:
  Row _record;  // keeps the result alive
  const SubqueryTable& _result;
  bool _expanded = false;
  QToolButton* _header = nullptr;
  QWidget* _body = nullptr;
  ResizableResultsGrid* _grid = nullptr;
};

// The dialog's content: the field list in a scroll area, Copy and Close.
class RecordDetailsContent : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kListWidth = 520;

  RecordDetailsContent(QStringList columns, Row record, QWidget* parent = nullptr);

  const QString& copyText() const { return _copyText; }
  const QStringList& keys() const { return _keys; }
  // The value widget of a listed key (a read-only QTextEdit or a SubqueryTile).
  QWidget* valueWidget(const QString& key) const;
  QList<SubqueryTile*> tiles() const;

  // Puts the copy text on the clipboard; confirms while still shown.
  void copy();

 private:
  void _contentResized();

  Row _record;
  QWidget* _scroll = nullptr;
  QStringList _keys;
  QString _copyText;
  QList<QPair<QString, QWidget*>> _values;
};

}  // namespace tavrel
