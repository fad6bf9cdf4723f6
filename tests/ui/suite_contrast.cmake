# The contrast of every coloured text against what it is drawn on, in the three themes.
virellan_add_test(test_contrast SOURCES test_contrast.cpp test_dashboard_frames.h LIBS virellan_ui WIDGETS)
