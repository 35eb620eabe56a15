#pragma once
// The shared services of the running application, looked up by type.
//
// Each service is created on its first lookup by the factory registered for
// its type; a factory looks up the services it is built on first, so they are
// created before it. Services are destroyed in the reverse order of their
// creation. The preferences store, the secret store and the plug-ins are
// handed in by start-up and outlive the registry.
#include "core/errors.h"

#include <QString>
#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavrel {

class AppSettings;
class PluginRegistry;
class PreferencesStore;
class SecretStore;

class Services {
 public:
  template <class T>
  using Factory = std::function<std::unique_ptr<T>(Services&)>;

  // `settings` becomes the first service as it is. The standard factories
  // (addStandardServiceFactories) are registered here.
  Services(PreferencesStore& preferences, SecretStore& secrets, PluginRegistry& plugins,
           std::unique_ptr<AppSettings> settings);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The service of type T, created now when this is its first lookup.
  // Throws StateError when no factory provides T or when T depends on itself;
  // a factory's own failure passes through and nothing is kept.
  template <class T>
  T& get() {
    const std::type_index key(typeid(T));
    if (void* existing = _find(key)) return *static_cast<T*>(existing);
    return *static_cast<T*>(_create(key, typeid(T).name()));
  }

  // The service when it has been created already; never creates one.
  template <class T>
  T* find() const {
    return static_cast<T*>(_find(std::type_index(typeid(T))));
  }

  // Whether a lookup of T can succeed (created already, or a factory exists).
  template <class T>
  bool provides() const {
    const std::type_index key(typeid(T));
    return _find(key) != nullptr || _factories.count(key) != 0;
  }

  // Registers (or replaces) how T is made. Used by the standard factories and
  // by tests that want a differently built service.
  template <class T>
  void setFactory(Factory<T> factory) {
    _factories[std::type_index(typeid(T))] = [factory = std::move(factory)](Services& s) -> std::shared_ptr<void> {
      std::unique_ptr<T> made = factory(s);
      if (!made) throw StateError("A service factory returned nothing.");
      return std::shared_ptr<T>(std::move(made));
    };
  }

  // Puts an existing service in (tests); replaces nothing already created.
  template <class T>
  T& put(std::unique_ptr<T> service) {
    const std::type_index key(typeid(T));
    if (_find(key)) throw StateError("Service already created.");
    T* raw = service.get();
    _keep(key, std::shared_ptr<T>(std::move(service)));
    return *raw;
  }

  PreferencesStore& preferences() const { return _preferences; }
  SecretStore& secrets() const { return _secrets; }
  PluginRegistry& plugins() const { return _plugins; }

  // The types in the order they were created (AppSettings first).
  const std::vector<std::type_index>& creationOrder() const { return _order; }

 private:
  void* _find(std::type_index key) const;
  void* _create(std::type_index key, const char* typeName);
  void _keep(std::type_index key, std::shared_ptr<void> service);

  PreferencesStore& _preferences;
  SecretStore& _secrets;
  PluginRegistry& _plugins;
  std::unordered_map<std::type_index, std::function<std::shared_ptr<void>(Services&)>> _factories;
  std::unordered_map<std::type_index, std::shared_ptr<void>> _services;
  std::vector<std::type_index> _order;
  std::unordered_set<std::type_index> _creating;
};

// Registers the factory of every shared service whose code is in the tree, in
// the order of the service table (service_factories.cpp).
void addStandardServiceFactories(Services& services);

}  // namespace tavrel
