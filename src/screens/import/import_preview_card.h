#pragma once
// What the Import tab's "File preview" card holds below its title: the row
// and column counts of the CSV file and a grid of its first and last rows,
// or a hint while no file is chosen. It reads the tab's ImportModel; the tab
// rebuilds it whenever the model changes.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tavrel {

class ImportModel;
class ResizableResultsGrid;

class ImportPreviewCard : public QWidget {
  Q_OBJECT
 public:
  // The preview shows this many first rows, and as many of the last ones.
  static constexpr int kPreviewRows = 25;

  explicit ImportPreviewCard(const ImportModel* model, QWidget* parent = nullptr);

  // The data rows the preview shows: the first 25 and up to 25 last ones.
  static QList<qsizetype> previewRowIndexes(qsizetype rowCount);

  void rebuild();

 private:
  const ImportModel* _model;
  QLabel* _previewEmpty = nullptr;
  QLabel* _previewHint = nullptr;
  QLabel* _previewCounts = nullptr;
  QVBoxLayout* _previewGridBox = nullptr;
  QPointer<ResizableResultsGrid> _previewGrid;
  QString _previewKey;
};

}  // namespace tavrel
