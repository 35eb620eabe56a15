#pragma once
// Small pieces the Import tab and its cards share.
#include <QFont>
#include <QString>
#include <optional>

class QLabel;
class QWidget;

namespace tavrel {

void setPixelSize(QWidget* widget, int pixels, QFont::Weight weight = QFont::Normal);
QLabel* plainText(const QString& text, const QString& objectName);
// No text, or only the white space isBlankText counts (the CSV's own).
bool isMissingOrBlankText(const std::optional<QString>& text);

}  // namespace tavrel
