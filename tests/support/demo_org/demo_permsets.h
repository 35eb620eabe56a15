#pragma once
// The demo org's permission sets and their grants: object and field
// permissions, Apex class access, tab settings, record type visibility and
// custom permissions. The sandbox variant grants a little differently, so two
// demo orgs give a permission-set compare something to show.
#include "support/demo_org/demo_data.h"

#include <vector>

namespace tavrel::demo {

// Adds PermissionSet, ObjectPermissions, FieldPermissions, SetupEntityAccess,
// PermissionSetTabSetting, RecordType, RecordTypeVisibility and
// CustomPermission; Apex class access names the demo's first Apex classes.
void addPermissionSetObjects(std::vector<DemoObject>& objects, DemoVariant variant);

}  // namespace tavrel::demo
