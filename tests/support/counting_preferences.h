#pragma once
#include "core/errors.h"
#include "platform/preferences_store.h"

namespace tavrel::test {

// A preferences store that counts whole-file writes and can be told to fail them.
class CountingPreferences : public PreferencesStore {
 public:
  using PreferencesStore::PreferencesStore;
  int writes = 0;
  bool fail = false;

 protected:
  void writeFile(const QByteArray& bytes) override {
    if (fail) throw PlatformError(QStringLiteral("disk full"));
    ++writes;
    PreferencesStore::writeFile(bytes);
  }
};

}  // namespace tavrel::test
