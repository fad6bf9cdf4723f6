# Desktop notices and the settings they are bound to.
virellan_add_test(test_desktop_notices SOURCES test_desktop_notices.cpp LIBS virellan_ui WIDGETS)
