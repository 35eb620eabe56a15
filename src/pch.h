// Precompiled for the libraries and the tests: a few stable headers that most
// of their sources include anyway. Every file includes what it uses itself.
// QWidget only where Qt Widgets is on the include path (not in the engine).
#pragma once
#ifdef __cplusplus
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#if __has_include(<QWidget>)
#include <QWidget>
#endif
#include <QCoro/QCoroTask>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#endif
