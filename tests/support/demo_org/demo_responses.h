#pragma once
// The demo org's error answers, in the shape the org gives them.
#include "support/demo_org/demo_soql.h"
#include "support/fake_org.h"

namespace tavrel::demo {

inline test::FakeResponse errorResponse(const char* code, const QString& message, int status = 400) {
  return test::FakeResponse::json(DemoError(QString::fromLatin1(code), message, status).body(), status);
}

inline test::FakeResponse notFound() {
  return errorResponse("NOT_FOUND", QStringLiteral("The requested resource does not exist"), 404);
}

}  // namespace tavrel::demo
