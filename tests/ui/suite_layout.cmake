# The Scanner page and the window at laptop and minimum sizes: clipping, overlap, the splitter.
virellan_add_test(test_dashboard_layout SOURCES test_dashboard_layout.cpp test_dashboard_frames.h LIBS virellan_ui WIDGETS)
