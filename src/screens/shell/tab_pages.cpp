// The nine tabs of the root shell, in their order. A workspace that is not in
// the program yet shows its title only; when its screen lands, its line's
// build function constructs it instead: [](Services& s, QWidget* parent) { return new QueryScreen(s, parent); }
#include "screens/apex/apex_screen.h"
#include "screens/compare/compare_screen.h"
#include "screens/compare/permission_set_compare_screen.h"
#include "screens/connections/connections_screen.h"
#include "screens/import/import_screen.h"
#include "screens/query/query_screen.h"
#include "screens/schema/schema_screen.h"
#include "screens/search/sosl_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/shell/root_shell.h"

namespace tavrel {

// Builds a fresh list on each call. The push order is the tab order, so Query at index 0 is the
// first tab RootShell selects, and every screen's stack index follows this sequence.
std::vector<TabPage> standardTabPages() {
  std::vector<TabPage> pages;
  // Each entry gives the rail label, the bar label, the icon name and a builder. The builder
  // receives the parent passed by RootShell::_ensureBuilt, which is the tab stack, so the screen
  // is created inside it.
  pages.push_back({QStringLiteral("Query"), QStringLiteral("Query"), QStringLiteral("manage_search"),
                   [](Services& s, QWidget* parent) -> QWidget* { return new QueryScreen(s, parent); }});
  pages.push_back({QStringLiteral("Import"), QStringLiteral("Import"), QStringLiteral("upload_file"),
                   [](Services& s, QWidget* parent) -> QWidget* { return new ImportScreen(s, parent); }});
  pages.push_back({QStringLiteral("Search"), QStringLiteral("Search"), QStringLiteral("search"),
                   [](Services& s, QWidget* parent) -> QWidget* { return new SoslScreen(s, parent); }});
  pages.push_back({QStringLiteral("Apex"), QStringLiteral("Apex"), QStringLiteral("code"),
                   [](Services& s, QWidget* parent) -> QWidget* { return new ApexScreen(s, parent); }});
  // The rail and bar labels differ here: the bar, whose buttons share the window width, gets the
  // shorter 'Compare'.
  pages.push_back({QStringLiteral("Object Compare"), QStringLiteral("Compare"), QStringLiteral("compare_arrows"),
                   [](Services& s, QWidget* parent) -> QWidget* { return new CompareScreen(s, parent); }});
  // The bar label is shortened to 'Perm Sets'; the icon name follows on the next line as the third
  // field.
  pages.push_back({QStringLiteral("Perm Set Compare"), QStringLiteral("Perm Sets"),
                   QStringLiteral("admin_panel_settings"),
                   [](Services& s, QWidget* parent) -> QWidget* { return new PermissionSetCompareScreen(s, parent); }});
  pages.push_back({QStringLiteral("Star Schema"), QStringLiteral("Star Schema"), QStringLiteral("schema"),
                   [](Services& s, QWidget* parent) -> QWidget* { return new SchemaScreen(s, parent); }});
  pages.push_back({QStringLiteral("Connections"), QStringLiteral("Connections"), QStringLiteral("cloud_outline"),
                   [](Services& s, QWidget* parent) -> QWidget* { return new ConnectionsScreen(s, parent); }});
  pages.push_back({QStringLiteral("Settings"), QStringLiteral("Settings"), QStringLiteral("settings"),
                   [](Services& s, QWidget* parent) -> QWidget* { return new SettingsScreen(s, parent); }});
  return pages;
}

}  // namespace tavrel
