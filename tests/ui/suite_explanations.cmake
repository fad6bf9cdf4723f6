# The opportunities table's explanations: score points, heading and badge meanings, the
# 52-week hint, and its colours on every theme.
virellan_add_test(test_opportunities_table SOURCES test_opportunities_table.cpp test_dashboard_frames.h LIBS virellan_ui WIDGETS)
