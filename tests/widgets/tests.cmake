tavrel_add_test(expandable_section_tests SOURCES expandable_section_tests.cpp)
tavrel_add_test(session_status_line_tests SOURCES session_status_line_tests.cpp ../state/auth_fixture.h)
tavrel_add_test(status_icon_tests SOURCES status_icon_tests.cpp ../state/auth_fixture.h)
tavrel_add_test(ui_kit_tests SOURCES ui_kit_tests.cpp)
