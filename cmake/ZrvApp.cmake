# zrv_app: core, mainwindow, controls, programming and settings call each other through
# the global instances App, WebDataModule and MainActivityForm, so they form one library.
file(GLOB_RECURSE ZRV_APP_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/core/*.cpp ${CMAKE_SOURCE_DIR}/core/*.h
  ${CMAKE_SOURCE_DIR}/mainwindow/*.cpp ${CMAKE_SOURCE_DIR}/mainwindow/*.h
  ${CMAKE_SOURCE_DIR}/controls/*.cpp ${CMAKE_SOURCE_DIR}/controls/*.h
  ${CMAKE_SOURCE_DIR}/programming/*.cpp ${CMAKE_SOURCE_DIR}/programming/*.h
  ${CMAKE_SOURCE_DIR}/settings/*.cpp ${CMAKE_SOURCE_DIR}/settings/*.h)
list(REMOVE_ITEM ZRV_APP_SOURCES ${CMAKE_SOURCE_DIR}/core/main.cpp)

list(FILTER ZRV_APP_SOURCES INCLUDE REGEX "\\.cpp$")
if(ZRV_APP_SOURCES)
  add_library(zrv_app STATIC ${ZRV_APP_SOURCES})
  set(ZRV_APP_SCOPE PUBLIC)
else()
  add_library(zrv_app INTERFACE)
  set(ZRV_APP_SCOPE INTERFACE)
endif()
target_include_directories(zrv_app ${ZRV_APP_SCOPE} ${CMAKE_SOURCE_DIR})
target_link_libraries(zrv_app ${ZRV_APP_SCOPE} zrv_platform xls Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Charts
  PkgConfig::SQLITE3 PkgConfig::SODIUM Threads::Threads)

add_executable(zorvane ${CMAKE_SOURCE_DIR}/core/main.cpp)
target_link_libraries(zorvane PRIVATE zrv_app)
add_dependencies(zorvane zrv_assets)
