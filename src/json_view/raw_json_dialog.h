#pragma once
// The "Raw JSON" dialog of the Query and Search tabs: a title row with a
// close button, the JSON tree viewer over the decoded text (or the plain
// text when it does not decode), and the Copy and Close buttons.
#include "json_view/json_tree_viewer.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

namespace tavrel {

class RawJsonDialogContent : public QWidget {
  Q_OBJECT
 public:
  // Decodes `rawText` itself (a large one on the pool, the tree
  // following); text that does not decode is shown as it is.
  explicit RawJsonDialogContent(const QString& rawText, JsonMatchOrder order = JsonMatchOrder::document,
                                QWidget* parent = nullptr);

  const QString& rawText() const { return _rawText; }
  JsonTreeViewer* viewer() const { return _viewer; }
  // As large as the dialog may be; the host shrinks it to the window.
  QSize sizeHint() const override { return {kMaxWidth, kMaxHeight}; }

  static constexpr int kMaxWidth = 900;
  static constexpr int kMaxHeight = 650;
  // Texts from this many characters on are decoded on the pool.
  static constexpr qsizetype kDecodeInBackgroundFrom = 1 << 20;

 Q_SIGNALS:
  // The close icon or the Close button was pressed.
  void closeRequested();
  // The raw text is on the clipboard.
  void copied();

 private:
  void _copy();

  QString _rawText;
  JsonTreeViewer* _viewer = nullptr;
};

// Decodes the text for the viewer: nullptr when it does not decode (or is a
// JSON null), so that the viewer shows the plain text.
std::shared_ptr<const Json> decodeForViewer(const QString& rawText);

// The index of a large text for the viewer (JsonTreeViewer::setIndex),
// made on the pool without decoding the text whole; null when the text does
// not decode, as above.
QCoro::Task<std::shared_ptr<const json_viewer::JsonDocumentIndex>> indexForViewerInBackground(QString rawText);

// Shows the dialog over the window of `context` and completes when it has
// closed; does nothing when the text is blank. Copy confirms with the snack
// bar "Copied raw JSON" while the dialog is still open.
QCoro::Task<> showRawJsonDialog(QWidget* context, QString rawJson, JsonMatchOrder order = JsonMatchOrder::document);

}  // namespace tavrel
