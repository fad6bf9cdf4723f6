# The colour themes, the application style sheet and the KPI card. Included from the ui
# folder's CMakeLists; paths are taken from this file's own folder so the include works from
# anywhere.
add_library(virellan_ui_theme STATIC
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/kpi_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/kpi_card.h
)
target_include_directories(virellan_ui_theme PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(virellan_ui_theme PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
# The drop-down and step arrows the style sheet draws, compiled into the library.
file(GLOB _virellan_theme_images ${CMAKE_CURRENT_LIST_DIR}/theme_images/*.png)
qt_add_resources(virellan_ui_theme virellan_theme_images
  PREFIX /virellan/theme
  BASE ${CMAKE_CURRENT_LIST_DIR}/theme_images
  FILES ${_virellan_theme_images})
