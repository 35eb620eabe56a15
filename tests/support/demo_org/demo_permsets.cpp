/*
 * Builds the demo org's permission-set objects and their rows from fixed tables, with a few rows
 * switched or added when the variant is the sandbox. Each grant table names its permission set by
 * serial, and the loop that creates the PermissionSet records hands out those serials in table
 * order, so the grants point at the right set only while that order holds. Every object gets its
 * own Id prefix and a counter restarted at 1. The finished objects are moved onto the caller's
 * vector at the end.
 */
#include "support/demo_org/demo_permsets.h"

#include <iterator>

namespace tavrel::demo {

namespace {

// A field with no extra describe attributes; its extras are an empty JSON object.
DemoField plain(const char* name, const char* type, const char* label) {
  return {QString::fromLatin1(name), QString::fromLatin1(type), QString::fromLatin1(label), Json::object()};
}
// A reference field; `targets` becomes referenceTo, and a null `relationship` leaves
// relationshipName out entirely, as the SetupEntityId field needs.
DemoField lookup(const char* name, const char* label, Json targets, const char* relationship) {
  Json extra = {{"referenceTo", std::move(targets)}};
  if (relationship) extra["relationshipName"] = relationship;
  return {QString::fromLatin1(name), QStringLiteral("reference"), QString::fromLatin1(label), std::move(extra)};
}
// The lookup every grant object shares, pointing its ParentId at PermissionSet.
DemoField parentField() { return lookup("ParentId", "Permission Set ID", Json::array({"PermissionSet"}), "Parent"); }

// Record Ids come from demoRecordId with the given prefix and serial, passed through ss so they
// can go straight into the JSON records.
std::string id(const char* prefix, int serial) { return ss(demoRecordId(QString::fromLatin1(prefix), serial)); }

// The permission sets, by serial: 1 and 2 are the ones a compare lists,
// 3 belongs to a profile and is left out of the list.
std::string setId(int serial) { return id("0PS", serial); }
std::string apexClassId(int serial) { return id("01p", serial); }
std::string recordTypeId(int serial) { return id("012", serial); }
std::string customPermissionId(int serial) { return id("0CP", serial); }

// This order fixes both the order of the boolean fields on PermissionSet and the meaning of each
// column in Set::permissions.
constexpr const char* kUserPermissions[] = {"PermissionsApiEnabled",   "PermissionsRunReports",
                                            "PermissionsExportReport", "PermissionsViewSetup",
                                            "PermissionsEditTask",     "PermissionsViewAllData",
                                            "PermissionsModifyAllData"};

}  // namespace

void addPermissionSetObjects(std::vector<DemoObject>& objects, DemoVariant variant) {
  const bool sandbox = variant == DemoVariant::sandbox;

  DemoObject permissionSet{"PermissionSet", "Permission Set", "Permission Sets", "0PS", false, true, false, {}, {}, {}};
  permissionSet.fields = {plain("Id", "id", "Permission Set ID"), plain("Name", "string", "Name"),
                          plain("Label", "string", "Label"), plain("Description", "string", "Description"),
                          plain("IsOwnedByProfile", "boolean", "Is Owned by Profile")};
  // Skipping the first 11 characters drops the "Permissions" prefix, so "PermissionsApiEnabled"
  // gets the label "ApiEnabled".
  for (const char* name : kUserPermissions) permissionSet.fields << plain(name, "boolean", name + 11);
  struct Set {
    const char* name;
    const char* label;
    const char* description;
    bool ownedByProfile;
    // The size follows kUserPermissions, so a new permission needs a new column in every row
    // below. Any column left unwritten is value-initialized to false.
    bool permissions[std::size(kUserPermissions)];  // in kUserPermissions order
  };
  const Set sets[] = {
      {"Sales_Operations", "Sales Operations", "Pipeline and account upkeep for the sales team.", false,
       {true, true, sandbox, false, true, false, false}},
      {"Support_Agents", "Support Agents", "Case work and customer contacts.", false,
       {true, false, false, false, true, false, false}},
      {"X00e000000000001_128_09_04_12_1", "00e000000000001", "", true, {true, true, true, true, true, true, true}}};
  // Serials start at 1 and follow the order of `sets`: Sales_Operations is 1, Support_Agents is 2
  // and the profile-owned set is 3. These are the numbers the grant tables use in their `set`
  // member.
  int serial = 0;
  for (const Set& set : sets) {
    Json record = {{"Id", setId(++serial)},
                   {"Name", set.name},
                   {"Label", set.label},
                   {"Description", set.description},
                   {"IsOwnedByProfile", set.ownedByProfile}};
    // Copies each column under the permission name at the same index, so the record has one
    // boolean per kUserPermissions entry.
    for (size_t i = 0; i < std::size(kUserPermissions); ++i) record[kUserPermissions[i]] = set.permissions[i];
    permissionSet.records.push_back(std::move(record));
  }

  DemoObject objectPermissions{"ObjectPermissions", "Object Permissions", "Object Permissions", "110", false, true,
                               false, {}, {}, {}};
  objectPermissions.fields = {plain("Id", "id", "Object Permission ID"), parentField(),
                              plain("SobjectType", "picklist", "sObject Type")};
  // The order matches the letters R C E D V M in ObjectGrant::flags, and it is also the order the
  // fields are added in.
  constexpr const char* kObjectFlags[] = {"PermissionsRead",   "PermissionsCreate",          "PermissionsEdit",
                                          "PermissionsDelete", "PermissionsViewAllRecords", "PermissionsModifyAllRecords"};
  for (const char* name : kObjectFlags) objectPermissions.fields << plain(name, "boolean", name + 11);
  struct ObjectGrant {
    int set;
    const char* object;
    const char* flags;  // R C E D V M, '-' where not granted
  };
  const ObjectGrant objectGrants[] = {{1, "Account", "RCE---"},
                                      {1, "Contact", "RCED--"},
                                      {1, "Opportunity", sandbox ? "RCED--" : "RCE---"},
                                      {2, "Account", "R-----"},
                                      {2, "Contact", "RCE---"},
                                      {3, "Account", "RCEDVM"},
                                      {3, "Contact", "RCEDVM"},
                                      {3, "Opportunity", "RCEDVM"}};
  // The serial counter is reused for every object and restarted here, so each object's Ids count
  // from 1.
  serial = 0;
  for (const ObjectGrant& grant : objectGrants) {
    Json record = {{"Id", id("110", ++serial)}, {"ParentId", setId(grant.set)}, {"SobjectType", grant.object}};
    // Each position of `flags` sets the flag at the same index, and only '-' means false. For
    // example, "RCE---" grants Read, Create and Edit and denies Delete, ViewAllRecords and
    // ModifyAllRecords. Every flags string must be at least six characters long.
    for (int i = 0; i < 6; ++i) record[kObjectFlags[i]] = grant.flags[i] != '-';
    objectPermissions.records.push_back(std::move(record));
  }

  DemoObject fieldPermissions{"FieldPermissions", "Field Permissions", "Field Permissions", "01k", false, true,
                              false, {}, {}, {}};
  fieldPermissions.fields = {plain("Id", "id", "Field Permission ID"), parentField(),
                             plain("SobjectType", "picklist", "sObject Type"), plain("Field", "string", "Field Name"),
                             plain("PermissionsRead", "boolean", "Read Access"),
                             plain("PermissionsEdit", "boolean", "Edit Access")};
  struct FieldGrant {
    int set;
    const char* field;  // Object.Field
    bool edit;
  };
  // Read access is always granted, so the variants differ only in Edit (Contact.Email for set 1)
  // and in the extra row below.
  std::vector<FieldGrant> fieldGrants = {{1, "Account.AnnualRevenue", true}, {1, "Account.Industry", true},
                                         {1, "Contact.Email", !sandbox},     {1, "Opportunity.Amount", true},
                                         {2, "Account.Industry", false},     {2, "Contact.Email", true},
                                         {2, "Contact.Phone", true}};
  // Appended after the shared rows, so the shared rows get the same Ids in both variants. In
  // production this row is serial 8, and the sandbox has no such row.
  if (!sandbox) fieldGrants.push_back({1, "Opportunity.NextStep", false});
  serial = 0;
  for (const FieldGrant& grant : fieldGrants) {
    const QString path = QString::fromLatin1(grant.field);
    // SobjectType is the part of the path before the first dot, so "Account.AnnualRevenue" gives
    // "Account".
    fieldPermissions.records.push_back({{"Id", id("01k", ++serial)},
                                        {"ParentId", setId(grant.set)},
                                        {"SobjectType", ss(path.section(u'.', 0, 0))},
                                        {"Field", grant.field},
                                        {"PermissionsRead", true},
                                        {"PermissionsEdit", grant.edit}});
  }

  DemoObject customPermission{"CustomPermission", "Custom Permission", "Custom Permissions", "0CP", true, true,
                              false, {}, {}, {}};
  customPermission.fields = {plain("Id", "id", "Custom Permission ID"), plain("DeveloperName", "string", "Name"),
                             plain("MasterLabel", "string", "Label")};
  customPermission.records = {
      {{"Id", customPermissionId(1)}, {"DeveloperName", "Approve_Discounts"}, {"MasterLabel", "Approve discounts"}},
      {{"Id", customPermissionId(2)}, {"DeveloperName", "View_Case_Insights"}, {"MasterLabel", "View case insights"}}};

  DemoObject setupEntityAccess{"SetupEntityAccess", "Setup Entity Access", "Setup Entity Access", "0J0", true, true,
                               false, {}, {}, {}};
  setupEntityAccess.fields = {
      plain("Id", "id", "Setup Entity Access ID"), parentField(),
      lookup("SetupEntityId", "Setup Entity ID", Json::array({"ApexClass", "ApexPage", "CustomPermission"}), nullptr),
      plain("SetupEntityType", "string", "Setup Entity Type")};
  struct Access {
    int set;
    std::string entity;
    const char* type;
  };
  // Held as std::string because the entity Ids are built at run time. These four rows are common
  // to both variants.
  std::vector<Access> access = {{1, apexClassId(1), "ApexClass"},
                                {1, apexClassId(4), "ApexClass"},
                                {2, apexClassId(2), "ApexClass"},
                                {2, customPermissionId(2), "CustomPermission"}};
  // Either way a fifth row is added with serial 5, so a compare sees the same Id pointing at a
  // different entity: an Apex class in the sandbox, a custom permission in production.
  if (sandbox) access.push_back({1, apexClassId(6), "ApexClass"});
  else access.push_back({1, customPermissionId(1), "CustomPermission"});
  serial = 0;
  for (const Access& a : access)
    setupEntityAccess.records.push_back({{"Id", id("0J0", ++serial)},
                                         {"ParentId", setId(a.set)},
                                         {"SetupEntityId", a.entity},
                                         {"SetupEntityType", a.type}});

  DemoObject tabSetting{"PermissionSetTabSetting", "Permission Set Tab Setting", "Permission Set Tab Settings", "0Tb",
                        true, false, false, {}, {}, {}};
  tabSetting.fields = {plain("Id", "id", "Tab Setting ID"), parentField(), plain("Name", "string", "Tab"),
                       plain("Visibility", "picklist", "Visibility")};
  struct Tab {
    int set;
    const char* name;
    const char* visibility;
  };
  // Only the Opportunity tab's visibility depends on the variant.
  const Tab tabs[] = {{1, "standard-Account", "DefaultOn"},
                      {1, "standard-Contact", "Available"},
                      {1, "standard-Opportunity", sandbox ? "DefaultOff" : "DefaultOn"},
                      {2, "standard-Contact", "DefaultOn"},
                      {2, "standard-Case", "DefaultOn"}};
  serial = 0;
  for (const Tab& tab : tabs)
    tabSetting.records.push_back(
        {{"Id", id("0Tb", ++serial)}, {"ParentId", setId(tab.set)}, {"Name", tab.name}, {"Visibility", tab.visibility}});

  DemoObject recordType{"RecordType", "Record Type", "Record Types", "012", true, true, false, {}, {}, {}};
  recordType.fields = {plain("Id", "id", "Record Type ID"), plain("Name", "string", "Record Type Name"),
                       plain("DeveloperName", "string", "Record Type Name (API)"),
                       plain("SobjectType", "picklist", "sObject Type")};
  // Serials 1 and 2 are Account record types and 3 and 4 are Opportunity record types.
  // RecordTypeVisibility refers to them through recordTypeId.
  recordType.records = {
      {{"Id", recordTypeId(1)}, {"Name", "Customer"}, {"DeveloperName", "Customer"}, {"SobjectType", "Account"}},
      {{"Id", recordTypeId(2)}, {"Name", "Partner"}, {"DeveloperName", "Partner"}, {"SobjectType", "Account"}},
      {{"Id", recordTypeId(3)}, {"Name", "New Business"}, {"DeveloperName", "New_Business"}, {"SobjectType", "Opportunity"}},
      {{"Id", recordTypeId(4)}, {"Name", "Renewal"}, {"DeveloperName", "Renewal"}, {"SobjectType", "Opportunity"}}};

  DemoObject visibility{"RecordTypeVisibility", "Record Type Visibility", "Record Type Visibilities", "0Rv", true,
                        false, false, {}, {}, {}};
  visibility.fields = {plain("Id", "id", "Record Type Visibility ID"), parentField(),
                       lookup("RecordTypeId", "Record Type ID", Json::array({"RecordType"}), "RecordType"),
                       plain("Visible", "boolean", "Visible"), plain("Default", "boolean", "Default")};
  struct Visibility {
    int set;
    int recordType;
    bool isDefault;
  };
  // Each row is {set, record type serial, default}. Every row written below is Visible, so only
  // Default and the presence of a row vary.
  std::vector<Visibility> visibilities = {{1, 1, true}, {1, 2, false}, {1, 3, true}, {2, 1, true}};
  // Only the sandbox makes Renewal visible to set 1, as serial 5.
  if (sandbox) visibilities.push_back({1, 4, false});
  serial = 0;
  for (const Visibility& v : visibilities)
    visibility.records.push_back({{"Id", id("0Rv", ++serial)},
                                  {"ParentId", setId(v.set)},
                                  {"RecordTypeId", recordTypeId(v.recordType)},
                                  {"Visible", true},
                                  {"Default", v.isDefault}});

  // Moving out leaves these locals empty. Objects are appended in the order listed, after anything
  // already in `objects`.
  for (DemoObject* o : {&permissionSet, &objectPermissions, &fieldPermissions, &customPermission, &setupEntityAccess,
                        &tabSetting, &recordType, &visibility})
    objects.push_back(std::move(*o));
}

}  // namespace tavrel::demo
