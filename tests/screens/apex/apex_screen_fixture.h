#pragma once
// The Apex tab on real services: saved connections "A" (Alpha, active) and
// "B" (Beta) on one fake org, B under another instance URL; both signed in,
// unless the test asks for no connections or no tokens.
#include "apex/apex_controller.h"
#include "apex/saved_apex_controller.h"
#include "screens/apex/apex_code_editor.h"
#include "screens/apex/apex_screen.h"
#include "support/editor_text.h"
#include "support/fake_org_sosl.h"
#include "support/workspace_screen_fixture.h"

#include <QAbstractButton>
#include <QTest>

namespace tavrel::test {

struct ApexScreenFixture : WorkspaceScreenFixture<ApexScreen> {
  enum class Org { none, signedOut, signedIn };

  FakeSoslOrg fake{org};

  // `storedScripts`: the text stored under the scripts' key before start.
  explicit ApexScreenFixture(Org state = Org::signedIn, const QString& storedScripts = {}) {
    if (!storedScripts.isEmpty())
      prefs->setString(QString::fromLatin1(SavedApexController::kStorageKey), storedScripts);
    start(fake.tokens(), state != Org::none, state == Org::signedIn);
    spinUntil([&] { return connections().loaded(); });
  }
  // The tab and its services go before the fake org's routes.
  ~ApexScreenFixture() {
    screen.reset();
    services.reset();
  }

  ApexController& apex() { return services->get<ApexController>(); }
  SavedApexController& saved() { return services->get<SavedApexController>(); }

  ApexScreen& show(QSize size = {1000, 700}) { return WorkspaceScreenFixture::show(size); }

  static void click(QAbstractButton* button) {
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
  }
};

}  // namespace tavrel::test
