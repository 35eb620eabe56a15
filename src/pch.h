// Precompiled for the library and the tests: a few stable headers that most
// of their sources include anyway. Every file includes what it uses itself.
#pragma once
#ifdef __cplusplus
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#endif
