# The program's layers, bottom up; each is a library that links only the Qt modules its layer may
# use, and a layer includes headers of the layers below it only (tests/layers holds both rules):
#   zrv_logic     core/, air/, programme/ and the windows' logic/ folders: the data module, the air,
#                 the programme and every page's logic. QtCore only (with platform/, xls/, SQLite).
#   zrv_controls  controls/: Qt widgets that know nothing of the program (hooks set at start).
#   zrv_pagekit   pagekit/: the work and menu frames, the page controls and the data module's
#                 window side, shared by every window.
#   zrv_app       web/, mainwindow/, settings/, programming/: the web module and the windows.
#   zorvane       app/: the executable (its single-instance guard builds into zrv_app).
function(zrv_sources out)
  set(files)
  foreach(dir ${ARGN})
    # Headers too: the meta-object compiler reads a header whose class is defined elsewhere.
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

set(ZRV_LOGIC_DIRS core air programme mainwindow/logic settings/logic programming/logic)
zrv_sources(ZRV_LOGIC_SOURCES ${ZRV_LOGIC_DIRS})
add_library(zrv_logic STATIC ${ZRV_LOGIC_SOURCES})
target_include_directories(zrv_logic PUBLIC ${CMAKE_SOURCE_DIR})
# The public key (base64 of 32 bytes) update installers are signed for; [system] updatePublicKey
# overrides it. Empty: no installer is trusted until the setting names a key.
set(ZRV_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of update installers, base64")
target_link_libraries(zrv_logic PUBLIC zrv_platform xls Qt6::Core PkgConfig::SQLITE3 PkgConfig::SODIUM Threads::Threads)

zrv_sources(ZRV_CONTROLS_SOURCES controls)
add_library(zrv_controls STATIC ${ZRV_CONTROLS_SOURCES})
target_include_directories(zrv_controls PUBLIC ${CMAKE_SOURCE_DIR})
# The grids read their records through the logic's data source.
target_link_libraries(zrv_controls PUBLIC zrv_logic Qt6::Gui Qt6::Widgets)

zrv_sources(ZRV_PAGEKIT_SOURCES pagekit)
add_library(zrv_pagekit STATIC ${ZRV_PAGEKIT_SOURCES})
target_link_libraries(zrv_pagekit PUBLIC zrv_logic zrv_controls zrv_platform_gui Qt6::Gui Qt6::Widgets)

zrv_sources(ZRV_APP_SOURCES web mainwindow settings programming)
# The single-instance guard is the program's own, and its tests drive it.
list(APPEND ZRV_APP_SOURCES ${CMAKE_SOURCE_DIR}/app/SingleInstance.cpp)
add_library(zrv_app STATIC ${ZRV_APP_SOURCES})
target_compile_definitions(zrv_app PRIVATE ZRV_UPDATE_PUBLIC_KEY="${ZRV_UPDATE_PUBLIC_KEY}")
target_link_libraries(zrv_app PUBLIC zrv_pagekit Qt6::Network Qt6::Charts Qt6::DBus)

add_executable(zorvane ${CMAKE_SOURCE_DIR}/app/main.cpp)
target_link_libraries(zorvane PRIVATE zrv_app)
add_dependencies(zorvane zrv_assets)

# A logic layer that links a module of the windows fails the configuration: it would compile
# widget code without a word.
function(zrv_check_links target)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^Qt6::(Gui|Widgets|Charts|DBus|OpenGL)$")
      message(FATAL_ERROR "${target} links ${t}: the logic layer uses QtCore only")
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(libs ${t} LINK_LIBRARIES)
    endif()
    if(libs)
      foreach(l ${libs})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        list(APPEND queue ${l})
      endforeach()
    endif()
  endwhile()
endfunction()
zrv_check_links(zrv_logic)
