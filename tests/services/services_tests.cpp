/*
 * Tests the service container: a factory registered per type creates its instance lazily on the
 * first get, dependencies looked up inside a factory are created first, each type is created once
 * and later lookups return the same object, and destruction runs in reverse creation order. The
 * Base helpers record creation and destruction through g_log, which init points at the test's _log
 * before each test. The tests also cover unknown types, a factory that looks up its own type, a
 * failing factory that is retried later, standard services built from stored preferences, and put
 * overriding a factory.
 */
#include "auth/token_store.h"
#include "net/http_client.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "services/services.h"
#include "state/app_settings.h"
#include "support/await.h"
#include "support/memory_secret_store.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tavrel;

namespace {

// Global because the helper types' constructors and destructors cannot reach the test object; it
// must point at a live vector before any factory or destructor runs.
std::vector<std::string>* g_log = nullptr;

struct Base {
  explicit Base(std::string name) : name(std::move(name)) { g_log->push_back("create " + this->name); }
  ~Base() { g_log->push_back("destroy " + name); }
  std::string name;
};
struct Leaf : Base {
  Leaf() : Base("leaf") {}
};
struct Middle : Base {
  explicit Middle(Leaf& leaf) : Base("middle"), leaf(leaf) {}
  Leaf& leaf;
};
struct Top : Base {
  Top(Middle& middle, Leaf& leaf) : Base("top"), middle(middle), leaf(leaf) {}
  Middle& middle;
  Leaf& leaf;
};
struct Loop {};
struct Broken {};
struct Unknown {};

}  // namespace

class ServicesTests : public QObject {
  Q_OBJECT

  QTemporaryDir _dir;
  std::unique_ptr<PreferencesStore> _prefs;
  test::MemorySecretStore _secrets;
  PluginRegistry _plugins;
  std::vector<std::string> _log;

  std::unique_ptr<Services> makeServices() {
    auto services = std::make_unique<Services>(*_prefs, _secrets, _plugins,
                                               AppSettings::load(*_prefs));
    // Factories receive the container, so Middle resolves its Leaf through get and shares the
    // single Leaf instance.
    services->setFactory<Leaf>([](Services&) { return std::make_unique<Leaf>(); });
    services->setFactory<Middle>([](Services& s) { return std::make_unique<Middle>(s.get<Leaf>()); });
    // Resolves Middle and then Leaf before logging, so the log shows both dependencies created
    // before Top.
    services->setFactory<Top>([](Services& s) {
      auto& middle = s.get<Middle>();
      auto& leaf = s.get<Leaf>();
      g_log->push_back("deps ready");
      return std::make_unique<Top>(middle, leaf);
    });
    return services;
  }

 private Q_SLOTS:
  void init() {
    _log.clear();
    g_log = &_log;
    _prefs = std::make_unique<PreferencesStore>(_dir.filePath(QStringLiteral("preferences.json")));
  }

  void firstLookupCreatesDependenciesFirstAndOnlyOnce() {
    auto services = makeServices();
    // find does not create, and nothing of this type exists yet.
    QVERIFY(!services->find<Top>());
    Top& top = services->get<Top>();
    const std::vector<std::string> expected{"create leaf", "create middle", "deps ready", "create top"};
    QCOMPARE(_log, expected);
    QCOMPARE(&services->get<Top>(), &top);
    // Top and the container hold the same Leaf, not a second copy.
    QCOMPARE(&top.leaf, &services->get<Leaf>());
    QCOMPARE(_log.size(), expected.size());
    // AppSettings came in as loaded and is first.
    QCOMPARE(services->creationOrder().front(), std::type_index(typeid(AppSettings)));
    QCOMPARE(services->creationOrder().back(), std::type_index(typeid(Top)));
  }

  void destroysInReverseCreationOrder() {
    auto services = makeServices();
    services->get<Top>();
    _log.clear();
    // Resetting the container destroys Top first since it was created last, so the objects it
    // references still exist while it is destroyed.
    services.reset();
    const std::vector<std::string> expected{"destroy top", "destroy middle", "destroy leaf"};
    QCOMPARE(_log, expected);
  }

  void lookupFailures() {
    auto services = makeServices();
    QVERIFY(!services->provides<Unknown>());
    QVERIFY_THROWS_EXCEPTION(StateError, services->get<Unknown>());

    // A factory that asks for its own type is reported as StateError instead of recursing.
    services->setFactory<Loop>([](Services& s) {
      s.get<Loop>();
      return std::make_unique<Loop>();
    });
    QVERIFY_THROWS_EXCEPTION(StateError, services->get<Loop>());

    // A failing factory keeps nothing; a later lookup tries again.
    int attempts = 0;
    services->setFactory<Broken>([&attempts](Services& s) {
      s.get<Leaf>();
      if (++attempts == 1) throw PlatformError(QStringLiteral("no disk"));
      return std::make_unique<Broken>();
    });
    QVERIFY_THROWS_EXCEPTION(PlatformError, services->get<Broken>());
    QVERIFY(!services->find<Broken>());
    QVERIFY(services->find<Leaf>());  // what it had looked up stays
    // The second attempt succeeds because attempts is now 2.
    services->get<Broken>();
    QCOMPARE(attempts, 2);
  }

  void standardServices() {
    // The stored integer 5 is expected to load as the customDomain host type.
    _prefs->setInt(QStringLiteral("loginHostType"), 5);
    auto services = makeServices();
    QCOMPARE(int(services->get<AppSettings>().loginHostType), int(SalesforceLoginHostType::customDomain));
    QVERIFY(services->provides<HttpClient>());
    QCOMPARE(&services->get<HttpClient>(), &services->get<HttpClient>());
    // An empty stored value for c1 reads back as no tokens, after exactly one read of the secret
    // store.
    _secrets.values.insert(TokenStore::keyForConnection(QStringLiteral("c1")), QString());
    TokenStore& tokens = services->get<TokenStore>();
    QVERIFY(!test::await(tokens.readTokensForConnection(QStringLiteral("c1"))).has_value());
    QCOMPARE(_secrets.reads, 1);
  }

  void putReplacesFactory() {
    auto services = makeServices();
    // put supplies the instance before any lookup, so Leaf's factory is bypassed and Middle
    // receives this one; a second put for the same type throws.
    auto& leaf = services->put(std::make_unique<Leaf>());
    QCOMPARE(&services->get<Middle>().leaf, &leaf);
    QVERIFY_THROWS_EXCEPTION(StateError, services->put(std::make_unique<Leaf>()));
  }
};

TAVREL_TEST_MAIN(ServicesTests)
#include "services_tests.moc"
