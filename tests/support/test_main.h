#pragma once
// The tests' main: each test file registers its QtTest class under the file's
// name, and the program of its folder runs the one that ctest names
// (`<program> <name> [QtTest options]`), as QtTest's own main would, except
// that an exception escaping a test function fails that function and the run
// goes on with the next. QtTest itself rethrows it, which ends the program.
// QCOMPARE on a Json value weighs every qCompare overload, qfloat16's among
// them, and the value's implicit conversions need that type complete.
#include <QFloat16>
#include <QTest>
#include <exception>
#include <string_view>
#include <vector>

namespace tavrel::test {

// Runs T's test functions through a copy of its meta-object whose call
// function catches what they throw.
template <class T>
class Guarded final : public T {
 public:
  const QMetaObject* metaObject() const override { return &guardedMetaObject(); }

 private:
  static const QMetaObject& guardedMetaObject() {
    static const QMetaObject guarded = [] {
      QMetaObject copy = T::staticMetaObject;
      copy.d.static_metacall = &call;
      return copy;
    }();
    return guarded;
  }
  static void call(QObject* object, QMetaObject::Call kind, int index, void** arguments) {
    try {
      T::staticMetaObject.d.static_metacall(object, kind, index, arguments);
    } catch (const std::exception& error) {
      const QByteArray text = QByteArray("Caught an exception: ") + error.what();
      QTest::qFail(text.constData(), __FILE__, __LINE__);
    } catch (...) {
      QTest::qFail("Caught an exception of an unknown type", __FILE__, __LINE__);
    }
  }
};

// A test of the program: its name and what runs it with the program's
// arguments, the test's name taken out.
struct RegisteredTest {
  std::string_view name;
  int (*run)(int argc, char** argv);
};

inline std::vector<RegisteredTest>& registeredTests() {
  static std::vector<RegisteredTest> tests;
  return tests;
}

// The base name of a source path: "tests/core/core_tests.cpp" gives "core_tests".
constexpr std::string_view testName(std::string_view file) {
  const auto slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return file.substr(0, file.find('.'));
}

inline bool registerTest(std::string_view name, int (*run)(int, char**)) {
  registeredTests().push_back({name, run});
  return true;
}

}  // namespace tavrel::test

// QtTest's main for one class, with the application object the Setup gives
// it. The application takes the test's name, as it had when each test was a
// program of its own: settings and cache folders are named after it.
#define TAVREL_TEST_REGISTER(TestObject, Setup)                                                         \
  namespace {                                                                                           \
  int runRegistered##TestObject(int argc, char* argv[]) {                                               \
    QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<::tavrel::test::Guarded<TestObject>>();         \
    Setup                                                                                               \
    constexpr std::string_view name = ::tavrel::test::testName(__FILE__);                              \
    QCoreApplication::setApplicationName(QString::fromLatin1(name.data(), qsizetype(name.size())));     \
    ::tavrel::test::Guarded<TestObject> tc;                                                             \
    QTEST_SET_MAIN_SOURCE_PATH                                                                          \
    return QTest::qExec(&tc, argc, argv);                                                               \
  }                                                                                                     \
  [[maybe_unused]] const bool registered##TestObject =                                                  \
      ::tavrel::test::registerTest(::tavrel::test::testName(__FILE__), &runRegistered##TestObject);     \
  }

#define TAVREL_TEST_MAIN(TestObject) TAVREL_TEST_REGISTER(TestObject, QTEST_MAIN_SETUP())
#define TAVREL_TEST_GUILESS_MAIN(TestObject) TAVREL_TEST_REGISTER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
