/*
 * Holds one type-erased shared object per type and builds missing ones through the registered
 * factories. get() tries _find first; _create then runs the factory, guarding against a type that
 * is asked for while it is still being built, and _keep records each new service in _order so the
 * destructor erases the newest first.
 */
#include "services/services.h"

#include "state/app_settings.h"

#include <cxxabi.h>
#include <cstdlib>

namespace tavrel {

namespace {
QString typeText(const char* mangled) {
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // When demangling fails (nonzero status or a null result), the raw mangled name is shown
  // instead; freeing a null pointer does nothing.
  const QString text = QString::fromLatin1(status == 0 && plain ? plain : mangled);
  std::free(plain);
  return text;
}
}  // namespace

Services::Services(PreferencesStore& preferences, SecretStore& secrets, PluginRegistry& plugins,
                   std::unique_ptr<AppSettings> settings)
    : _preferences(preferences), _secrets(secrets), _plugins(plugins) {
  if (settings) put<AppSettings>(std::move(settings));
  addStandardServiceFactories(*this);
}

Services::~Services() {
  // Dependents go first: a service may still use what it was built on while
  // it is torn down.
  for (auto it = _order.rbegin(); it != _order.rend(); ++it) _services.erase(*it);
}

void* Services::_find(std::type_index key) const {
  auto it = _services.find(key);
  return it == _services.end() ? nullptr : it->second.get();
}

void* Services::_create(std::type_index key, const char* typeName) {
  auto factory = _factories.find(key);
  if (factory == _factories.end())
    throw StateError(QStringLiteral("No shared service of type %1.").arg(typeText(typeName)));
  if (!_creating.insert(key).second)
    throw StateError(QStringLiteral("Shared service %1 depends on itself.").arg(typeText(typeName)));
  std::shared_ptr<void> made;
  try {
    made = factory->second(*this);
  } catch (...) {
    // The key leaves _creating on failure too, so a later lookup can try the factory again instead
    // of being reported as depending on itself.
    _creating.erase(key);
    throw;
  }
  _creating.erase(key);
  void* raw = made.get();
  _keep(key, std::move(made));
  return raw;
}

void Services::_keep(std::type_index key, std::shared_ptr<void> service) {
  _services.emplace(key, std::move(service));
  _order.push_back(key);
}

}  // namespace tavrel
