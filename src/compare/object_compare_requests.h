#pragma once
// The Object Compare tab's conversation with its two orgs: connection A's
// object list, and a compare that reads one object's describe from A, then
// from B, and compares the two off the UI thread.
#include "compare/compare_common.h"
#include "compare/object_diff.h"

#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace tavrel::object_compare {

// Each request works on copies of what it was given, so the object may go
// while one is on its way.
class ObjectCompareRequests {
 public:
  explicit ObjectCompareRequests(compare::CompareServices services) : _services(services) {}

  // Connection A's queryable objects, sorted. Fails with the texts of the
  // "Load objects" request.
  QCoro::Task<QStringList> objectNames(QString connectionId) const;
  // The object's describe from A and, once it has parsed, from B, compared
  // under the two connections' side names. `wanted` is asked after each
  // describe: once it says no, nothing more is asked for and the outcome is
  // null. A failure of A's describe ends the compare before B is asked.
  QCoro::Task<std::shared_ptr<const CompareResult>> compare(QString aId, QString bId, QString objectName,
                                                            std::function<bool()> wanted) const;

  // Runs on the worker thread as each compare starts comparing the two
  // parsed describes.
  void setCompareHook(std::function<void()> hook) { _compareHook = std::move(hook); }

 private:
  static QCoro::Task<QStringList> _fetchSObjects(compare::CompareServices services, QString connectionId);
  static QCoro::Task<ComparedDescribe> _fetchDescribe(compare::CompareServices services, QString connectionId,
                                                      QString objectName);
  static QCoro::Task<std::shared_ptr<const CompareResult>> _compare(compare::CompareServices services,
                                                                    std::function<void()> hook, QString aId,
                                                                    QString bId, QString objectName,
                                                                    std::function<bool()> wanted);

  compare::CompareServices _services;
  std::function<void()> _compareHook;
};

}  // namespace tavrel::object_compare
