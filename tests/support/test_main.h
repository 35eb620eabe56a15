#pragma once
// The test programs' main: QtTest's, except that an exception escaping a test
// function fails that function and the run goes on with the next. QtTest
// itself rethrows it, which ends the whole program.
// QCOMPARE on a Json value weighs every qCompare overload, qfloat16's among
// them, and the value's implicit conversions need that type complete.
#include <QFloat16>
#include <QTest>
#include <exception>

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

}  // namespace tavrel::test

#define TAVREL_TEST_MAIN(TestObject) QTEST_MAIN_WRAPPER(::tavrel::test::Guarded<TestObject>, QTEST_MAIN_SETUP())
#define TAVREL_TEST_GUILESS_MAIN(TestObject) \
  QTEST_MAIN_WRAPPER(::tavrel::test::Guarded<TestObject>, QTEST_QAPP_SETUP(QCoreApplication))
