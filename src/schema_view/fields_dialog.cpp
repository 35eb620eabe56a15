/*
 * Builds the Fields dialog of one object. A body widget first shows a spinner of fixed height;
 * when the describe loader finishes, it is replaced by a scrollable three-column grid of the
 * fields sorted by lower-cased name, or by the failure text. showFieldsDialog starts the modal
 * dialog before awaiting the loader so the spinner is on screen during the load. A QPointer guards
 * the body in case it is destroyed before the load ends.
 */
#include "schema_view/fields_dialog.h"

#include "core/errors.h"
#include "widgets/dialog_host.h"
#include "widgets/page_pieces.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace tavrel {

namespace {

constexpr int kContentWidth = 820;
constexpr int kLoadingHeight = 120;

// The dialog's body: 820 wide, its content swapped when the describe ends.
class FieldsDialogBody : public QWidget {
 public:
  // The body starts with a loading widget holding a centred spinner; _content tracks whichever
  // widget is current so showContent can remove it.
  FieldsDialogBody() {
    setObjectName(QStringLiteral("fieldsDialogBody"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    auto* loading = new QWidget;
    loading->setObjectName(QStringLiteral("fieldsDialogLoading"));
    loading->setFixedHeight(kLoadingHeight);
    auto* centre = new QVBoxLayout(loading);
    centre->addWidget(new Spinner, 0, Qt::AlignCenter);
    _content = loading;
    _layout->addWidget(loading);
  }
  // The width is pinned at 820 whatever the content; only the height follows the layout.
  QSize sizeHint() const override { return {kContentWidth, QWidget::sizeHint().height()}; }

  // The new content gets stretch 1 so it takes the body's height. The widget it replaces is
  // deleted, so each content is shown at most once.
  void showContent(QWidget* content) {
    _layout->removeWidget(_content);
    // Deleting the spinner stops its timer.
    delete _content;
    _content = content;
    _layout->addWidget(content, 1);
  }

 private:
  QVBoxLayout* _layout;
  QWidget* _content;
};

// Cells do not wrap, so a long name widens its column and the horizontal scroll bar takes over;
// they are selectable so names can be copied.
QLabel* cell(const QString& text, const char* objectName) {
  QLabel* label = plainLabel(text, QString::fromLatin1(objectName));
  label->setWordWrap(false);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

QWidget* fieldsTable(const SObjectDescribe& describe) {
  auto* table = new QWidget;
  table->setObjectName(QStringLiteral("fieldsTable"));
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(6);
  const QStringList headers{QStringLiteral("Field"), QStringLiteral("Type"), QStringLiteral("Label")};
  for (int c = 0; c < headers.size(); ++c) {
    auto* header = new QLabel(headers[c]);
    header->setObjectName(QStringLiteral("fieldsTableHeader"));
    QFont bold = header->font();
    bold.setWeight(QFont::DemiBold);
    header->setFont(bold);
    grid->addWidget(header, 0, c);
  }
  // Row 0 holds the headers, so fields start at row 1.
  int row = 1;
  for (const SObjectFieldDescribe& f : fieldsByName(describe)) {
    grid->addWidget(cell(f.name, "fieldsTableName"), row, 0);
    grid->addWidget(cell(f.type, "fieldsTableType"), row, 1);
    grid->addWidget(cell(f.label, "fieldsTableLabel"), row, 2);
    ++row;
  }
  // The Label column takes the spare width, and the stretch row after the last field keeps the
  // rows packed at the top.
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(row, 1);
  auto* scroll = new DialogScrollArea(table);
  scroll->setObjectName(QStringLiteral("fieldsTableScroll"));
  // The table stands on the card's own colour.
  scroll->viewport()->setAutoFillBackground(false);
  table->setAutoFillBackground(false);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return scroll;
}

QWidget* failureText(const QString& text) {
  QLabel* label = errorLine(QStringLiteral("fieldsDialogError"));
  label->setText(text);
  label->show();
  return label;
}

}  // namespace

// Each field is paired with its lower-cased name so the key is computed once per field.
// stable_sort keeps the describe's order for names equal when lower-cased, such as "Name" and
// "name"; QString's < compares UTF-16 code units.
QList<SObjectFieldDescribe> fieldsByName(const SObjectDescribe& describe) {
  std::vector<std::pair<QString, SObjectFieldDescribe>> keyed;
  keyed.reserve(static_cast<size_t>(describe.fields.size()));
  for (const SObjectFieldDescribe& f : describe.fields) keyed.emplace_back(f.name.toLower(), f);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<SObjectFieldDescribe> fields;
  fields.reserve(static_cast<qsizetype>(keyed.size()));
  for (auto& entry : keyed) fields.append(std::move(entry.second));
  return fields;
}

QCoro::Task<> showFieldsDialog(QWidget* context, QString sobject, DescribeLoader loader) {
  const QString name = sobject.trimmed();
  // A blank name or a missing context ends the task at once without showing a dialog.
  if (name.isEmpty() || !context) co_return;

  auto* body = new FieldsDialogBody;
  QPointer<FieldsDialogBody> shown(body);
  QWidget* card = dialogCard(name, body, {dialogCloseButton(QStringLiteral("Close"))});
  DialogOptions options;
  // The card's inset on both sides is added so the 820-wide body fits inside it.
  options.maxWidth = kContentWidth + 2 * kDialogCardInset;
  options.objectName = QStringLiteral("fieldsDialog");
  // Tasks start at once: the dialog is on screen while the describe loads.
  QCoro::Task<std::optional<QVariant>> closed = showDialog(context, card, options);

  std::optional<SObjectDescribe> describe;
  QString failure;
  try {
    // Any exception from the loader becomes the text shown in place of the table.
    describe = co_await loader(name);
  } catch (...) {
    failure = currentErrorText();
  }
  // When the body no longer exists, the result is dropped.
  if (shown) shown->showContent(describe ? fieldsTable(*describe) : failureText(failure));
  // Awaiting the close task started earlier makes this task complete only once the dialog has been
  // closed.
  co_await std::move(closed);
}

}  // namespace tavrel
