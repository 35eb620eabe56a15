#pragma once
// The Fields dialog of the star diagram: one object's fields (API name,
// type and label) read through the tab's describe loader.
#include "sobject/sobject_describe.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace tavrel {

using DescribeLoader = std::function<QCoro::Task<SObjectDescribe>(QString objectName)>;

// The describe's fields ordered by lower-cased name; equal names keep the
// describe's order.
QList<SObjectFieldDescribe> fieldsByName(const SObjectDescribe& describe);

// Opens the modal dialog of `sobject` (trimmed; a blank name opens nothing)
// over `context`'s window and completes when it has been closed. While the
// loader runs the dialog shows a spinner; a failure shows its text in place
// of the table.
QCoro::Task<> showFieldsDialog(QWidget* context, QString sobject, DescribeLoader loader);

}  // namespace tavrel
