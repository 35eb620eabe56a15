/*
 * Builds the content of the raw JSON dialog and shows it. The constructor lays out a title row
 * with a close icon, a JsonTreeViewer and Copy and Close buttons. Short texts are decoded on the
 * UI thread before the viewer is made. Longer texts go to an empty viewer that receives a
 * background index task. showRawJsonDialog links both close controls to closeDialog and Copy to a
 * snack bar, then awaits showDialog.
 */
#include "json_view/raw_json_dialog.h"

#include "core/background.h"
#include "look/icons.h"
#include "widgets/dialog_host.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

// The lambda owns the moved text, so the background task does not depend on the caller's string
// staying alive once this returns.
QCoro::Task<std::shared_ptr<const json_viewer::JsonDocumentIndex>> indexForViewerInBackground(QString rawText) {
  auto index = [text = std::move(rawText)] { return json_viewer::JsonDocumentIndex::fromText(text); };
  return runInBackground(std::move(index));
}

std::shared_ptr<const Json> decodeForViewer(const QString& rawText) {
  Json value = parseJsonOrDiscarded(rawText.toUtf8());
  // Unparseable text and a JSON null both give null, which the viewer treats as "show the raw text
  // only".
  if (value.is_discarded() || value.is_null()) return nullptr;
  return std::make_shared<const Json>(std::move(value));
}

RawJsonDialogContent::RawJsonDialogContent(const QString& rawText, JsonMatchOrder order, QWidget* parent)
    : QWidget(parent), _rawText(rawText) {
  setObjectName(QStringLiteral("rawJsonDialog"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Raw JSON"), this);
  title->setObjectName(QStringLiteral("rawJsonTitle"));
  QFont titleFont = title->font();
  titleFont.setPixelSize(theme::kCompactTitlePx);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  header->addWidget(title, 1);
  auto* closeIcon = new QToolButton(this);
  closeIcon->setObjectName(QStringLiteral("rawJsonCloseIcon"));
  closeIcon->setIcon(icons::icon(QStringLiteral("close"), theme::onSurfaceVariant, 24));
  closeIcon->setIconSize(QSize(24, 24));
  closeIcon->setToolTip(QStringLiteral("Close"));
  closeIcon->setAutoRaise(true);
  header->addWidget(closeIcon);
  column->addLayout(header);
  column->addSpacing(12);

  // The threshold is compared with QString::size, a count of UTF-16 code units rather than bytes.
  // Texts under it are decoded whole, synchronously, before the viewer is built.
  if (rawText.size() < kDecodeInBackgroundFrom) {
    _viewer = new JsonTreeViewer(decodeForViewer(rawText), rawText, order, this);
  } else {
    // A large text takes longer than a frame to read: the dialog shows at
    // once, its first lines as soon as they are read, and the whole tree
    // follows. The text is indexed straight away, never decoded whole,
    // which would take several times its size. The tasks own a copy of the
    // text (shared).
    _viewer = new JsonTreeViewer(nullptr, QString(), order, this);
    // The viewer starts with no data and an empty raw text; the real raw text arrives here
    // together with the pending index.
    _viewer->setIndexInBackground(indexForViewerInBackground(rawText), rawText);
  }
  column->addWidget(_viewer, 1);
  column->addSpacing(12);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  const auto textButton = [this](const QString& text, const QString& name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    theme::setButtonRole(b, theme::ButtonRole::text);
    // Turning autoDefault off keeps focus on either button from making it the dialog's default
    // button.
    b->setAutoDefault(false);
    return b;
  };
  auto* copy = textButton(QStringLiteral("Copy"), QStringLiteral("rawJsonCopy"));
  auto* close = textButton(QStringLiteral("Close"), QStringLiteral("rawJsonClose"));
  buttons->addWidget(copy);
  buttons->addWidget(close);
  column->addLayout(buttons);

  connect(closeIcon, &QToolButton::clicked, this, &RawJsonDialogContent::closeRequested);
  connect(close, &QPushButton::clicked, this, &RawJsonDialogContent::closeRequested);
  connect(copy, &QPushButton::clicked, this, &RawJsonDialogContent::_copy);
}

void RawJsonDialogContent::_copy() {
  // The text exactly as received: indentation and line breaks included.
  QGuiApplication::clipboard()->setText(_rawText);
  Q_EMIT copied();
}

QCoro::Task<> showRawJsonDialog(QWidget* context, QString rawJson, JsonMatchOrder order) {
  // A missing context or a text of only whitespace returns at once, and no content widget is
  // created.
  if (!context || rawJson.trimmed().isEmpty()) co_return;
  auto* content = new RawJsonDialogContent(rawJson, order);
  // Both connections use content as their context object, so they are dropped once content is
  // destroyed.
  QObject::connect(content, &RawJsonDialogContent::closeRequested, content, [content] { closeDialog(content); });
  QObject::connect(content, &RawJsonDialogContent::copied, content, [content] {
    // The snack bar is skipped when the content is no longer visible, for example after the dialog
    // has closed.
    if (content->isVisible()) showSnackBar(content, QStringLiteral("Copied raw JSON"), kSnackBarDefaultMs);
  });
  DialogOptions options;
  options.maxWidth = RawJsonDialogContent::kMaxWidth;
  options.maxHeight = RawJsonDialogContent::kMaxHeight;
  options.objectName = QStringLiteral("rawJsonDialogFrame");
  // The returned task finishes only when the awaited showDialog call completes.
  co_await showDialog(context, content, std::move(options));
}

}  // namespace tavrel
