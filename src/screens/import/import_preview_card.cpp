/*
 * Sets up the Import tab's file preview, then on each rebuild shows either the empty hint or the
 * file's counts with a grid of sampled rows. The constructor builds the labels and the grid holder
 * once, and rebuild() reads headers and rows from the model. A key made from the CSV generation,
 * the reload count and the byte size lets a repeat rebuild of the same file keep its grid. Any
 * other key replaces the grid.
 */
#include "screens/import/import_preview_card.h"

#include "grid_view/results_grid.h"
#include "import/import_model.h"
#include "widgets/page_pieces.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrel {

ImportPreviewCard::ImportPreviewCard(const ImportModel* model, QWidget* parent) : QWidget(parent), _model(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  _previewEmpty =
      plainLabel(QStringLiteral("No file selected."), QStringLiteral("importPreviewEmpty"), LabelText::appOwn);
  column->addWidget(_previewEmpty);
  _previewHint = plainLabel(QStringLiteral("Select a CSV file to preview."), QStringLiteral("importPreviewHint"),
                            LabelText::appOwn);
  _previewHint->setAlignment(Qt::AlignCenter);
  column->addWidget(_previewHint, 1);
  _previewCounts = plainLabel(QString(), QStringLiteral("importPreviewCounts"), LabelText::appOwn);
  column->addWidget(_previewCounts);
  auto* gridHolder = new QWidget;
  gridHolder->setObjectName(QStringLiteral("importPreviewGridBox"));
  _previewGridBox = new QVBoxLayout(gridHolder);
  _previewGridBox->setContentsMargins(0, 0, 0, 0);
  column->addWidget(gridHolder, 1);
}

// Example: 100 rows give 0–24 and 75–99; 30 rows give 0–24 and 25–29; 10 rows give 0–9 and no
// tail; 0 rows give an empty list.
QList<qsizetype> ImportPreviewCard::previewRowIndexes(qsizetype rowCount) {
  QList<qsizetype> indexes;
  const qsizetype first = std::min<qsizetype>(rowCount, kPreviewRows);
  for (qsizetype i = 0; i < first; ++i) indexes.append(i);
  // Only rows the head did not take can join the tail, so no index is listed twice.
  const qsizetype last = std::min<qsizetype>(rowCount - first, kPreviewRows);
  for (qsizetype i = rowCount - last; i < rowCount; ++i) indexes.append(i);
  return indexes;
}

void ImportPreviewCard::rebuild() {
  const ImportModel& m = *_model;
  const QStringList& headers = m.headers();
  const bool hasHeaders = !headers.isEmpty();
  _previewEmpty->setVisible(!hasHeaders);
  _previewHint->setVisible(!hasHeaders);
  _previewCounts->setVisible(hasHeaders);
  // The grid box layout belongs to the holder widget, so hiding its parent hides the grid as well.
  _previewGridBox->parentWidget()->setVisible(hasHeaders);
  if (!hasHeaders) {
    // _previewGrid is a QPointer, so it reads as null once the deferred delete has run. Clearing
    // the key makes the next file build a new grid.
    if (_previewGrid) _previewGrid->deleteLater();
    _previewKey.clear();
    return;
  }
  const CsvRows& rows = m.rows();
  _previewCounts->setText(QStringLiteral("Rows: %1  Columns: %2").arg(rows.size()).arg(headers.size()));

  // A new generation, a reload or a change in byte size gives a new key.
  const QString key = QStringLiteral("csvPreview:v%1:r%2:%3")
                          .arg(m.csvGeneration())
                          .arg(m.reloadCount())
                          .arg(m.csvBytes() ? m.csvBytes()->size() : 0);
  // If the key is the same and the grid still exists, the grid already shows this data.
  if (key == _previewKey && _previewGrid) return;
  _previewKey = key;

  // The row number, then one column per header.
  QStringList columns{QStringLiteral("#")};
  // The same key list and order drive the cells filled below.
  for (const QString& header : rows.keys()) columns.append(header);
  Rows shown;
  RowBuilder builder;
  for (const qsizetype index : previewRowIndexes(rows.size())) {
    const CsvRow row = rows[index];
    builder.beginRow();
    // The row number counts from one: index 75 of a 100-row file shows 76.
    builder.add("#", Cell::integer(index + 1));
    // A cell the row has no value for shows as empty text.
    for (const QString& header : rows.keys()) builder.addText(ss(header), ss(row.value(header).value_or(QString())));
    shown.push_back(builder.endRow());
  }
  ResultsGridParams params;
  params.columns = columns;
  // The total is the number of sampled rows, at most 50, not the file's row count.
  params.totalSize = static_cast<qint64>(shown.size());
  params.rows = std::move(shown);
  params.resultsVersion = m.csvGeneration();
  params.autoFitOnNewResults = true;
  params.booleanIcons = true;
  params.rowHeight = 36;
  params.inlineIdLinks = false;
  // A fresh grid for every applied or reloaded file: widths, sorting and
  // filters start over.
  if (_previewGrid) _previewGrid->deleteLater();
  auto* grid = new ResizableResultsGrid(std::move(params));
  grid->setObjectName(QStringLiteral("importPreviewGrid"));
  grid->setProperty("previewKey", key);
  grid->setTrailing(new QWidget);
  _previewGridBox->addWidget(grid);
  _previewGrid = grid;
}

}  // namespace tavrel
