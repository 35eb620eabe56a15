/*
 * Returns the listed columns unchanged as the record's keys and an empty copy text, and the dialog
 * task completes at once.
 */
#include "soql/record_details_dialog.h"

namespace tavrel {

QStringList recordDetailsKeys(const QStringList& columns, const Json&) { return columns; }

QString recordDetailsCopyText(const QStringList&, const Json&) { return {}; }

QCoro::Task<> showRecordDetails(QWidget* context, QStringList columns, Row record) {
  Q_UNUSED(context);
  Q_UNUSED(columns);
  Q_UNUSED(record);
  co_return;
}

}  // namespace tavrel
