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
#include "soql/result_row.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tavrel {

// Shows the dialog over the window of `context` and completes when it has
// closed. `columns` come first, in their order, listed even where the record
// has no value; then the record's other keys, hidden "__" keys left out.
QCoro::Task<> showRecordDetails(QWidget* context, QStringList columns, Row record);

// The keys the dialog lists, in order.
QStringList recordDetailsKeys(const QStringList& columns, const Json& record);
// What "Copy" puts on the clipboard: "key: value" per listed key, joined by
// line feeds, none at the end.
QString recordDetailsCopyText(const QStringList& columns, const Json& record);

}  // namespace tavrel
