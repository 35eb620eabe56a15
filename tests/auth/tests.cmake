# Binds the real redirect port 17171: never alongside another test doing so.
tavrel_add_test(auth_loopback_port_tests ENGINE SOURCES auth_loopback_port_tests.cpp RUN_SERIAL)
tavrel_add_test(auth_tests ENGINE SOURCES auth_tests.cpp ENVIRONMENT TZ=America/New_York)
tavrel_add_test(token_store_tests ENGINE SOURCES token_store_tests.cpp ENVIRONMENT TZ=America/New_York)
