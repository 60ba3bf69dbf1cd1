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
# The public key (base64 of 32 bytes) update installers are signed for; [system] updatePublicKey
# overrides it. Empty: no installer is trusted until the setting names a key.
set(ZRV_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of update installers, base64")
target_compile_definitions(zrv_app PRIVATE ZRV_UPDATE_PUBLIC_KEY="${ZRV_UPDATE_PUBLIC_KEY}")
target_link_libraries(zrv_app ${ZRV_APP_SCOPE} zrv_platform xls Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Charts Qt6::DBus
  PkgConfig::SQLITE3 PkgConfig::SODIUM Threads::Threads)

add_executable(zorvane ${CMAKE_SOURCE_DIR}/core/main.cpp)
target_link_libraries(zorvane PRIVATE zrv_app)
add_dependencies(zorvane zrv_assets)
