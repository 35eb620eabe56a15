#pragma once
// The Search tab on real services: two saved connections "A" (active) and
// "B", both signed in, B on another instance; one fake org answers both.
#include "screens/search/sosl_screen.h"
#include "sosl/saved_sosl_controller.h"
#include "sosl/sosl_controller.h"
#include "support/fake_org_sosl.h"
#include "support/workspace_screen_fixture.h"

namespace tavrel::test {

inline const QString kFindAcme = QStringLiteral("FIND {Acme} RETURNING Account(Id, Name), Contact(Id, Email)");
inline const QString kAccount1 = QStringLiteral("001000000000001AAA");
inline const QString kContact1 = QStringLiteral("003000000000001AAA");

struct SoslScreenFixture : WorkspaceScreenFixture<SoslScreen> {
  FakeSoslOrg fake{org};

  // `connections` false: nothing saved, nobody signed in.
  explicit SoslScreenFixture(bool connections = true, std::optional<double> storedRowHeight = std::nullopt,
                             std::optional<QString> storedSearches = std::nullopt) {
    if (storedRowHeight) prefs->setDouble(QString::fromLatin1(SoslScreen::kRowHeightKey), *storedRowHeight);
    if (storedSearches) prefs->setString(QString::fromLatin1(SavedSoslController::kStorageKey), *storedSearches);
    // A path on the instance, so that B's ("…-b") stays a valid address.
    SalesforceTokens tokens = fake.tokens();
    tokens.instanceUrl += QStringLiteral("/org");
    start(std::move(tokens), connections);
  }
  // The tab and its services go before the fake org's routes.
  ~SoslScreenFixture() {
    screen.reset();
    services.reset();
  }

  SoslController& search() { return services->get<SoslController>(); }
  SavedSoslController& saved() { return services->get<SavedSoslController>(); }

  static Json record(const char* type, const QString& id, Json fields) {
    Json r = Json::object();
    r["attributes"] = {{"type", type}, {"url", ss(QStringLiteral("/services/data/v60.0/sobjects/%1/%2")
                                                     .arg(QString::fromLatin1(type), id))}};
    r["Id"] = ss(id);
    for (auto& [key, value] : fields.items()) r[key] = value;
    return r;
  }
  // An account and a contact: two object types with different fields.
  void answerAcme() {
    const Json records = Json::array({record("Account", kAccount1, {{"Name", "Acme"}}),
                                      record("Contact", kContact1, {{"Email", "ann@acme.example"}})});
    fake.setSearch(kFindAcme, FakeResponse::json(FakeSoslOrg::searchRecords(records)));
  }
};

}  // namespace tavrel::test
