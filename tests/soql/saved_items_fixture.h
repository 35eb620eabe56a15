/*
 * Gives each test a fresh temporary directory holding a write-counting preferences file, plus a
 * stored query list that mixes well-formed elements with ones the controller tests expect to be
 * skipped.
 */
#pragma once
#include "core/errors.h"
#include "platform/preferences_store.h"
#include "support/counting_preferences.h"

#include <QTemporaryDir>

namespace tavrel::test {

using tavrel::test::CountingPreferences;

struct PreferencesDir {
  QTemporaryDir dir;
  // dir is declared first, so it is built before prefs asks it for a file path.
  CountingPreferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
};

// One stored list with a malformed element in the middle of good ones.
inline const char* kStoredQueriesFixture =
    "["
    "{\"id\":\"3\",\"name\":\"Newest\",\"soql\":\"SELECT Id FROM Account\",\"connectionId\":\"c1\"},"
    "{\"id\":\"2b\",\"name\":\"Bad\",\"soql\":\"x\",\"connectionId\":5},"
    "{\"id\":7,\"name\":\"Number id\",\"soql\":\"x\"},"
    "{\"id\":\"2c\",\"name\":\"No text\"},"
    "\"not an object\","
    "{\"id\":\"2\",\"name\":\"Legacy\",\"soql\":\"SELECT Name FROM Contact\",\"group\":\"c2\"},"
    "{\"id\":\"1\",\"name\":\"Blank id\",\"soql\":\"SELECT 1\",\"connectionId\":\"  \",\"group\":\"c3\"},"
    "{\"id\":\"0\",\"name\":\"Padded\",\"soql\":\" SELECT 0 \",\"connectionId\":\" c1 \",\"group\":\"c9\"}"
    "]";

}  // namespace tavrel::test
